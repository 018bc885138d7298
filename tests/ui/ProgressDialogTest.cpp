// The progress dialog of long file work: Cancel of an open leaves the window as it was and
// no new document, Cancel of a save leaves the old file byte for byte (and Save As the old
// name), Cancel of an import gives no document, Cancel of a new split in the import dialog
// leaves the dialog as it was; none of them shows an error box.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <functional>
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

// Everything the import dialog shows: its format controls, the preview's titles, role lists
// and cells, and the notes with the problems list.
QStringList ImportDialogView(const sa::TFormImport& dialog) {
  QStringList view{QString::number(dialog.CbSeparator->currentIndex()),
                   QString::number(dialog.CbDecimal->currentIndex()),
                   QString::number(dialog.CkHeader->isChecked()),
                   QString::number(dialog.EdSkip->value()), dialog.LaNotes->text()};
  const QTableWidget* grid = dialog.GrPreview;
  for (int c = 0; c < grid->columnCount(); ++c) {
    view << grid->horizontalHeaderItem(c)->text()
         << qobject_cast<QComboBox*>(grid->cellWidget(0, c))->currentText();
    for (int r = 1; r < grid->rowCount(); ++r) view << grid->item(r, c)->text();
  }
  return view;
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
  void cancelOfASplitLeavesTheImportDialogAsItWas();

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

void TestProgressDialog::cancelOfASplitLeavesTheImportDialogAsItWas() {
  TFormMain main;
  main.resize(1000, 700);
  main.show();
  const QString path = env_->NewFolder() + "/table.csv";
  // Two faulty cells, so that the preview has a problems list to keep.
  const QByteArray csv = "x,y\n1,abc\n2,\n" + Csv(kRows).mid(4);
  sa::TFormImport dialog(std::string(csv.constData(), static_cast<std::size_t>(csv.size())), path,
                         &main);
  dialog.show();
  // Roles of the user's own, which a split into another count of columns would reset.
  dialog.SetColumnRole(0, sa::TFormImport::TRole::Observed);
  const QStringList before = ImportDialogView(dialog);
  QVERIFY(dialog.Plan() != nullptr && dialog.Plan()->Problems.size() == 2);
  const sa::TTextRecord* records = dialog.Split().Records.data();

  struct TChange {
    const char* name;
    std::function<void()> make;
  };
  const TChange changes[] = {
      {"header", [&] { dialog.CkHeader->setChecked(false); }},
      {"separator", [&] { dialog.CbSeparator->setCurrentIndex(1); }},
      {"lines skipped", [&] { dialog.EdSkip->setValue(2); }},
  };
  TMessageRecorder messages;
  for (const TChange& change : changes) {
    TCancelProgress cancel(QStringLiteral("progress_import_split"));
    change.make();
    QVERIFY2(cancel.clicked, change.name);
    QCOMPARE(cancel.label, QStringLiteral("Splitting table.csv ..."));
    QCOMPARE(ImportDialogView(dialog), before);
    // The very split of before: setting the controls back split nothing again.
    QVERIFY2(dialog.Split().Records.data() == records, change.name);
    QCOMPARE(dialog.ColumnRole(0), sa::TFormImport::TRole::Observed);
  }
  QVERIFY(messages.entries.empty());
  QCOMPARE(dialog.TakeTable(), nullptr);
  QVERIFY(dialog.isVisible());
  sa::test::SaveScreenshot(&dialog, QStringLiteral("import_after_cancelled_split"));

  // A change that is not cancelled still splits: past the faulty rows, no header.
  dialog.EdSkip->setValue(3);
  QCOMPARE(dialog.EdSkip->value(), 3);
  QVERIFY(!dialog.CkHeader->isChecked());
  QCOMPARE(dialog.Split().Records.front().Line, 4);
  QVERIFY(dialog.Plan() != nullptr && dialog.Plan()->Problems.empty());
}

QTEST_MAIN(TestProgressDialog)
#include "ProgressDialogTest.moc"
