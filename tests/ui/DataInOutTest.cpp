// Data into and out of a document window: the import dialog over real table files, File >
// Import Data, undo and redo of edits, pastes and imports, Export Results, and files given
// on the command line or dropped on the main window.
#include <QAbstractButton>
#include <QApplication>
#include <QBrush>
#include <QPalette>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFont>
#include <QItemSelectionModel>
#include <QScatterSeries>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QUndoStack>
#include <QUrl>
#include <QtTest>
#include <memory>

#include "MessageRecorder.h"
#include "PageTestHost.h"
#include "WindowTestSupport.h"
#include "engine/methods/Random.h"
#include "engine/settings/RunSettings.h"
#include "files/TableFile.h"
#include "ui/DataGrid.h"
#include "ui/FmData.h"
#include "ui/GraphPage.h"
#include "ui/FmImport.h"
#include "ui/FmMain.h"
#include "ui/ObjectivePage.h"

using sa::TAnswer;
using sa::TFormData;
using sa::TFormImport;
using sa::TFormMain;
using sa::test::TFileDialogScript;
using sa::test::TMessageRecorder;

namespace {

// SA_SOURCE_DIR must be a string literal macro, since it is joined to the path at compile time.
// The name passes through Latin-1, so fixture names have to stay within that set.
QString Fixture(const char* name) {
  return QStringLiteral(SA_SOURCE_DIR "/tests/data/import/") + QString::fromLatin1(name);
}

// Gives the dialog's first argument, the decoded text; the tests pass the path of the same file
// beside it, because TFormImport takes both.
std::string FixtureText(const char* name) {
  return sa::ReadTableText(Fixture(name).toStdString());
}

// What a window test starts from: a shown main window and a folder to write to. Tests declare it
// before their recorder and dialog script, so those locals are destroyed first and the window
// last.
struct TFixture {
  explicit TFixture(sa::test::TWindowTestEnvironment& env)
      : main(std::make_unique<TFormMain>()), folder(env.NewFolder()) {
    main->resize(1100, 800);
    main->show();
  }
  // Returns the full path, so one call can both create a file and pass it to OpenFile, and a test
  // can compare it with DataFileName later.
  QString Write(const QString& name, const QByteArray& content) {
    const QString path = folder + '/' + name;
    sa::test::WriteTextFile(path, content);
    return path;
  }
  std::unique_ptr<TFormMain> main;
  QString folder;
};

// The rows of a document's table as (X..., Y, W) lists.
QList<QList<double>> Rows(const TFormData* document) {
  // Copies the numbers, so a list taken before an edit still holds the old values when it is
  // compared after an undo. A row with x = 1, Y = 2 and weight 1 becomes {1, 2, 1}. The document
  // must have a table, as the pointer is dereferenced unchecked; the cast is there to call
  // DataTable() and nothing is written through it.
  QList<QList<double>> rows;
  for (const sa::TDataRec& rec : const_cast<TFormData*>(document)->DataTable()->Rows) {
    QList<double> row(rec.X.begin(), rec.X.end());
    row << rec.Y << rec.W;
    rows << row;
  }
  return rows;
}

// Types into a cell of the grid and commits its row, as leaving the cell does.
void EditCell(TFormData* document, int col, int row, const QString& text) {
  // Column and row count from 1, as in DataGrid->Cell, while the model counts from 0:
  // EditCell(document, 2, 1, "7") sets model index (0, 1), the Y of the first row. CommitRow takes
  // the grid's own count, so its row is not reduced. Without that call the text would be set in
  // the model but the row not committed as a step.
  document->PageControl->setCurrentIndex(TFormData::DataPage);
  document->DataGrid->model()->setData(document->DataGrid->model()->index(row - 1, col - 1), text);
  document->DataGrid->CommitRow(row);
}

}  // namespace

// Qt Test runs initTestCase once and init before each test function, so the tests share one
// environment but start from cleared settings. A choice kept in the settings by one test therefore
// cannot change what the next one finds.
class TestDataInOut : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { env_ = std::make_unique<sa::test::TWindowTestEnvironment>(); }
  void init() { env_->ClearSettings(); }

  void theDialogShowsTheDetectedFormatAndImportsThePickedColumns();
  void theDialogReportsProblemCellsBeforeImporting();
  void anotherDecimalMarkReadsTheCellsAgain();
  void theDialogFollowsAChangedFormat();
  void importDataMakesADocumentNamedAfterTheTableThatUndoes();
  void undoAndRedoOfAnEditAndAPaste();
  void undoWaitsWhileARunWorks();
  void undoBringsBackTheResultsOfTheFittedTable();
  void exportResultsWritesRowsAndResultsAsCsv();
  void excludedRowsAreStepsOfTheHistoryAndGoIntoTheFile();
  void excludedRowsInALightAndADarkPalette();
  void filesOnTheCommandLineAndDroppedFilesOpenAsDocuments();

 private:
  std::unique_ptr<sa::test::TWindowTestEnvironment> env_;
};

