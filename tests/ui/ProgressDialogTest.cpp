// The progress dialog of long file work: Cancel of an open leaves the window as it was and
// no new document, Cancel of a save leaves the old file byte for byte (and Save As the old
// name), Cancel of an import gives no document; none of them shows an error box.
#include <QDialog>
#include <QDir>
#include <QMdiArea>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "MessageRecorder.h"
#include "WindowTestSupport.h"
#include "files/ProjectFile.h"
#include "ui/FileProgress.h"
#include "ui/FmData.h"
#include "ui/FmImport.h"
#include "ui/FmMain.h"

using sa::TFormData;
using sa::TFormMain;
using sa::test::TMessageRecorder;

namespace {

// Rows enough that the work makes many reports after the dialog has shown.
constexpr int kRows = 200000;

sa::TData BigTable() {
  sa::TData table(kRows, 1);
  for (int i = 0; i < kRows; ++i) {
    table.Rows[static_cast<std::size_t>(i)].X = {i * 0.001};
    table.Rows[static_cast<std::size_t>(i)].Y = 2.0 * i * 0.001 + 1.0;
  }
  table.VarNames = {"x"};
  table.Formula = "a*x+b";
  return table;
}

// Clicks Cancel of the first progress dialog that shows while it lives, and keeps a picture
// of it. Polls at every pass of the event loop, which the dialog runs at each report. Any
// other modal dialog (work that ended before its dialog showed) is refused, so that the
// test fails instead of waiting.
class TCancelProgress {
 public:
  explicit TCancelProgress(const QString& pictureName) {
    QObject::connect(&poll_, &QTimer::timeout, &poll_, [this, pictureName] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* dialog = qobject_cast<QProgressDialog*>(modal);
      if (dialog == nullptr) {
        if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
        return;
      }
      if (!dialog->isVisible()) return;
      poll_.stop();
      label = dialog->labelText();
      sa::test::SaveScreenshot(dialog, pictureName);
      const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
      for (QPushButton* button : buttons) {
        if (button->text() == QLatin1String("Cancel")) button->click();
      }
      clicked = true;
    });
    poll_.start(0);
  }
  bool clicked = false;
  QString label;

 private:
  QTimer poll_;
};

QByteArray Csv(int rows) {
  QByteArray csv = "x,y\n";
  for (int i = 0; i < rows; ++i)
    csv += QByteArray::number(i) + ',' + QByteArray::number(2 * i) + '\n';
  return csv;
}

QStringList FolderNames(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

class TestProgressDialog : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    env_ = std::make_unique<sa::test::TWindowTestEnvironment>();
    // The dialog shows at the first report past 1 ms instead of after half a second, so a
    // file of a few megabytes shows it on any machine.
    sa::TFileProgress::SetShowDelay(1);
  }
  void init() {
    env_->ClearSettings();
    sa::test::FailOnQtWarnings();
  }
  void cancelOfOpenLeavesTheWindowAsItWas();
  void cancelOfSaveLeavesTheOldFileAndName();
  void cancelOfImportGivesNoDocument();

 private:
  std::unique_ptr<sa::test::TWindowTestEnvironment> env_;
};

void TestProgressDialog::cancelOfOpenLeavesTheWindowAsItWas() {
  TFormMain main;
  main.resize(1000, 700);
  main.show();
  const QString folder = env_->NewFolder();
  const QString small = folder + "/small.txt";
  sa::test::WriteTextFile(small, sa::test::PlainTextProject());
  main.OpenFile(small);
  TFormData* before = main.FormData();
  QVERIFY(before != nullptr);

  for (const char* name : {"big.sa", "big.txt"}) {
    const QString big = folder + '/' + name;
    sa::TData table = BigTable();
    QVERIFY(sa::WriteProjectFile(table, QFile::encodeName(big).toStdString(), {}));
    TMessageRecorder messages;
    TCancelProgress cancel(QStringLiteral("progress_open"));
    main.OpenFile(big);
    QVERIFY2(cancel.clicked, name);
    QCOMPARE(cancel.label, QStringLiteral("Opening %1 ...").arg(QLatin1String(name)));
    QCOMPARE(main.Documents(), QList<TFormData*>{before});
    QCOMPARE(before->DataFileName(), small);
    QVERIFY(!before->Changed());
    QVERIFY(messages.entries.empty());
    QCOMPARE(main.statusBar()->currentMessage(), QStringLiteral("Open cancelled"));
  }
}

