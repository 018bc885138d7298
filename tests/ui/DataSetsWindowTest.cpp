// A document of several data sets in the window: the grid's set column and its undo, the
// parameters dialog's shared column, per-set table and fit mode, and pictures of the
// dose-response example.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <memory>

#include "MessageRecorder.h"
#include "data/Data.h"
#include "ui/DataGrid.h"
#include "ui/FmData.h"
#include "ui/FmMain.h"
#include "ui/FmParam.h"
#include "ui/ObjectivePage.h"
#include "ui/SetParamsPanel.h"
#include "ui/UiTestSupport.h"
#include "ui/WindowTestSupport.h"

using sa::TDataGrid;
using sa::TFormData;
using sa::TFormMain;
using sa::TFormParam;
using sa::test::TMessageRecorder;

namespace {

// Four rows of one variable in the sets "A" (rows 1, 2) and "B" (3, 4).
std::unique_ptr<sa::TData> TwoSets() {
  auto table = std::make_unique<sa::TData>(4, 1);
  for (int i = 0; i < 4; ++i) {
    table->Rows[i].X = {1.0 * i};
    table->Rows[i].Y = 2.0 * i;
    table->Rows[i].Set = i < 2 ? 0 : 1;
  }
  table->SetNames = {"A", "B"};
  table->VarNames = {"x"};
  table->Formula = "a*x+b";
  table->LastParams = {{"a", 1}, {"b", 0}};
  return table;
}

QLineEdit* Editor(TDataGrid& grid) {
  for (QLineEdit* editor : grid.findChildren<QLineEdit*>()) {
    if (editor->isVisible()) return editor;
  }
  return nullptr;
}

// Types a cell's text and leaves the row, which stores it.
void TypeCell(TDataGrid& grid, int col, int row, const QString& text) {
  grid.SetCurrentCell(col, row);
  QTest::keyClick(&grid, Qt::Key_F2);
  QLineEdit* editor = Editor(grid);
  QVERIFY(editor != nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, text);
  QTest::keyClick(editor, Qt::Key_Return);
  grid.SetCurrentCell(1, row == 1 ? 2 : 1);
}

std::vector<int> RowSets(const sa::TData& table) {
  std::vector<int> sets;
  for (const sa::TDataRec& row : table.Rows) sets.push_back(row.Set);
  return sets;
}

}  // namespace

class TestDataSetsWindow : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { env_ = std::make_unique<sa::test::TWindowTestEnvironment>(); }

  void theGridShowsEachRowsSetAndMovesItByName();
  void theParametersDialogKeepsSharedFlagsSetValuesAndTheMode();
  void aRunOfSeveralSetsIsRefusedNotFittedAsOneSet();
  void pictures();

 private:
  std::unique_ptr<sa::test::TWindowTestEnvironment> env_;
};

void TestDataSetsWindow::theGridShowsEachRowsSetAndMovesItByName() {
  TFormMain main;
  main.resize(1100, 700);
  main.show();
  QApplication::setActiveWindow(&main);
  TMessageRecorder messages;
  TFormData* document = main.MnuNewClick();
  document->ImportTable(TwoSets());
  TDataGrid& grid = *document->DataGrid;
  document->PageControl->setCurrentIndex(TFormData::DataPage);
  grid.setFocus();
  // X, Y, W, then the set, then the results.
  QCOMPARE(grid.ColCount(), 8);
  QCOMPARE(grid.Cell(4, 0), QStringLiteral("Set"));
  QCOMPARE(grid.Cell(4, 1), QStringLiteral("A"));
  QCOMPARE(grid.Cell(4, 3), QStringLiteral("B"));
  const sa::TData& table = *document->DataTable();

  // A name the table has moves the row; a new name adds a set; each is one step back.
  TypeCell(grid, 4, 1, QStringLiteral("B"));
  QCOMPARE(RowSets(table), (std::vector<int>{1, 0, 1, 1}));
  TypeCell(grid, 4, 2, QStringLiteral("C 1"));
  QCOMPARE(RowSets(table), (std::vector<int>{1, 2, 1, 1}));
  QCOMPARE(table.SetNames, (std::vector<std::string>{"A", "B", "C 1"}));
  QCOMPARE(grid.Cell(4, 2), QStringLiteral("C 1"));
  document->MnuUndo->trigger();
  QCOMPARE(RowSets(*document->DataTable()), (std::vector<int>{1, 0, 1, 1}));
  QCOMPARE(document->DataTable()->SetNames, (std::vector<std::string>{"A", "B"}));
  document->MnuRedo->trigger();
  QCOMPARE(document->DataTable()->SetNames.size(), std::size_t{3});
  QCOMPARE(document->DataTable()->Rows[1].Set, std::uint16_t{2});
  document->MnuUndo->trigger();
  document->MnuUndo->trigger();
  QCOMPARE(RowSets(*document->DataTable()), (std::vector<int>{0, 0, 1, 1}));

  // A name that cannot be one is refused and the row keeps its set.
  messages.Clear();
  TypeCell(grid, 4, 3, QStringLiteral("  "));
  QCOMPARE(messages.Texts("exception"),
           std::vector<std::string>{"A data set needs a name."});
  QCOMPARE(document->DataTable()->Rows[2].Set, std::uint16_t{1});
  QCOMPARE(grid.Cell(4, 3), QStringLiteral("B"));
}