void TestDataInOut::theDialogShowsTheDetectedFormatAndImportsThePickedColumns() {
  // Created before the dialog so that it is already in place for whatever the dialog might report;
  // the check at the end demands that nothing was.
  TMessageRecorder messages;
  TFormImport dialog(FixtureText("many_columns.csv"), Fixture("many_columns.csv"));
  dialog.show();
  QCOMPARE(dialog.CbSeparator->currentText(), QStringLiteral("Comma"));
  QCOMPARE(dialog.CbDecimal->currentText(), QStringLiteral("Point (.)"));
  QVERIFY(dialog.CkHeader->isChecked());
  QCOMPARE(dialog.GrPreview->columnCount(), 8);
  QCOMPARE(dialog.GrPreview->rowCount(), 1 + 3);  // the role lists and three records
  QCOMPARE(dialog.GrPreview->horizontalHeaderItem(7)->text(), QStringLiteral("obs"));
  QCOMPARE(dialog.GrPreview->verticalHeaderItem(1)->text(), QStringLiteral("2"));  // file line
  QCOMPARE(dialog.GrPreview->item(1, 3)->text(), QStringLiteral("11"));

  // b and d the variables, obs observed, w the weight; the rest not used, through the lists.
  const auto pick = [&](int column, TFormImport::TRole role) {
    // Row 0 of the preview holds the role lists as cell widgets, which is why the records start at
    // row 1 and item() is not used here.
    auto* list = qobject_cast<QComboBox*>(dialog.GrPreview->cellWidget(0, column));
    QVERIFY(list != nullptr);
    list->setCurrentIndex(static_cast<int>(role));
    // QComboBox emits activated when a user picks an entry, not when setCurrentIndex is called, so
    // the signal is sent by hand to imitate the pick. The value of the role doubles as its
    // position in the list.
    emit list->activated(static_cast<int>(role));
  };
  // With columns 0, 2, 4 and 6 unused, column 1 the weight and column 7 observed, columns 3 and 5
  // remain as the variables. They are the b and d expected below, with 11 and 13 in the first
  // record.
  for (int column : {0, 2, 4, 6}) pick(column, TFormImport::TRole::Unused);
  pick(1, TFormImport::TRole::Weight);
  QCOMPARE(dialog.ColumnRole(7), TFormImport::TRole::Observed);
  QVERIFY(dialog.LaNotes->text().startsWith(QStringLiteral("3 rows, 2 variables")));
  sa::test::SaveScreenshot(&dialog, QStringLiteral("import_dialog"));

  dialog.BuImport->click();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  // TakeTable hands the table over to the caller, so it is called once and the result kept for the
  // checks that follow.
  const std::unique_ptr<sa::TData> table = dialog.TakeTable();
  QVERIFY(table != nullptr);
  QCOMPARE(table->VarNames, std::vector<std::string>({"b", "d"}));
  QCOMPARE(table->Rows[0].X, std::vector<double>({11, 13}));
  QCOMPARE(table->Rows[0].Y, 100.0);
  QCOMPARE(table->Rows[0].W, 0.5);
  QVERIFY(messages.entries.empty());
}

void TestDataInOut::anotherDecimalMarkReadsTheCellsAgain() {
  TMessageRecorder messages;
  TFormImport dialog(FixtureText("semicolon_decimal_comma.csv"),
                     Fixture("semicolon_decimal_comma.csv"));
  dialog.show();
  // Index 1 is the decimal comma and index 0 the point; the rest of the test switches between the
  // two by index.
  QCOMPARE(dialog.CbDecimal->currentIndex(), 1);
  QVERIFY(dialog.Plan() != nullptr && dialog.Plan()->Problems.empty());
  // With '.' the cells "0,5" are no numbers: every cell in use is a problem, shown as read.
  dialog.CbDecimal->setCurrentIndex(0);
  QVERIFY(dialog.Plan() != nullptr);
  // Two columns are in use, one variable and the observed value, and the three rows make 3 * 2 = 6
  // problem cells. The braces give the number the type of size(), as QCOMPARE wants both sides of
  // one type.
  QCOMPARE(dialog.Plan()->Problems.size(), std::size_t{6});
  QVERIFY(dialog.LaNotes->text().contains(QStringLiteral("line 2, column 1: '0,5' is not a number")));
  QCOMPARE(dialog.GrPreview->item(1, 0)->text(), QStringLiteral("0,5"));
  // Each round saves the palette, changes it only when dark, and puts it back at the end, because
  // it belongs to the whole application and would otherwise carry over into later tests. Events
  // are processed after each resize so that the layout has settled before the picture is taken.
  for (const bool dark : {false, true}) {
    const QPalette before = QApplication::palette();
    if (dark) QApplication::setPalette(sa::test::DarkPalette());
    const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
    dialog.resize(dialog.minimumSizeHint());
    QApplication::processEvents();
    sa::test::SaveScreenshot(&dialog, QStringLiteral("import_decimal_point_least") + suffix);
    dialog.resize(760, 420);
    QApplication::processEvents();
    sa::test::SaveScreenshot(&dialog, QStringLiteral("import_decimal_point") + suffix);
    QApplication::setPalette(before);
  }
  // Back to ',': the numbers read again, and the import takes their values.
  dialog.CbDecimal->setCurrentIndex(1);
  QVERIFY(dialog.Plan() != nullptr && dialog.Plan()->Problems.empty());
  dialog.BuImport->click();
  const std::unique_ptr<sa::TData> table = dialog.TakeTable();
  QVERIFY(table != nullptr);
  // One variable is left in X and the observed value goes to Y. These fractions show that the
  // values were parsed again with the comma, not kept from the failed reading with the point.
  QCOMPARE(table->Rows[2].X, std::vector<double>({2.5}));
  QCOMPARE(table->Rows[2].Y, -0.35);
  QVERIFY(messages.entries.empty());
}