void TestProgressDialog::cancelOfSaveLeavesTheOldFileAndName() {
  TFormMain main;
  main.resize(1000, 700);
  main.show();
  const QString folder = env_->NewFolder();
  for (const char* name : {"big.sa", "big.txt"}) {
    const QString path = folder + '/' + name;
    sa::TData table = BigTable();
    QVERIFY(sa::WriteProjectFile(table, QFile::encodeName(path).toStdString(), {}));
    main.OpenFile(path);
    TFormData* document = main.FormData();
    QVERIFY(document != nullptr && document->DataFileName() == path);
    document->SetModified(true);
    const QByteArray old = sa::test::ReadTextFile(path);
    const QStringList names = FolderNames(folder);

    TMessageRecorder messages;
    {
      TCancelProgress cancel(QStringLiteral("progress_save"));
      QVERIFY(!document->SaveDataFile());
      QVERIFY2(cancel.clicked, name);
    }
    QCOMPARE(sa::test::ReadTextFile(path), old);
    QCOMPARE(FolderNames(folder), names);
    QVERIFY(document->Changed());
    QVERIFY(messages.entries.empty());
    QCOMPARE(main.statusBar()->currentMessage(),
             QStringLiteral("Save cancelled: the file was not changed"));

    // Save As under a new name, cancelled: no new file, and the document keeps its name.
    sa::test::TFileDialogScript dialogs;
    dialogs.answers.push_back(folder + "/other_" + name);
    {
      TCancelProgress cancel(QStringLiteral("progress_save_as"));
      QVERIFY(!document->SaveDataFileAs());
      QVERIFY2(cancel.clicked, name);
    }
    QCOMPARE(document->DataFileName(), path);
    QCOMPARE(FolderNames(folder), names);
    QVERIFY(document->Changed());
  }
}

void TestProgressDialog::cancelOfImportGivesNoDocument() {
  TFormMain main;
  main.resize(1000, 700);
  main.show();
  const QString folder = env_->NewFolder();
  // Ten times the rows of the projects, for a reading of more than a few milliseconds.
  const QString path = folder + "/table.csv";
  sa::test::WriteTextFile(path, Csv(10 * kRows));

  TMessageRecorder messages;
  {
    // Cancelled while the file is read or split into cells: the import dialog never opens.
    TCancelProgress cancel(QStringLiteral("progress_import_read"));
    QCOMPARE(main.ImportFile(path), nullptr);
    QVERIFY(cancel.clicked);
  }
  QVERIFY(main.Documents().isEmpty());
  QCOMPARE(main.statusBar()->currentMessage(), QStringLiteral("Import cancelled"));

  // Cancelled while the table is built: the import dialog stays without a table.
  const QByteArray csv = Csv(kRows);
  sa::TFormImport dialog(std::string(csv.constData(), static_cast<std::size_t>(csv.size())), path,
                         &main);
  dialog.show();
  {
    TCancelProgress cancel(QStringLiteral("progress_import_build"));
    dialog.BuImportClick();
    QVERIFY(cancel.clicked);
  }
  QCOMPARE(dialog.TakeTable(), nullptr);
  QVERIFY(dialog.isVisible());
  QCOMPARE(dialog.result(), 0);
  QVERIFY(messages.entries.empty());
  QVERIFY(main.Documents().isEmpty());
}

QTEST_MAIN(TestProgressDialog)
#include "ProgressDialogTest.moc"