void TestDataSetsWindow::theParametersDialogKeepsSharedFlagsSetValuesAndTheMode() {
  TFormMain main;
  main.show();
  TFormData* document = main.MnuNewClick();
  std::unique_ptr<sa::TData> sets = TwoSets();
  sets->SetParams.resize(2);
  sets->SetParams[1].Values = {{"b", 5}};
  document->ImportTable(std::move(sets));
  sa::TFormula& model = document->ModelFormula();
  QVERIFY(model.Compile("a*x+b"));
  model.SetValue("a", 1);
  model.SetValue("b", 0);
  TMessageRecorder messages;
  {
    TFormParam dialog(*document, model, sa::MethodLevenbergMarquardt, sa::LossSquares);
    QVERIFY(dialog.SetParams != nullptr);
    QTableWidget& perSet = *dialog.SetParams->Grid;
    // One row per set and parameter; set B's own b, the document's a in grey elsewhere.
    QCOMPARE(perSet.rowCount(), 4);
    QCOMPARE(perSet.item(3, sa::TSetParamsPanel::ValueColumn)->text(), QStringLiteral("5"));
    QCOMPARE(perSet.item(0, sa::TSetParamsPanel::ValueColumn)->text(), QStringLiteral("1"));
    // A value typed for the parameter reaches every set that has none of its own.
    dialog.StrGrid->item(1, TFormParam::ValueColumn)->setText(QStringLiteral("7"));
    QCOMPARE(perSet.item(1, sa::TSetParamsPanel::ValueColumn)->text(), QStringLiteral("7"));
    QCOMPARE(perSet.item(3, sa::TSetParamsPanel::ValueColumn)->text(), QStringLiteral("5"));
    // a shared, A's a its own value and a lower bound; global mode.
    dialog.StrGrid->item(0, TFormParam::SharedColumn)->setCheckState(Qt::Checked);
    perSet.item(0, sa::TSetParamsPanel::ValueColumn)->setText(QStringLiteral("2"));
    perSet.item(0, sa::TSetParamsPanel::LowerColumn)->setText(QStringLiteral("3"));
    dialog.SetParams->Mode->setCurrentIndex(1);
    // A's own bound lies above its own start: refused, nothing stored.
    dialog.BuOkClick();
    QCOMPARE(messages.Texts("error"),
             std::vector<std::string>{"Data set A: a must be >=3"});
    QCOMPARE(document->DataTable()->SetFitMode, sa::TSetFitMode::Separate);
    perSet.item(0, sa::TSetParamsPanel::LowerColumn)->setText(QStringLiteral("1"));
    dialog.BuOkClick();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }
  const sa::TData& table = *document->DataTable();
  QCOMPARE(table.SharedParams, std::vector<std::string>{"a"});
  QCOMPARE(table.SetFitMode, sa::TSetFitMode::Global);
  QCOMPARE(table.SetParams.size(), std::size_t{2});
  QCOMPARE(table.SetParams[0].Values, (std::vector<sa::TLastParam>{{"a", 2}}));
  QCOMPARE(table.SetParams[0].Limits,
           (std::vector<sa::TParamLimit>{{"a", false, 1.0, std::nullopt}}));
  QCOMPARE(table.SetParams[1].Values, (std::vector<sa::TLastParam>{{"b", 5}}));
  QVERIFY(table.SetParams[1].Limits.empty());
  QCOMPARE(model.FindSymbol("b")->Value, 7.0);
}

void TestDataSetsWindow::aRunOfSeveralSetsIsRefusedNotFittedAsOneSet() {
  TFormMain main;
  main.show();
  TMessageRecorder messages;
  TFormData* document = main.MnuNewClick();
  document->ImportTable(TwoSets());
  document->Objective->BuCalcClick();
  QVERIFY(!document->Objective->Running());
  const std::vector<std::string> errors = messages.Texts();
  QVERIFY(std::any_of(errors.begin(), errors.end(), [](const std::string& text) {
    return text.find("holds 2 data sets") != std::string::npos;
  }));
  QCOMPARE(document->DataTable()->LastParams.front().Value, 1.0);
}

void TestDataSetsWindow::pictures() {
  TFormMain main;
  main.show();
  main.OpenFile(QStringLiteral(SA_SOURCE_DIR "/examples/dose_response.sa"));
  TFormData* document = main.FormData();
  QVERIFY(document != nullptr);
  QCOMPARE(sa::SetCount(*document->DataTable()), 4);
  QCOMPARE(document->DataGrid->Cell(4, 23), QStringLiteral("Compound B"));
  for (const bool dark : {false, true}) {
    const QPalette before = QApplication::palette();
    if (dark) QApplication::setPalette(sa::test::DarkPalette());
    const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
    main.resize(1000, 700);
    auto* frame = qobject_cast<QMdiSubWindow*>(document->parentWidget());
    QVERIFY(frame != nullptr);
    frame->showNormal();
    // The smallest the document can be.
    const QSize least = document->minimumSizeHint().expandedTo(
        QSize(TFormData::MinimumWidth, TFormData::MinimumHeight));
    frame->resize(frame->size() - document->size() + least);
    document->PageControl->setCurrentIndex(TFormData::DataPage);
    QApplication::processEvents();
    sa::test::SaveScreenshot(document, QStringLiteral("sets_grid") + suffix);
    sa::TFormula& model = document->ModelFormula();
    QVERIFY(model.Compile(document->DataTable()->Formula));
    for (const sa::TLastParam& value : document->DataTable()->LastParams)
      model.SetValue(value.Name, value.Value);
    TFormParam dialog(*document, model, sa::MethodLevenbergMarquardt, sa::LossSquares);
    dialog.show();
    QApplication::processEvents();
    sa::test::SaveScreenshot(&dialog, QStringLiteral("sets_parameters") + suffix);
    dialog.reject();
    QApplication::setPalette(before);
  }
}

QTEST_MAIN(TestDataSetsWindow)
#include "DataSetsWindowTest.moc"