void TestDataInOut::theDialogReportsProblemCellsBeforeImporting() {
  TMessageRecorder messages;
  TFormImport dialog(FixtureText("non_numeric_cell.csv"), Fixture("non_numeric_cell.csv"));
  dialog.show();
  QVERIFY(
      dialog.LaNotes->text().contains(QStringLiteral("line 3, column 2: 'n/a' is not a number")));
  QVERIFY(dialog.GrPreview->item(2, 1)->background().color() !=
          dialog.GrPreview->item(1, 1)->background().color());
  sa::test::SaveScreenshot(&dialog, QStringLiteral("import_dialog_problems"));

  // Cancel in the question keeps the dialog open and builds nothing.
  messages.answers = {TAnswer::Cancel};
  // The question is asked and answered inside click(), so the scripted answer has to be set before
  // it. The dialog's state can be checked as soon as the call returns.
  dialog.BuImport->click();
  QCOMPARE(messages.Texts("ask"),
           std::vector<std::string>({"line 3, column 2: 'n/a' is not a number\n\n"
                                     "Leave out these rows and import the others?"}));
  QVERIFY(dialog.isVisible());
  QVERIFY(dialog.TakeTable() == nullptr);

  messages.answers = {TAnswer::Ok};
  dialog.BuImport->click();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  // The table is taken straight from the call and released at the end of the statement. Two rows
  // remain once the one with 'n/a' is left out.
  QCOMPARE(dialog.TakeTable()->RowCount, 2);
}

void TestDataInOut::theDialogFollowsAChangedFormat() {
  // A title line above the header: taken for the header until it is skipped.
  const std::string text = "Sensor 7, run 12\nx;y\n0,5;1\n1,5;2\n";
  // The text is passed in directly and the file name needs no file behind it.
  TFormImport dialog(text, QStringLiteral("run12.csv"));
  // Skipping one line makes the detection start at "x;y", which yields the semicolon, the header
  // and, from "0,5", the decimal comma. The checks that follow rely on this having happened within
  // setValue.
  dialog.EdSkip->setValue(1);
  QCOMPARE(dialog.CbSeparator->currentText(), QStringLiteral("Semicolon"));
  QCOMPARE(dialog.CbDecimal->currentText(), QStringLiteral("Comma (,)"));
  QVERIFY(dialog.CkHeader->isChecked());
  QCOMPARE(dialog.GrPreview->horizontalHeaderItem(0)->text(), QStringLiteral("x"));
  QVERIFY(dialog.BuImport->isEnabled());

  // The header turned off: its names become cells that are no numbers.
  dialog.CkHeader->setChecked(false);
  // Only x and y of the former header fail to parse; the two records below them still read as
  // numbers, hence two problems and not six.
  QCOMPARE(dialog.Plan()->Problems.size(), std::size_t{2});
  QCOMPARE(dialog.GrPreview->horizontalHeaderItem(0)->text(),
           QStringLiteral("Column 1 \u2192 Var1"));

  // A comma cannot separate and mark decimals at once: Import waits for a change.
  dialog.CbSeparator->setCurrentIndex(0);
  // Set explicitly although the comma was detected earlier, so the conflict does not depend on
  // what the changed separator left in this list.
  dialog.CbDecimal->setCurrentIndex(1);
  QVERIFY(!dialog.BuImport->isEnabled());
  QVERIFY(dialog.LaNotes->text().contains(QStringLiteral("cannot be the separator")));
}

void TestDataInOut::importDataMakesADocumentNamedAfterTheTableThatUndoes() {
  TFixture f(*env_);
  TMessageRecorder messages;
  TFileDialogScript dialogs;
  dialogs.answers = {Fixture("invalid_names.csv")};
  // Prepared before the menu item is triggered, because trigger() does not return until the modal
  // import dialog has closed. The cast leaves a modal window of another kind unanswered instead of
  // clicking in it.
  const auto answer = sa::test::AnswerNextModal([](QWidget* modal) {
    if (auto* dialog = qobject_cast<TFormImport*>(modal)) {
      sa::test::SaveScreenshot(dialog, QStringLiteral("import_dialog_names"));
      dialog->BuImport->click();
    }
  });
  f.main->MnuImportData->trigger();
  QCOMPARE(dialogs.requests.at(0).Title, QStringLiteral("Import Data"));
  TFormData* document = f.main->FormData();
  QVERIFY(document != nullptr);
  QVERIFY(document->DataTable() != nullptr);
  QCOMPARE(document->DataTable()->VarNames,
           std::vector<std::string>({"_2theta", "sin_", "Temp_C"}));
  // Named after the table, yet without a file: a save asks for a name, proposing the
  // table's base name as a project, and the table file stays as it was.
  QCOMPARE(document->DataFileName(), QStringLiteral("Untitled"));
  QCOMPARE(document->windowTitle(), QStringLiteral("*invalid_names (imported)"));
  // Read before the save is tried, so that the comparison below would reveal a write to the
  // imported table.
  const QByteArray tableText = sa::test::ReadTextFile(Fixture("invalid_names.csv"));
  // The script's one answer was used for the import, so this dialog yields no file name. Nothing
  // is saved and the title keeps its star; the point is what the dialog proposes.
  document->MnuSaveData->trigger();
  QCOMPARE(dialogs.requests.size(), std::size_t{2});
  QCOMPARE(dialogs.requests.at(1).Title, QStringLiteral("Save Data File"));
  QCOMPARE(dialogs.requests.at(1).FileName, QStringLiteral("invalid_names"));
  QCOMPARE(dialogs.requests.at(1).DefaultSuffix, QStringLiteral("sa"));
  QCOMPARE(sa::test::ReadTextFile(Fixture("invalid_names.csv")), tableText);
  QCOMPARE(document->windowTitle(), QStringLiteral("*invalid_names (imported)"));
  QCOMPARE(document->PageControl->currentIndex(), TFormData::ObjectivePage);
  // Row 0 of Cell is the header, and the column comes first in its arguments.
  QCOMPARE(document->DataGrid->Cell(3, 0), QStringLiteral("Temp_C"));
  document->PageControl->setCurrentIndex(TFormData::DataPage);
  sa::test::SaveScreenshot(f.main.get(), QStringLiteral("imported_document"));
  document->PageControl->setCurrentIndex(TFormData::ObjectivePage);

  // Undo: the empty document it was; Redo: the imported table again.
  document->MnuUndo->trigger();
  // An import into a new document is a step from no table to a table, so undoing it leaves a null
  // table, not an empty one. The objective page has nothing to work on then, which is why its tab
  // is disabled and the data page comes to the front.
  QVERIFY(document->DataTable() == nullptr);
  QCOMPARE(document->windowTitle(), QStringLiteral("invalid_names (imported)"));
  QVERIFY(!document->Changed());
  QCOMPARE(document->PageControl->currentIndex(), TFormData::DataPage);
  QVERIFY(!document->PageControl->isTabEnabled(TFormData::ObjectivePage));
  // ColCount includes the row header at column 0: that one, X, Y, W and three result columns make
  // 7. The grid is back to a single X with its placeholder heading.
  QCOMPARE(document->DataGrid->ColCount(), 7);
  QCOMPARE(document->DataGrid->Cell(1, 0), QStringLiteral("Xi (disc. points)"));
  document->MnuRedo->trigger();
  QCOMPARE(document->DataTable()->RowCount, 2);
  QCOMPARE(document->windowTitle(), QStringLiteral("*invalid_names (imported)"));
  QVERIFY(messages.Texts("error").empty());
}

void TestDataInOut::undoAndRedoOfAnEditAndAPaste() {
  TFixture f(*env_);
  TMessageRecorder messages;
  f.main->OpenFile(f.Write(QStringLiteral("fit.txt"), sa::test::PlainTextProject()));
  TFormData* document = f.main->FormData();
  QVERIFY(document != nullptr);
  const QList<QList<double>> loaded = Rows(document);
  // Opening a file is not a step of the history, so there is nothing to undo yet.
  QVERIFY(!document->MnuUndo->isEnabled());

  EditCell(document, 2, 1, QStringLiteral("7"));  // Y of the first row, 2 -> 7
  QCOMPARE(document->DataTable()->Rows[0].Y, 7.0);
  QCOMPARE(document->windowTitle(), QStringLiteral("*fit.txt"));
  QVERIFY(document->MnuUndo->isEnabled());
  QCOMPARE(document->MnuUndo->text(), QStringLiteral("&Undo Edit Row 1"));

  // Back to the saved state: no modified mark; the grid shows the table again.
  document->MnuUndo->trigger();
  // Undo has to restore both the table and the text the grid shows, so both are checked. The title
  // loses its star because the history stands at the saved step again, not because anything was
  // written.
  QCOMPARE(Rows(document), loaded);
  QCOMPARE(document->DataGrid->Cell(2, 1), QStringLiteral("2"));
  QCOMPARE(document->windowTitle(), QStringLiteral("fit.txt"));
  QVERIFY(!document->Modified());
  document->MnuRedo->trigger();
  QCOMPARE(document->DataTable()->Rows[0].Y, 7.0);
  QCOMPARE(document->DataGrid->Cell(2, 1), QStringLiteral("7"));

  // A paste of a table with a header is a step too, and so is its undo.
  document->PageControl->setCurrentIndex(TFormData::DataPage);
  QGuiApplication::clipboard()->setText(QStringLiteral("t,v\n1,10\n2,20\n"));
  // The clipboard text is comma-separated with a header line, so this step replaces the variable
  // name as well as the rows.
  document->MnuPasteExcel->trigger();
  QCOMPARE(document->DataTable()->VarNames, std::vector<std::string>({"t"}));
  QCOMPARE(document->MnuUndo->text(), QStringLiteral("&Undo Paste Data"));
  document->MnuUndo->trigger();
  QCOMPARE(document->DataTable()->VarNames, std::vector<std::string>({"x"}));
  // Still 7 and not 2: the undo took back the paste alone, and the edit before it needs a second
  // undo.
  QCOMPARE(document->DataTable()->Rows[0].Y, 7.0);
  QCOMPARE(document->DataGrid->Cell(1, 0), QStringLiteral("x"));
  document->MnuUndo->trigger();
  QCOMPARE(Rows(document), loaded);
  QVERIFY(!document->Changed());

  // A save makes the current step the saved one; a change outside the history (here a
  // choice on the objective page) keeps the mark whatever is undone.
  document->MnuRedo->trigger();
  // The document came from fit.txt and so has a file name; the save asks for none. From here the
  // edit is the saved step, so undo moves away from it and sets the mark, and redo returns to it
  // and clears the mark.
  document->MnuSaveDataClick();
  QVERIFY(!document->Modified());
  document->MnuUndo->trigger();
  QVERIFY(document->Modified());
  document->MnuRedo->trigger();
  QVERIFY(!document->Modified());
  // The choice of method is not on the undo stack. The undo and redo after it end at the saved
  // step, yet the document must stay modified, since the file does not hold this choice.
  document->Objective->MethodButtons->button(2)->click();
  document->MnuUndo->trigger();
  document->MnuRedo->trigger();
  QVERIFY(document->Modified());
  QVERIFY(messages.entries.empty());
}

void TestDataInOut::undoWaitsWhileARunWorks() {
  TFixture f(*env_);
  TMessageRecorder messages;
  f.main->OpenFile(f.Write(QStringLiteral("fit.txt"), sa::test::PlainTextProject()));
  TFormData* document = f.main->FormData();
  // Gives the history a step, so that the disabled Undo below can only come from the run and not
  // from an empty stack.
  EditCell(document, 2, 1, QStringLiteral("7"));
  sa::SeedRandom(4242);
  document->Objective->MethodButtons->button(0)->click();
  document->Objective->BuCalcClick();
  QVERIFY(document->Objective->Running());
  QVERIFY(!document->MnuUndo->isEnabled());
  // The handler is called directly because trigger() does nothing on a disabled action. This shows
  // that the handler itself also refuses while a run works; the edited 7 must still be there.
  document->MnuUndoClick();
  QCOMPARE(document->DataTable()->Rows[0].Y, 7.0);
  document->Objective->StopRun();
  // Checked without processing events in between: once StopRun returns, the run has to be over and
  // Undo available again.
  QVERIFY(document->MnuUndo->isEnabled());
  document->MnuUndoClick();
  QCOMPARE(document->DataTable()->Rows[0].Y, 2.0);
}

void TestDataInOut::undoBringsBackTheResultsOfTheFittedTable() {
  TFixture f(*env_);
  TMessageRecorder messages;
  f.main->OpenFile(f.Write(QStringLiteral("fit.txt"), sa::test::PlainTextProject()));
  TFormData* document = f.main->FormData();
  // Starts a fit and waits for its end, returning false when the wait gives up. It is called
  // twice, as the last part needs a later run on an edited table.
  const auto fit = [document] {
    document->Objective->MethodButtons->button(sa::MethodLevenbergMarquardt)->click();
    document->Objective->BuCalcClick();
    return sa::test::WaitUntil([document] { return !document->Objective->Running(); });
  };
  // The three result cells of each of the three rows.
  const auto results = [document] {
    // The cells are listed row by row, so the cell at (col, row) has the index (row - 1) * 3 +
    // (col - 4).
    QStringList cells;
    for (int row = 1; row <= 3; ++row)
      for (int col = 4; col <= 6; ++col) cells << document->DataGrid->Cell(col, row);
    return cells;
  };
  QVERIFY(fit());
  const QStringList fitted = results();
  // Guards the comparisons below, which would also hold between two lists of empty cells.
  QVERIFY(!fitted.front().isEmpty());
  const QString export1 = f.folder + QStringLiteral("/fitted.csv");
  document->ExportResults(export1);
  // Kept in memory because the same path is written again after the paste is undone.
  const QByteArray fittedCsv = sa::test::ReadTextFile(export1);

  // An edited row loses its results; its undo brings them back, its redo takes them again.
  EditCell(document, 2, 1, QStringLiteral("7"));
  QVERIFY(document->DataGrid->Cell(4, 1).isEmpty());
  document->MnuUndo->trigger();
  QCOMPARE(results(), fitted);
  document->MnuRedo->trigger();
  QVERIFY(document->DataGrid->Cell(4, 1).isEmpty());
  // Index 3 is column 4 of row 2, the first result of the next row. An edit clears the results of
  // its own row and leaves those of its neighbours.
  QCOMPARE(document->DataGrid->Cell(4, 2), fitted[3]);
  document->MnuUndo->trigger();
  QCOMPARE(results(), fitted);

  // A paste brings a table without results; its undo the fitted table with its own, which
  // the export writes as before.
  QGuiApplication::clipboard()->setText(QStringLiteral("1\t10\n2\t20\n3\t30\n"));
  document->MnuPasteExcel->trigger();
  QCOMPARE(document->DataTable()->Rows[0].Y, 10.0);
  QVERIFY(document->DataGrid->Cell(4, 1).isEmpty());
  document->MnuUndo->trigger();
  QCOMPARE(results(), fitted);
  document->ExportResults(export1);
  QCOMPARE(sa::test::ReadTextFile(export1), fittedCsv);

  // Values brought back after a later run are not that run's: their cells stay empty.
  EditCell(document, 2, 1, QStringLiteral("7"));
  // Fitted with Y = 7 in the first row. The run adds no step of its own, so the undo after it
  // takes back the edit. Row 1 then holds a Y this run never saw and shows no results, while row 2
  // was part of the run unchanged and keeps them.
  QVERIFY(fit());
  QVERIFY(!document->DataGrid->Cell(4, 1).isEmpty());
  document->MnuUndo->trigger();
  QCOMPARE(document->DataTable()->Rows[0].Y, 2.0);
  QVERIFY(document->DataGrid->Cell(4, 1).isEmpty());
  QVERIFY(!document->DataGrid->Cell(4, 2).isEmpty());
  QVERIFY(messages.Texts("error").empty());
}

void TestDataInOut::exportResultsWritesRowsAndResultsAsCsv() {
  TFixture f(*env_);
  TMessageRecorder messages;
  f.main->OpenFile(f.Write(QStringLiteral("fit.txt"), sa::test::PlainTextProject()));
  TFormData* document = f.main->FormData();
  const QString before = f.folder + QStringLiteral("/before.csv");
  // One call writes two files: the rows to the given name and the statistics to the same name with
  // "-statistics" before the suffix.
  document->ExportResults(before);
  // Without results the five result fields are still written, empty, so that each line has the
  // eight fields of the header.
  QCOMPARE(sa::test::ReadTextFile(before),
           QByteArray("x,Y,W,Yth,Residual,RelResidual,ConfidenceHalfWidth,PredictionHalfWidth\r\n"
                      "1,2,1,,,,,\r\n2,4.5,1,,,,,\r\n3,5.5,2,,,,,\r\n"));
  // Beside it, the statistics file says there are none yet.
  QCOMPARE(
      sa::test::ReadTextFile(f.folder + QStringLiteral("/before-statistics.csv")),
      QByteArray("\xEF\xBB\xBFNotes\r\nNo fit has run yet: the figures appear here at the end of a "
                 "run.\r\n"));

  sa::TFormula model;
  // Compile comes first because it makes the symbols a and b of the formula, to which the values
  // are then given.
  QVERIFY(model.Compile("a*x+b"));
  model.SetValue("a", 2.0);
  model.SetValue("b", -2.0);
  document->ShowResultColumns(model);
  TFileDialogScript dialogs;
  dialogs.answers = {f.folder + QStringLiteral("/results.csv")};
  document->MnuExportResults->trigger();
  QCOMPARE(dialogs.requests.at(0).Title, QStringLiteral("Export Results"));
  QCOMPARE(dialogs.requests.at(0).FileName, QStringLiteral("fit.csv"));
  // With 2x - 2 the first row gives Yth 0 and residual 2 - 0 = 2, relative 2 / 2 = 1. The second
  // gives 2, 4.5 - 2 = 2.5 and 2.5 / 4.5 = 0.5556, so the relative residual is the share of the
  // measured Y. The two half widths stay empty, because this model was set by hand and no fit has
  // run.
  QCOMPARE(sa::test::ReadTextFile(f.folder + QStringLiteral("/results.csv")),
           QByteArray("x,Y,W,Yth,Residual,RelResidual,ConfidenceHalfWidth,PredictionHalfWidth\r\n"
                      "1,2,1,0,2,1,,\r\n2,4.5,1,2,2.5,0.5555555555555556,,\r\n"
                      "3,5.5,2,4,1.5,0.2727272727272727,,\r\n"));

  // A folder that cannot be written: the error box, and the document as it was.
  dialogs.answers = {QStringLiteral("/no/such/folder/r.csv")};
  document->MnuExportResults->trigger();
  QCOMPARE(messages.Texts("exception"),
           std::vector<std::string>({"Unable to write to /no/such/folder/r.csv."}));
  QVERIFY(!document->Modified());
}

void TestDataInOut::excludedRowsAreStepsOfTheHistoryAndGoIntoTheFile() {
  TFixture f(*env_);
  TMessageRecorder messages;
  const QString path = f.Write(QStringLiteral("fit.sa"), sa::test::SaProject(0, 5, 0));
  f.main->OpenFile(path);
  TFormData* document = f.main->FormData();
  QVERIFY(document != nullptr);
  document->PageControl->setCurrentIndex(TFormData::DataPage);
  sa::TDataGrid* grid = document->DataGrid;
  // Captures the pointer variable by reference, since document is set anew after the file is
  // closed and reopened. A copy would still point to the closed document.
  const auto marks = [&document] {
    QList<int> out;
    for (const sa::TDataRec& row : document->DataTable()->Rows) out << static_cast<int>(row.Mark);
    return out;
  };
  const int excluded = static_cast<int>(sa::TRowMark::Excluded);

  // The selection's rows, from the Edit menu; the grid context menu holds the same items.
  grid->selectionModel()->select(
      QItemSelection(grid->model()->index(0, 1), grid->model()->index(1, 0)),
      QItemSelectionModel::ClearAndSelect);
  document->MnuEditClick();
  QVERIFY(grid->actions().contains(document->MnuExcludeRows));
  QVERIFY(grid->actions().contains(document->MnuIncludeRows));
  document->MnuExcludeRows->trigger();
  // The selection covers two cells in each of the first two rows; a row is marked as a whole
  // however many of its cells are selected.
  QCOMPARE(marks(), QList<int>({excluded, excluded, 0}));
  QCOMPARE(document->MnuUndo->text(), QStringLiteral("&Undo Exclude Rows"));
  QCOMPARE(document->windowTitle(), QStringLiteral("*fit.sa"));
  const QModelIndex first = grid->model()->index(0, 0);
  QVERIFY(grid->model()->data(first, Qt::FontRole).value<QFont>().strikeOut());
  // An ordinary row returns no font at all, which leaves the view to use its own.
  QVERIFY(!grid->model()->data(grid->model()->index(2, 0), Qt::FontRole).isValid());
  QCOMPARE(grid->model()->data(first, Qt::ToolTipRole).toString(),
           QStringLiteral("Excluded from the fit"));
  // The rows stay in the table: Copy all data still has them.
  QCOMPARE(grid->AllDataText().count('\n'), 3);

  document->MnuUndo->trigger();
  QCOMPARE(marks(), QList<int>({0, 0, 0}));
  QVERIFY(!document->Modified());
  document->MnuRedo->trigger();
  QCOMPARE(marks(), QList<int>({excluded, excluded, 0}));

  // Include takes back only what is selected; a step that changes nothing is none.
  grid->selectionModel()->select(grid->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
  document->MnuIncludeRows->trigger();
  QCOMPARE(marks(), QList<int>({excluded, 0, 0}));
  // Row 2 is already included, so a second Include must not push a step; otherwise the next Undo
  // would appear to do nothing.
  const int steps = document->UndoStack->count();
  document->MnuIncludeRows->trigger();
  QCOMPARE(document->UndoStack->count(), steps);

  // Saved and opened again, the mark comes back; the graph draws the row as a hollow point.
  document->MnuSaveDataClick();
  // Rows count from 0 in the file, and only a marked row gets a line, so the first row appears as
  // Row0 and the others are absent.
  QVERIFY(sa::test::ReadTextFile(path).endsWith("[Excluded Rows]\r\nRow0=excluded\r\n"));
  // The old pointer must not be used after this, marks() included, until document is set again
  // from the reopened file.
  document->MnuCloseClick();
  sa::test::ProcessDeletes();
  f.main->OpenFile(path);
  document = f.main->FormData();
  QCOMPARE(marks(), QList<int>({excluded, 0, 0}));
  sa::TFormula model;
  QVERIFY(model.Compile("a*x+b"));
  document->PageControl->setCurrentIndex(TFormData::GraphPage);
  document->DrawGraph(model);
  // The three rows are split between the series: two fitted points here and the excluded one in
  // GrExcluded, at its own x = 1, Y = 2.
  QCOMPARE(document->TShGraph->GrData->count(), 2);
  QCOMPARE(document->TShGraph->GrExcluded->count(), 1);
  QCOMPARE(document->TShGraph->GrExcluded->at(0), QPointF(1, 2));
  QVERIFY(messages.entries.empty());
}

void TestDataInOut::excludedRowsInALightAndADarkPalette() {
  TFixture f(*env_);
  TMessageRecorder messages;
  // y = 2x + 1 with a wild point excluded by hand and one marked as an outlier.
  QByteArray text =
      "[Suggested Function]\nModel=a*x+b\\n\n[Data]\nVars=x\nnRows=10\nnCols=1\n";
  for (int i = 0; i < 10; ++i) {
    // The other points follow the line with a small offset of -0.3, 0 or 0.3: i = 0 gives 0.7 and
    // i = 1 gives 3. Row 3 would be 6.7 but is put at 15, and row 7 would be 15 but is put at 2,
    // so both lie far off.
    const double y = i == 3 ? 15.0 : i == 7 ? 2.0 : 2.0 * i + 1.0 + 0.3 * ((i % 3) - 1);
    text += "Row" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\t" +
            QByteArray::number(y) + "\t1\n";
  }
  text += "[Last Parameters]\na=2\nb=1\n[Excluded Rows]\nRow3=excluded\nRow7=outlier\n";
  f.main->OpenFile(f.Write(QStringLiteral("marked.sa"), text));
  TFormData* document = f.main->FormData();
  QVERIFY(document != nullptr);
  document->resize(TFormData::MinimumWidth, TFormData::MinimumHeight);
  sa::TFormula model;
  QVERIFY(model.Compile("a*x+b"));
  model.SetValue("a", 2.0);
  model.SetValue("b", 1.0);
  document->ShowResultColumns(model);
  // Row7 of the file is section 7 of the header and is shown as 8. An outlier is named there in
  // words, while the row excluded by hand, section 3, shows its plain number 4.
  QCOMPARE(document->DataGrid->model()->headerData(7, Qt::Vertical).toString(),
           QStringLiteral("8 outlier"));
  QCOMPARE(document->DataGrid->model()->headerData(3, Qt::Vertical).toString(),
           QStringLiteral("4"));

  const QPalette light = QApplication::palette();
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(45, 45, 48));
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::Text, Qt::white);
  // Has to follow the line above: setColor without a group sets the colour for all groups, so in
  // the other order the grey would be overwritten with white.
  dark.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
  dark.setColor(QPalette::Button, QColor(45, 45, 48));
  dark.setColor(QPalette::ButtonText, Qt::white);
  for (const auto& [name, palette] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
    // Events are processed right after the change so that the widgets have taken the new palette
    // before colours are compared and pictures taken.
    QApplication::setPalette(palette);
    QCoreApplication::processEvents();
    // The greyed rows take the palette's own disabled text, readable on either base.
    const QModelIndex excluded = document->DataGrid->model()->index(3, 1);
    QCOMPARE(document->DataGrid->model()->data(excluded, Qt::ForegroundRole).value<QBrush>().color(),
             palette.color(QPalette::Disabled, QPalette::Text));
    document->PageControl->setCurrentIndex(TFormData::DataPage);
    QVERIFY(!document->grab().isNull());
    sa::test::SaveScreenshot(document, QStringLiteral("excluded_grid_%1").arg(name));
    document->PageControl->setCurrentIndex(TFormData::GraphPage);
    document->DrawGraph(model);
    QVERIFY(!document->grab().isNull());
    sa::test::SaveScreenshot(document, QStringLiteral("excluded_graph_%1").arg(name));
    // The row excluded by hand and the outlier, each drawn as its own kind.
    QCOMPARE(document->TShGraph->GrExcluded->count(), 1);
    // Still one in the second round, although DrawGraph has run twice: drawing replaces the points
    // of a series and does not add to them.
    QCOMPARE(document->TShGraph->GrOutliers->count(), 1);
  }
  // The palette is application-wide, so the one found at the start is put back for the tests that
  // follow.
  QApplication::setPalette(light);
  QVERIFY(messages.entries.empty());
}

void TestDataInOut::filesOnTheCommandLineAndDroppedFilesOpenAsDocuments() {
  TFixture f(*env_);
  TMessageRecorder messages;
  const QString project = QStringLiteral(SA_SOURCE_DIR "/examples/decay.sa");
  const QString text = f.Write(QStringLiteral("fit.txt"), sa::test::PlainTextProject());
  // The documents must stand in the order of the list, since the checks below, and those after the
  // drop, find them by position.
  f.main->OpenFiles({project, text});
  QCOMPARE(f.main->Documents().size(), 2);
  QCOMPARE(f.main->Documents().at(0)->DataFileName(), project);
  QCOMPARE(f.main->Documents().at(1)->DataFileName(), text);
  QCOMPARE(f.main->Documents().at(1)->DataTable()->VarNames, std::vector<std::string>({"x"}));

  // Dropped local files open the same way; a drag of no local file is not taken.
  QMimeData web;
  web.setUrls({QUrl(QStringLiteral("https://example.org/a.sa"))});
  // The event is built and sent by hand; sendEvent delivers it at once, so its accepted flag can
  // be read on return. The event does not own the mime data, which therefore has to outlive it.
  QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.main.get(), &refused);
  QVERIFY(!refused.isAccepted());

  QMimeData files;
  // Given in the opposite order to the first call, so positions 2 and 3 prove that the order of
  // the drop is kept. Both files are open already and are opened once more, which makes four
  // documents.
  files.setUrls({QUrl::fromLocalFile(text), QUrl::fromLocalFile(project)});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.main.get(), &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.main.get(), &drop);
  QCOMPARE(f.main->Documents().size(), 4);
  QCOMPARE(f.main->Documents().at(2)->DataFileName(), text);
  QCOMPARE(f.main->Documents().at(3)->DataFileName(), project);
  QVERIFY(messages.entries.empty());
}

// Supplies main() with an application object and runs the private slots as tests. The moc output
// is included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestDataInOut)
#include "DataInOutTest.moc"
