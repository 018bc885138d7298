// The data grid and the clipboard: titles and shape, filling without commits, the result
// columns, Enter moves, typed characters, committing edits, paste through the real
// clipboard and the window, and copy all data.
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QtTest>
#include <memory>

#include "MessageRecorder.h"
#include "WindowTestSupport.h"
#include "base/NumberText.h"
#include "data/Data.h"
#include "ui/DataGrid.h"
#include "ui/FmData.h"
#include "ui/FmMain.h"
#include "ui/ObjectivePage.h"

using sa::TDataGrid;
using sa::TFormData;
using sa::TFormMain;
using sa::test::TMessageRecorder;

namespace {

// A document for the grid alone: a table, the modified mark and the Enter direction.
class TGridDocument : public sa::IGridDocument {
 public:
  // The pointer is null until SetRows or StoreNewRow makes a table, which is the state of a new
  // document. The document keeps ownership, so the pointer ends with the next SetRows.
  sa::TData* DataTable() override { return table.get(); }
  bool Modified() const override { return modified; }
  void SetModified(bool value) override {
    // Only calls with true are counted. A test can so prove that nothing was committed at all,
    // which the flag alone would not show once it had been set or cleared by another step.
    if (value) ++modifiedCalls;
    modified = value;
  }
  bool EnterGoesRight() const override { return goRight; }
  // The first finished row creates the table and fixes its number of variables from row.n; later
  // rows are appended to it. Either way the document counts as modified, as after any stored edit.
  void StoreNewRow(const sa::TDataRec& row) override {
    if (table) {
      table->AppendRow(row);
    } else {
      table = std::make_unique<sa::TData>(row.n, std::vector<sa::TDataRec>{row});
      table->EnsureVarNames();
    }
    SetModified(true);
  }

  // Rows of x values (one per variable) followed by y and w.
  void SetRows(int varCount, const std::vector<std::vector<double>>& rows) {
    // Each inner list needs varCount + 2 values, since they are read by index without a check.
    // With varCount 2, {1, 10, 2, 1} becomes X = {1, 10}, Y = 2 and W = 1.
    std::vector<sa::TDataRec> records;
    for (const std::vector<double>& values : rows) {
      sa::TDataRec rec(varCount);
      for (int i = 0; i < varCount; ++i) rec.X[static_cast<std::size_t>(i)] = values[i];
      rec.Y = values[static_cast<std::size_t>(varCount)];
      rec.W = values[static_cast<std::size_t>(varCount) + 1];
      records.push_back(rec);
    }
    // The old table is destroyed here and the grid is not told. Tests call FillDataGrid
    // afterwards, except where the time between the two is what they examine.
    table = std::make_unique<sa::TData>(varCount, std::move(records));
    table->EnsureVarNames();
  }

  std::unique_ptr<sa::TData> table;
  bool modified = false;
  int modifiedCalls = 0;
  bool goRight = false;
};

struct TGridFixture {
  // The grid is built on the document, so document has to stay declared before grid: members are
  // constructed in that order and destroyed in the reverse one.
  TGridFixture() : grid(document) {
    grid.resize(900, 300);
    grid.show();
    // A widget only gets the keyboard focus in an active window, so the window is activated before
    // setFocus.
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
  }
  TGridDocument document;
  TDataGrid grid;
};

// In the grid's own counting row 0 holds the titles and column 0 the row numbers, so the first
// title is the "i" above the numbers.
QStringList HeaderRow(const TDataGrid& grid) {
  QStringList cells;
  for (int c = 0; c < grid.ColCount(); ++c) cells << grid.Cell(c, 0);
  return cells;
}

// The row number comes first in the list, so data start at index 1; tests cut the front off with
// mid() to look at the result columns alone.
QStringList GridRow(const TDataGrid& grid, int row) {
  QStringList cells;
  for (int c = 0; c < grid.ColCount(); ++c) cells << grid.Cell(c, row);
  return cells;
}

// The model index of a grid cell (column and row as the grid counts them).
QModelIndex CellIndex(const TDataGrid& grid, int col, int row) {
  // The model has neither the title row nor the number column and counts from 0: grid cell (5, 1),
  // the fifth column of the first row, is model row 0, column 4.
  return grid.model()->index(row - 1, col - 1);
}

// Puts a text into a cell as a closing editor does, without committing the row.
void SetText(TDataGrid& grid, int col, int row, const QString& text) {
  // This way passes by the rule for typed characters, so tests can place texts such as "1e-3" that
  // the keyboard would not let through.
  grid.model()->setData(CellIndex(grid, col, row), text);
}

// The open cell editor, if any.
QLineEdit* Editor(TDataGrid& grid) {
  // A closed editor can remain as a hidden child until its deferred deletion runs, so only a
  // visible one counts as open.
  for (QLineEdit* editor : grid.findChildren<QLineEdit*>()) {
    if (editor->isVisible()) return editor;
  }
  return nullptr;
}

// Types text as a user does: into the open editor once one is open, else into the grid.
void Type(TDataGrid& grid, const QString& text) {
  // The target is looked up again for every character: the first key goes to the grid and opens an
  // editor, and the following ones have to reach that editor. Only Latin-1 characters can be sent.
  for (const QChar c : text) {
    QWidget* target = Editor(grid);
    QTest::keyClick(target != nullptr ? target : static_cast<QWidget*>(&grid), c.toLatin1());
  }
}

void PressEnter(TDataGrid& grid) {
  // With an editor open, Enter has to arrive there, so that the edit is closed as it is for a user
  // before the cursor moves.
  QWidget* target = Editor(grid);
  QTest::keyClick(target != nullptr ? target : static_cast<QWidget*>(&grid), Qt::Key_Return);
}

struct TWindowFixture {
  explicit TWindowFixture(sa::test::TWindowTestEnvironment& env)
      : main(std::make_unique<TFormMain>()), folder(env.NewFolder()) {
    main->resize(1100, 800);
    main->show();
    QApplication::setActiveWindow(main.get());
  }
  // The project goes through a real file and the main window's own open path. The result may be
  // null when nothing was opened, so callers check it first; documents opened earlier stay open.
  TFormData* Open(const QByteArray& content, const QString& name = QStringLiteral("fit.txt")) {
    sa::test::WriteTextFile(folder + '/' + name, content);
    main->OpenFile(folder + '/' + name);
    return main->FormData();
  }
  std::unique_ptr<TFormMain> main;
  QString folder;
};

}  // namespace

class TestDataGrid : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { env_ = std::make_unique<sa::test::TWindowTestEnvironment>(); }
  // Qt Test calls init before every test function and again before each of its data rows, so
  // settings stored by one case do not reach the next.
  void init() {
    env_->ClearSettings();
    sa::test::FailOnQtWarnings();
  }

  void newGridHasDefaultTitlesAndOneEmptyRow();
  void fillShowsTheTableUnderItsVariableNames();
  void titlesChangeOnlyWithTheColumnCount();
  void everyShapeOfANumberFitsItsColumn();
  void aTableOfNoRowsLeavesTheHeaderAlone();
  void refillingCommitsNothing();
  void resultColumnsShowTheFittedModel();
  void enterMovesByTheDirection_data();
  void enterMovesByTheDirection();
  void typedCharactersPassTheNumberRule_data();
  void typedCharactersPassTheNumberRule();
  void commitStoresChangedRowsOnly();
  void anEditedRowLosesItsResults();
  void theNextResultsReachTheEditedRows();
  void commitReadsBothDecimalPointsAndRefusesOthers_data();
  void commitReadsBothDecimalPointsAndRefusesOthers();
  void commitKeepsDigitsTheGridDoesNotShow();
  void aTextLeftAsShownIsNoEdit_data();
  void aTextLeftAsShownIsNoEdit();
  void aRefillKeepsTheCursorInsideTheNewTable();
  void aTableReplacedUnderTheGridIsNotReadBeforeTheRefill();
  void editsAreCommittedWhenLeavingTheGridOrThePage();
  void editingInTheWindowMarksTheCaption();
  void rowsTypedIntoANewDocumentAreEditsThatUndo();
  void pasteFromTheClipboard_data();
  void pasteFromTheClipboard();
  void pasteOnlyOnTheDataPage();
  void copyAllDataPutsTheGridOnTheClipboard();
  void aFinishedRunFillsTheResultColumns();

 private:
  std::unique_ptr<sa::test::TWindowTestEnvironment> env_;
};

void TestDataGrid::newGridHasDefaultTitlesAndOneEmptyRow() {
  TGridFixture f;
  // Seven columns are the row number, one variable, Y, W and three results; in general it is the
  // number of variables plus 6. The two rows are the titles and one empty row to type into.
  QCOMPARE(f.grid.ColCount(), 7);
  QCOMPARE(f.grid.RowCount(), 2);
  QCOMPARE(HeaderRow(f.grid),
           QStringList({"i", "Xi (disc. points)", "Yi (obs. values)", "Wi (weighting)",
                        "Yth (theor. values)", "Resid. values", "Rel. resid. values"}));
  QVERIFY(f.grid.verticalHeader()->width() >= TDataGrid::RowNumberWidth);
  // At least the default width; wider where a title or a 9-digit value needs it.
  QVERIFY(f.grid.columnWidth(0) >= TDataGrid::DefaultColumnWidth);
  // Typing into the empty row makes it the first row of a table, once the row is done: Enter
  // walks along it, and at its last cell stores it, the cells not typed 0, the weight 1.
  f.grid.SetCurrentCell(1, 1);
  Type(f.grid, "5");
  PressEnter(f.grid);
  QCOMPARE(f.grid.Cell(1, 1), QStringLiteral("5"));
  // The first Enter only moves along the new row, although this document's direction is down. The
  // value is shown but belongs to no table yet.
  QCOMPARE(f.document.modifiedCalls, 0);
  PressEnter(f.grid);
  QCOMPARE(f.grid.CurrentCell()->col, 3);
  PressEnter(f.grid);
  QCOMPARE(f.document.modifiedCalls, 1);
  QVERIFY(f.document.table != nullptr);
  QCOMPARE(f.document.table->RowCount, 1);
  QCOMPARE(f.document.table->Rows[0].X, std::vector<double>{5.0});
  QCOMPARE(f.document.table->Rows[0].Y, 0.0);
  QCOMPARE(f.document.table->Rows[0].W, 1.0);
  // With the first row stored the grid has a table, so the default title "Xi (disc. points)" gives
  // way to the variable's name.
  QCOMPARE(f.grid.Cell(1, 0), QStringLiteral("Var1"));
}

void TestDataGrid::fillShowsTheTableUnderItsVariableNames() {
  TGridFixture f;
  f.document.SetRows(2, {{1, 10, 2, 1}, {2, 20, 4.5, 0.25}, {3, 30, 1e-5, 1234567890}});
  f.document.table->VarNames = {"t", "u"};
  f.grid.FillDataGrid();
  // Two variables make 2 + 6 = 8 columns, and three records with the title row make 4 rows.
  QCOMPARE(f.grid.ColCount(), 8);
  QCOMPARE(f.grid.RowCount(), 4);
  QCOMPARE(HeaderRow(f.grid),
           QStringList({"i", "t", "u", "Yi (obs. values)", "Wi (weighting)", "Yth (theor. values)",
                        "Resid. values", "Rel. resid. values"}));
  // The result cells are empty after a fill: theoretical values appear only when ShowResultColumns
  // is called with a model.
  QCOMPARE(GridRow(f.grid, 1), QStringList({"1", "1", "10", "2", "1", "", "", ""}));
  QCOMPARE(GridRow(f.grid, 3),
           QStringList({"3", "3", "30", "1e-05", "1.23456789e+09", "", "", ""}));
  QCOMPARE(f.document.modifiedCalls, 0);
  // The result columns cannot be edited; the others can.
  QVERIFY(!(CellIndex(f.grid, 5, 1).flags() & Qt::ItemIsEditable));
  // With two variables the weight is column 4, the last that can be edited; the results begin at
  // column 5.
  QVERIFY(CellIndex(f.grid, 4, 1).flags() & Qt::ItemIsEditable);
  QCOMPARE(CellIndex(f.grid, 5, 1).data(Qt::ForegroundRole).value<QBrush>().color(),
           QColor(Qt::red));
}

void TestDataGrid::titlesChangeOnlyWithTheColumnCount() {
  TGridFixture f;
  // One variable: the column count stays 7 and the default titles stay until rows are shown.
  f.document.SetRows(1, {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}});
  // SetColumnTitles writes titles only when the number of columns changes; 1 + 6 is still 7 here,
  // so the old titles survive the call.
  f.grid.SetColumnTitles();
  QCOMPARE(f.grid.Cell(1, 0), QStringLiteral("Xi (disc. points)"));
  f.grid.FillDataGrid();
  QCOMPARE(f.grid.Cell(1, 0), QStringLiteral("Var1"));
  // Three variables: the titles are numbered, then named by the fill.
  f.document.SetRows(3, {{1, 2, 3, 4, 1}});
  // Three variables need 9 columns, so the titles are written anew, with numbers to tell the X
  // columns apart. The names Var1 to Var3 come only with the fill.
  f.grid.SetColumnTitles();
  QCOMPARE(HeaderRow(f.grid).mid(0, 5), QStringList({"i", "X1 (disc. points)", "X2 (disc. points)",
                                                     "X3 (disc. points)", "Yi (obs. values)"}));
  f.grid.FillDataGrid();
  QCOMPARE(HeaderRow(f.grid).mid(1, 3), QStringList({"Var1", "Var2", "Var3"}));
}

void TestDataGrid::everyShapeOfANumberFitsItsColumn() {
  TGridFixture f;
  // The widest texts "%.9lg" writes: fixed point down to 1e-4, a three-digit exponent.
  f.document.SetRows(1, {{-1.23456789e-100, -0.000123456789, -8.88888888e+100},
                         {-0.000888888888, -1.23456789e-09, -888888888}});
  f.grid.FillDataGrid();
  QCOMPARE(f.grid.Cell(1, 1), QStringLiteral("-1.23456789e-100"));
  QCOMPARE(f.grid.Cell(2, 1), QStringLiteral("-0.000123456789"));
  // The cast is needed because sizeHintForColumn is public in QAbstractItemView but protected in
  // QTableView. The model's columns count from 0, hence c + 1 for the title in the message.
  for (int c = 0; c < f.grid.model()->columnCount(); ++c) {
    QVERIFY2(f.grid.columnWidth(c) >= static_cast<QAbstractItemView&>(f.grid).sizeHintForColumn(c),
             qPrintable(f.grid.Cell(c + 1, 0)));
  }
}

void TestDataGrid::aTableOfNoRowsLeavesTheHeaderAlone() {
  TGridFixture f;
  f.document.SetRows(2, {});
  f.grid.FillDataGrid();
  // One row means the titles alone: a table without rows gets no empty row to type into, unlike a
  // document without a table.
  QCOMPARE(f.grid.RowCount(), 1);
  QCOMPARE(f.grid.ColCount(), 8);
  QVERIFY(!f.grid.CurrentCell());
  // There is no current cell and no row 1 in the table, so moving and committing have to return
  // false without touching any record.
  QVERIFY(!f.grid.MoveByEnter());
  QVERIFY(!f.grid.CommitRow(1));
  // The copied text leaves out the row numbers and has no line break after its last line, here the
  // titles.
  QCOMPARE(f.grid.AllDataText(),
           QStringLiteral("Var1\tVar2\tYi (obs. values)\tWi (weighting)\tYth (theor. values)\t"
                          "Resid. values\tRel. resid. values"));
}

void TestDataGrid::refillingCommitsNothing() {
  TGridFixture f;
  f.document.SetRows(1, {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}});
  f.grid.FillDataGrid();
  // The cursor is put on row 5, a row the next table does not have, so the refill is forced to
  // move it.
  f.grid.SetCurrentCell(2, 5);
  // A smaller table with other values: the grid shrinks and moves its cursor, which must not
  // write the old texts into the new table.
  f.document.SetRows(1, {{7, 70, 1}, {8, 80, 1}, {9, 90, 1}});
  f.grid.FillDataGrid();
  QCOMPARE(f.grid.RowCount(), 4);
  QCOMPARE(f.document.modifiedCalls, 0);
  // GetRow counts from 0, so this is the record shown in grid row 3. A stray commit of the old
  // texts would have left 3 here in place of 90.
  QCOMPARE(f.document.table->GetRow(2).Y, 90.0);
  QCOMPARE(f.grid.Cell(2, 3), QStringLiteral("90"));
}

void TestDataGrid::resultColumnsShowTheFittedModel() {
  TGridFixture f;
  f.document.SetRows(2, {{1, 5, 3, 1}, {2, 5, 0, 1}, {-4, 5, 2, 1}});
  f.grid.FillDataGrid();
  sa::TFormula model;
  // Var2 is not used by the model; sqrt fails for the negative Var1 of row 3.
  QVERIFY(model.Compile("a*sqrt(Var1)+b"));
  model.SetValue("a", 2.0);
  model.SetValue("b", 0.5);
  f.grid.ShowResultColumns(model);
  // yth = 2*1+0.5 = 2.5, resid 0.5, rel 0.5/3
  QCOMPARE(GridRow(f.grid, 1).mid(5),
           QStringList({"2.5", "0.5", QString::fromStdString(sa::FloatToText(0.5 / 3.0))}));
  // Y = 0: no relative residual.
  QCOMPARE(GridRow(f.grid, 2).mid(5),
           QStringList({QString::fromStdString(sa::FloatToText(2 * std::sqrt(2.0) + 0.5)),
                        QString::fromStdString(sa::FloatToText(-(2 * std::sqrt(2.0) + 0.5))),
                        "******"}));
  // The model has no value at Var1 = -4, and then all three result cells stay empty, not only the
  // theoretical one.
  QCOMPARE(GridRow(f.grid, 3).mid(5), QStringList({"", "", ""}));
  // The next fill clears them.
  f.grid.FillDataGrid();
  QCOMPARE(GridRow(f.grid, 1).mid(5), QStringList({"", "", ""}));
}

void TestDataGrid::enterMovesByTheDirection_data() {
  QTest::addColumn<bool>("right");
  QTest::addColumn<int>("col");
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("toCol");
  QTest::addColumn<int>("toRow");
  // A table of 2 variables and 3 rows: editable columns 1..4, rows 1..3.
  QTest::newRow("down") << false << 1 << 1 << 1 << 2;
  // Down runs column by column: from (1, 3), the last row, it goes on at (2, 1), the top of the
  // next column. The last weight, (4, 3), has nothing after it and keeps the cursor.
  QTest::newRow("down from the last row") << false << 1 << 3 << 2 << 1;
  QTest::newRow("down from the last weight") << false << 4 << 3 << 4 << 3;
  QTest::newRow("right") << true << 1 << 1 << 2 << 1;
  // Right runs row by row over the editable columns only: after the weight in column 4 come
  // neither the results nor the row number but column 1 of the next row.
  QTest::newRow("right from the weight") << true << 4 << 1 << 1 << 2;
  QTest::newRow("right from the last weight") << true << 4 << 3 << 4 << 3;
}

void TestDataGrid::enterMovesByTheDirection() {
  QFETCH(bool, right);
  QFETCH(int, col);
  QFETCH(int, row);
  QFETCH(int, toCol);
  QFETCH(int, toRow);
  // Every case runs twice, with the cell merely selected and with its editor open, because Enter
  // then arrives at different widgets and must lead to the same cell.
  for (const bool editing : {false, true}) {
    TGridFixture f;
    f.document.goRight = right;
    f.document.SetRows(2, {{1, 2, 3, 1}, {4, 5, 6, 1}, {7, 8, 9, 1}});
    f.grid.FillDataGrid();
    f.grid.SetCurrentCell(col, row);
    if (editing) {
      QTest::keyClick(&f.grid, Qt::Key_F2);
      QVERIFY(Editor(f.grid) != nullptr);
    }
    PressEnter(f.grid);
    QVERIFY(f.grid.CurrentCell().has_value());
    QCOMPARE(f.grid.CurrentCell()->col, toCol);
    QCOMPARE(f.grid.CurrentCell()->row, toRow);
    // The move closes the editor and opens none in the cell it reaches.
    QVERIFY(Editor(f.grid) == nullptr);
  }
}

void TestDataGrid::typedCharactersPassTheNumberRule_data() {
  QTest::addColumn<int>("col");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("shown");
  QTest::newRow("a number replaces the cell") << 2 << "1.5"
                                              << "1.5";
  // A point already typed blocks the comma but not the digit after it, so "1.5,2" ends as "1.52".
  // Whichever separator comes first is the one that stays.
  QTest::newRow("a second separator is dropped") << 2 << "1.5,2"
                                                 << "1.52";
  QTest::newRow("comma as separator") << 2 << "1,5."
                                      << "1,5";
  QTest::newRow("minus passes") << 2 << "-3"
                                << "-3";
  // The "e" is dropped like any other letter, so an exponent cannot be typed; "a1e5" leaves "15".
  // Exponents do get in by paste or by a text set directly.
  QTest::newRow("letters are dropped") << 2 << "a1e5"
                                       << "15";
  // Column 5 is a result column of this one-variable table, where no editor may open.
  QTest::newRow("result columns take nothing") << 5 << "12"
                                               << "";
}

void TestDataGrid::typedCharactersPassTheNumberRule() {
  QFETCH(int, col);
  QFETCH(QString, typed);
  QFETCH(QString, shown);
  TGridFixture f;
  f.document.SetRows(1, {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}});
  f.grid.FillDataGrid();
  f.grid.SetCurrentCell(col, 1);
  Type(f.grid, typed);
  // No Enter follows the typing, so an accepted text is still in the open editor; for a result
  // column there is none and the cell itself is read.
  if (QLineEdit* editor = Editor(f.grid)) {
    QCOMPARE(editor->text(), shown);
  } else {
    QCOMPARE(f.grid.Cell(col, 1), shown);
  }
}

void TestDataGrid::commitStoresChangedRowsOnly() {
  TGridFixture f;
  f.document.SetRows(1, {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}});
  f.grid.FillDataGrid();
  // The same value again in an unchanged document: nothing is written.
  f.grid.SetCurrentCell(2, 1);
  // Typing replaces the cell's content, so the text is "2" again, equal to what the table holds.
  Type(f.grid, "2");
  PressEnter(f.grid);
  QCOMPARE(f.document.modifiedCalls, 0);
  // Enter moves on to the next row even though there was nothing to store.
  QCOMPARE(f.grid.CurrentCell()->row, 2);

  // Y from 2 to 3: stored, and the document is changed.
  f.grid.SetCurrentCell(2, 1);
  Type(f.grid, "3");
  PressEnter(f.grid);
  QCOMPARE(f.document.table->GetRow(0).Y, 3.0);
  QVERIFY(f.document.modified);

  // A changed X is stored at once, also when moving along the row.
  f.grid.SetCurrentCell(1, 2);
  Type(f.grid, "-7.25");
  // The cursor stays in row 2 and only changes its column, so this fails if a commit waits until
  // the row is left.
  f.grid.SetCurrentCell(3, 2);
  QCOMPARE(f.document.table->GetRow(1).X[0], -7.25);

  // A disabled grid (a run works) commits nothing.
  f.grid.setEnabled(false);
  SetText(f.grid, 2, 3, QStringLiteral("99"));
  // False means that nothing was stored. The changed text stands in the cell, yet the table keeps
  // its 4 while the grid is disabled.
  QVERIFY(!f.grid.CommitRow(3));
  QCOMPARE(f.document.table->GetRow(2).Y, 4.0);
}

void TestDataGrid::anEditedRowLosesItsResults() {
  TGridFixture f;
  f.document.SetRows(1, {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}});
  f.grid.FillDataGrid();
  sa::TFormula model;
  QVERIFY(model.Compile("a*Var1+b"));
  model.SetValue("a", 1.0);
  model.SetValue("b", 0.5);
  f.grid.ShowResultColumns(model);
  // With one variable the results start at column 4. Row 4 has x = 4 and y = 5, so the model gives
  // 4.5, the residual is 0.5 and the relative one 0.5 / 5 = 0.1.
  const QStringList kept = GridRow(f.grid, 4).mid(4);
  QCOMPARE(kept, QStringList({"4.5", "0.5", "0.1"}));
  const QStringList empty{"", "", ""};

  // A new observed value: the row's old theoretical value and residuals are gone.
  f.grid.SetCurrentCell(2, 1);
  Type(f.grid, "7");
  PressEnter(f.grid);
  QCOMPARE(f.document.table->GetRow(0).Y, 7.0);
  QCOMPARE(GridRow(f.grid, 1).mid(4), empty);
  // A new X value too, also when a later cell of the row is refused.
  f.grid.SetCurrentCell(1, 2);
  Type(f.grid, "9");
  // The row now has a good new X and a Y that cannot be read. X is stored first, so the refusal of
  // Y comes when the record has already changed.
  SetText(f.grid, 2, 2, QStringLiteral("-"));
  {
    // The recorder has to exist before the cursor leaves the row, for that step commits the row
    // and raises the message.
    TMessageRecorder messages;
    f.grid.SetCurrentCell(1, 3);
    QCOMPARE(messages.Texts("exception").size(), std::size_t{1});
  }
  QCOMPARE(f.document.table->GetRow(1).X[0], 9.0);
  QCOMPARE(GridRow(f.grid, 2).mid(4), empty);
  // A weight does not enter the model's values: the row keeps them.
  f.grid.SetCurrentCell(3, 3);
  Type(f.grid, "2");
  PressEnter(f.grid);
  QCOMPARE(f.document.table->GetRow(2).W, 2.0);
  // Row 3 has x = 3 and y = 4: theoretical value 3.5, residual 0.5, relative residual 0.5 / 4 =
  // 0.125. The new weight 2 appears in none of them.
  QCOMPARE(GridRow(f.grid, 3).mid(4), QStringList({"3.5", "0.5", "0.125"}));
  // Rows nobody edited keep the last run's values.
  QCOMPARE(GridRow(f.grid, 4).mid(4), kept);
}

void TestDataGrid::theNextResultsReachTheEditedRows() {
  TGridFixture f;
  f.document.SetRows(1, {{1, 2, 1}, {2, 3, 1}});
  f.grid.FillDataGrid();
  sa::TFormula model;
  QVERIFY(model.Compile("a*Var1+b"));
  model.SetValue("a", 1.0);
  model.SetValue("b", 0.5);
  f.grid.ShowResultColumns(model);
  f.grid.SetCurrentCell(2, 1);
  Type(f.grid, "7");
  PressEnter(f.grid);
  QCOMPARE(GridRow(f.grid, 1).mid(4), QStringList({"", "", ""}));
  // The second call computes from the table as it is now: x = 1 gives 1.5 as before, but the
  // residual is taken from the new Y, 7 - 1.5 = 5.5. The blank left by the edit must not outlast
  // this call.
  f.grid.ShowResultColumns(model);
  QCOMPARE(GridRow(f.grid, 1).mid(4),
           QStringList({"1.5", "5.5", QString::fromStdString(sa::FloatToText(5.5 / 7))}));
  QCOMPARE(GridRow(f.grid, 2).mid(4), QStringList({"2.5", "0.5", "0.166666667"}));
}

void TestDataGrid::commitReadsBothDecimalPointsAndRefusesOthers_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<double>("stored");
  QTest::newRow("point") << "2.5" << true << 2.5;
  QTest::newRow("comma") << "2,5" << true << 2.5;
  // Such a text cannot be typed because the letter is dropped, but reading accepts it; the test
  // sets the cell directly.
  QTest::newRow("exponent") << "1e-3" << true << 0.001;
  QTest::newRow("blanks around") << " 7 " << true << 7.0;
  // In the refused cases the expected number is 3, the Y the table had before: neither an empty
  // cell nor a lone minus may turn into 0.
  QTest::newRow("empty") << "" << false << 3.0;
  QTest::newRow("lone minus") << "-" << false << 3.0;
  QTest::newRow("both separators") << "1.2,5" << false << 3.0;
}

void TestDataGrid::commitReadsBothDecimalPointsAndRefusesOthers() {
  QFETCH(QString, text);
  QFETCH(bool, accepted);
  QFETCH(double, stored);
  TGridFixture f;
  TMessageRecorder messages;
  f.document.SetRows(1, {{1, 3, 1}, {2, 4, 1}, {3, 5, 1}});
  f.grid.FillDataGrid();
  // An X changed before the bad Y is kept, as far as the row was read.
  SetText(f.grid, 1, 1, QStringLiteral("1.5"));
  SetText(f.grid, 2, 1, text);
  // The returned value is not looked at: the new X is stored in every case, so only the table and
  // the messages tell whether Y was taken.
  f.grid.CommitRow(1);
  QCOMPARE(f.document.table->GetRow(0).X[0], 1.5);
  QCOMPARE(f.document.table->GetRow(0).Y, stored);
  if (accepted) {
    QVERIFY(messages.entries.empty());
    // An accepted text stays in the cell as it was entered, "2,5" with its comma and " 7 " with
    // its blanks; it is not rewritten to the usual number format.
    QCOMPARE(f.grid.Cell(2, 1), text);
  } else {
    QCOMPARE(messages.Texts("exception"),
             std::vector<std::string>(
                 {"'" + text.toStdString() + "' is not a valid floating point value."}));
    // The grid shows what the table holds.
    QCOMPARE(GridRow(f.grid, 1).mid(1, 3), QStringList({"1.5", "3", "1"}));
  }
}

void TestDataGrid::commitKeepsDigitsTheGridDoesNotShow() {
  TGridFixture f;
  // The number has 17 significant digits and the grid shows nine. Storing the shown text would
  // turn it into 0.123456789 just because the cursor passed.
  const double precise = 0.12345678912345678;
  f.document.SetRows(1, {{precise, 2, 1}, {2, 3, 1}, {3, 4, 1}});
  f.grid.FillDataGrid();
  QCOMPARE(f.grid.Cell(1, 1), QStringLiteral("0.123456789"));
  // Walking over the row leaves the stored value as it was.
  f.grid.SetCurrentCell(1, 1);
  f.grid.SetCurrentCell(2, 1);
  f.grid.SetCurrentCell(2, 2);
  // False says that there was nothing to store, here because each cell still shows the text made
  // from the table's value.
  QVERIFY(!f.grid.CommitRow(1));
  QCOMPARE(f.document.table->GetRow(0).X[0], precise);
  QCOMPARE(f.document.modifiedCalls, 0);
}

// The two rows reach the same state in different ways: once the editor is opened and closed
// untouched, once the nine shown digits are typed again.
void TestDataGrid::aTextLeftAsShownIsNoEdit_data() {
  QTest::addColumn<bool>("retype");
  QTest::newRow("editor opened and closed") << false;
  QTest::newRow("the shown digits typed again") << true;
}

void TestDataGrid::aTextLeftAsShownIsNoEdit() {
  QFETCH(bool, retype);
  TGridFixture f;
  const double precise = 0.12345678912345678;
  f.document.SetRows(1, {{precise, 2, 1}, {2, 3, 1}});
  f.grid.FillDataGrid();
  f.grid.SetCurrentCell(1, 1);
  if (retype) {
    Type(f.grid, QStringLiteral("0.123456789"));
  } else {
    QTest::keyClick(&f.grid, Qt::Key_F2);
  }
  // An open editor is required in both cases; otherwise Enter would only move the cursor and the
  // test would prove nothing about texts handed back.
  QVERIFY(Editor(f.grid) != nullptr);
  PressEnter(f.grid);
  QCOMPARE(f.grid.CurrentCell()->row, 2);
  // The editor hands its text back, but the cell still shows the table's value: the digits
  // the display rounds away stay.
  QCOMPARE(f.document.table->GetRow(0).X[0], precise);
  QCOMPARE(f.document.modifiedCalls, 0);
}

void TestDataGrid::aRefillKeepsTheCursorInsideTheNewTable() {
  TGridFixture f;
  f.document.SetRows(1, {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}});
  f.grid.FillDataGrid();
  f.grid.SetCurrentCell(3, 4);
  f.document.SetRows(1, {{6, 6, 1}, {7, 7, 1}, {8, 8, 1}, {9, 9, 1}, {10, 10, 1}});
  f.grid.FillDataGrid();
  // A table of the same size leaves the cursor on column 3, row 4, although every value under it
  // is new.
  QCOMPARE(f.grid.CurrentCell()->col, 3);
  QCOMPARE(f.grid.CurrentCell()->row, 4);
  // A shorter table: the cursor goes to its last row, as far down as it can stay.
  f.document.SetRows(1, {{7, 70, 1}, {8, 80, 1}});
  f.grid.FillDataGrid();
  QCOMPARE(f.grid.CurrentCell()->col, 3);
  QCOMPARE(f.grid.CurrentCell()->row, 2);
  f.document.SetRows(1, {});
  f.grid.FillDataGrid();
  // A table without rows leaves no cell for the cursor to stand on, so there is no current cell.
  QVERIFY(!f.grid.CurrentCell());
  QCOMPARE(f.document.modifiedCalls, 0);
}

void TestDataGrid::aTableReplacedUnderTheGridIsNotReadBeforeTheRefill() {
  TGridFixture f;
  f.document.SetRows(2, {{1, 10, 2, 1}, {2, 20, 3, 1}, {3, 30, 4, 1}, {4, 40, 5, 1}});
  f.grid.FillDataGrid();
  // The cursor is put on the last of four rows, which will lie beyond the single row of the new
  // table.
  f.grid.SetCurrentCell(3, 4);
  // The document drops the shown table for a smaller one of another shape; the grid shows
  // none of either until it is refilled, and draws without reading past the new rows.
  f.document.SetRows(1, {{7, 70, 1}});
  // Grid row 1 exists in the new table too, but its cells stay empty until the refill: the new
  // table has one variable fewer, so columns and values would not match.
  QCOMPARE(GridRow(f.grid, 1).mid(1), QStringList({"", "", "", "", "", "", ""}));
  QCOMPARE(GridRow(f.grid, 4).mid(1), QStringList({"", "", "", "", "", "", ""}));
  // grab() paints the widget at once into a pixmap, so the drawing code really runs while table
  // and grid disagree.
  QVERIFY(!f.grid.grab().isNull());
  f.grid.FillDataGrid();
  QCOMPARE(GridRow(f.grid, 1), QStringList({"1", "7", "70", "1", "", "", ""}));
  QCOMPARE(f.document.modifiedCalls, 0);
}

void TestDataGrid::editsAreCommittedWhenLeavingTheGridOrThePage() {
  TWindowFixture f(*env_);
  TFormData* document = f.Open(sa::test::PlainTextProject());
  QVERIFY(document != nullptr);
  // An opened project comes up on page 1, so the page with the grid has to be brought to the front
  // before the grid can take the focus.
  document->PageControl->setCurrentIndex(0);
  TDataGrid& grid = *document->DataGrid;
  grid.setFocus();
  QVERIFY(grid.hasFocus());

  // Focus to another control: the row is stored.
  grid.SetCurrentCell(2, 1);
  Type(grid, "8");
  QVERIFY(Editor(grid) != nullptr);
  document->Objective->MeSugFunc->setFocus();
  QCOMPARE(document->DataTable()->GetRow(0).Y, 8.0);
  QVERIFY(document->Modified());

  // Leaving the page stores an edit still open in its cell.
  document->PageControl->setCurrentIndex(0);
  grid.setFocus();
  grid.SetCurrentCell(2, 2);
  Type(grid, "9");
  // There is no Enter before the change of page: the editor is still open and its text has to be
  // stored by the change itself.
  document->PageControl->setCurrentIndex(1);
  QCOMPARE(document->DataTable()->GetRow(1).Y, 9.0);

  // A save takes an open edit along.
  document->PageControl->setCurrentIndex(0);
  grid.setFocus();
  grid.SetCurrentCell(2, 3);
  Type(grid, "6");
  // Saving is called with the editor open. The edit must be committed before the file is written,
  // or the file would hold the old value.
  document->MnuSaveDataClick();
  QCOMPARE(document->DataTable()->GetRow(2).Y, 6.0);
  // The file's line is x, Y and W of the third row separated by tabs; 6 is the value that was
  // still being typed, and the weight 2 is untouched.
  QVERIFY(sa::test::ReadTextFile(f.folder + "/fit.txt").contains("3\t6\t2"));
}

void TestDataGrid::editingInTheWindowMarksTheCaption() {
  TWindowFixture f(*env_);
  TFormData* document = f.Open(sa::test::PlainTextProject());
  QVERIFY(document != nullptr);
  document->PageControl->setCurrentIndex(0);
  TDataGrid& grid = *document->DataGrid;
  grid.setFocus();
  QCOMPARE(document->windowTitle(), QStringLiteral("fit.txt"));
  grid.SetCurrentCell(2, 1);
  Type(grid, "3");
  PressEnter(grid);
  QCOMPARE(document->DataTable()->GetRow(0).Y, 3.0);
  // The commit of a changed value puts the star in front of the file name; without a change the
  // caption was the bare name.
  QCOMPARE(document->windowTitle(), QStringLiteral("*fit.txt"));

  // Enter follows the main window's direction.
  QCOMPARE(grid.CurrentCell()->row, 2);
  // The direction is asked for at each Enter, so the menu item works on the document already open:
  // from (2, 2) the cursor now goes to (3, 2), not down.
  f.main->MnuEnterGotoRight->trigger();
  PressEnter(grid);
  QCOMPARE(grid.CurrentCell()->col, 3);
  QCOMPARE(grid.CurrentCell()->row, 2);
}

void TestDataGrid::rowsTypedIntoANewDocumentAreEditsThatUndo() {
  TWindowFixture f(*env_);
  TMessageRecorder messages;
  TFormData* document = f.main->MnuNewClick();
  TDataGrid& grid = *document->DataGrid;
  grid.setFocus();
  grid.SetCurrentCell(1, 1);
  // The weight is typed but not finished, so an editor is still open on return and the caller
  // chooses the key that ends the row. Each Tab is sent to the editor that the typing before it
  // has opened.
  const auto typeRow = [&grid](const char* x, const char* y, const char* w) {
    Type(grid, x);
    QTest::keyClick(Editor(grid), Qt::Key_Tab);
    Type(grid, y);
    QTest::keyClick(Editor(grid), Qt::Key_Tab);
    Type(grid, w);
  };
  // A document without a table gives an empty list, so the same comparison serves before the first
  // row and after it has been undone. Only the first variable is read.
  const auto rows = [document] {
    QList<QList<double>> list;
    if (document->DataTable() == nullptr) return list;
    for (const sa::TDataRec& rec : document->DataTable()->Rows) list << QList<double>{rec.X[0], rec.Y, rec.W};
    return list;
  };
  // 5 Tab 7 Tab 3 Enter: a modified document that can be undone, saved and fitted, still on
  // the page it was typed on.
  typeRow("5", "7", "3");
  PressEnter(grid);
  QCOMPARE(rows(), (QList<QList<double>>{{5, 7, 3}}));
  QCOMPARE(document->windowTitle(), QStringLiteral("*Untitled"));
  QVERIFY(document->MnuUndo->isEnabled());
  document->MnuFileClick();
  QVERIFY(document->MnuSaveData->isEnabled());
  QVERIFY(document->MnuSaveDataAs->isEnabled());
  for (int page : {TFormData::ObjectivePage, TFormData::GraphPage, TFormData::ResultsPage})
    QVERIFY(document->PageControl->isTabEnabled(page));
  // Typing leaves the user on the page; a paste into a new document goes on to page 1 instead, as
  // the paste test checks.
  QCOMPARE(document->PageControl->currentIndex(), TFormData::DataPage);

  // Down on the last row starts a new one; typed into, Down stores it and starts the next.
  grid.SetCurrentCell(3, 1);
  QTest::keyClick(&grid, Qt::Key_Down);
  // Three rows are the titles, the stored row and the empty new one. That last one is only in the
  // grid and not in the table.
  QCOMPARE(grid.RowCount(), 3);
  QCOMPARE(grid.CurrentCell()->row, 2);
  grid.SetCurrentCell(1, 2);
  typeRow("6", "8", "1");
  QTest::keyClick(Editor(grid), Qt::Key_Down);
  QCOMPARE(rows(), (QList<QList<double>>{{5, 7, 3}, {6, 8, 1}}));
  // Titles, two stored rows and again an empty one: Down did the work of Enter and of starting a
  // row in a single key.
  QCOMPARE(grid.RowCount(), 4);
  QCOMPARE(grid.CurrentCell()->row, 3);
  sa::test::SaveScreenshot(f.main.get(), QStringLiteral("typed_rows"));
  // An empty new row is no row: Down there adds nothing.
  QTest::keyClick(&grid, Qt::Key_Down);
  QCOMPARE(grid.RowCount(), 4);
  QCOMPARE(rows().size(), 2);
  // The last step is still the second row: the empty rows shown below the table leave no step of
  // their own to undo.
  QCOMPARE(document->MnuUndo->text(), QStringLiteral("&Undo Add Row 2"));

  // Each row is one step back; the first takes the table away again.
  document->MnuUndo->trigger();
  QCOMPARE(rows(), (QList<QList<double>>{{5, 7, 3}}));
  document->MnuRedo->trigger();
  QCOMPARE(rows().size(), 2);
  QCOMPARE(grid.Cell(2, 2), QStringLiteral("8"));
  document->MnuUndo->trigger();
  document->MnuUndo->trigger();
  // The second undo takes back the row that had created the table, so the document is again
  // without one: no star in the caption and the Objective page disabled.
  QVERIFY(document->DataTable() == nullptr);
  QCOMPARE(document->windowTitle(), QStringLiteral("Untitled"));
  QVERIFY(!document->PageControl->isTabEnabled(TFormData::ObjectivePage));

  // Typed values are not closed away without the question.
  document->MnuRedo->trigger();
  // The answer is laid down before the close is asked for, because the question comes during that
  // call. Cancel has to leave the document open.
  messages.answers = {sa::TAnswer::Cancel};
  document->MnuCloseClick();
  // Deferred deletions run now, so a document closed by mistake would be missing from Documents()
  // below.
  sa::test::ProcessDeletes();
  QCOMPARE(messages.Texts("ask"), std::vector<std::string>{"Save Data File?"});
  QCOMPARE(f.main->Documents().size(), 1);
  QVERIFY(messages.Texts("error").empty());
}

void TestDataGrid::pasteFromTheClipboard_data() {
  // A row count of 0 marks a paste that must be refused; message then holds the kind and the text
  // joined by a colon, and the header columns stay unused.
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("rows");
  QTest::addColumn<QStringList>("header");
  QTest::addColumn<QStringList>("firstRow");
  QTest::addColumn<QString>("message");
  const QStringList oneVar({"i", "Var1", "Yi (obs. values)", "Wi (weighting)",
                            "Yth (theor. values)", "Resid. values", "Rel. resid. values"});
  QTest::newRow("three rows") << "1\t2\r\n3\t4\r\n5\t6\r\n"
                              << 3 << oneVar << QStringList({"1", "1", "2", "1", "", "", ""}) << "";
  // Here the comma separates: "1,5;7" is read as x = 1, Y = 5 and W = 7. The lines with two
  // numbers show that there is one variable, and the third number of the first line is its weight.
  QTest::newRow("separators and an extra weight")
      << "1,5;7\n2 6\n3 5\n"
      << 3 << oneVar << QStringList({"1", "1", "5", "7", "", "", ""}) << "";
  // Three numbers in every line mean two variables and Y, not X, Y and W, so the weight is filled
  // in as 1.
  QTest::newRow("two variables") << "1 2 3\n4 5 6\n7 8 9\n"
                                 << 3
                                 << QStringList({"i", "Var1", "Var2", "Yi (obs. values)",
                                                 "Wi (weighting)", "Yth (theor. values)",
                                                 "Resid. values", "Rel. resid. values"})
                                 << QStringList({"1", "1", "2", "3", "1", "", "", ""}) << "";
  QTest::newRow("exponents") << "1E-6\t2\n2\t3\n3\t4" << 3 << oneVar
                             << QStringList({"1", "1e-06", "2", "1", "", "", ""}) << "";
  // Two lines of bare numbers are too few and refused with an error message; in the semicolon case
  // below, two lines under a header are accepted.
  QTest::newRow("two lines") << "1\t2\n3\t4\n"
                             << 0 << QStringList() << QStringList()
                             << "error:number count in one line must be at least more than 3";
  // A header row names the variables; other separators and decimal commas are detected.
  QTest::newRow("header line") << "x\ty\n1\t2\n3\t4\n5\t6\n"
                               << 3
                               << QStringList({"i", "x", "Yi (obs. values)", "Wi (weighting)",
                                               "Yth (theor. values)", "Resid. values",
                                               "Rel. resid. values"})
                               << QStringList({"1", "1", "2", "1", "", "", ""}) << "";
  QTest::newRow("semicolons and decimal commas")
      << "t;u;v\r\n0,5;1,25;3\r\n1,5;2;4\r\n"
      << 2
      << QStringList({"i", "t", "u", "Yi (obs. values)", "Wi (weighting)", "Yth (theor. values)",
                      "Resid. values", "Rel. resid. values"})
      << QStringList({"1", "0.5", "1.25", "3", "1", "", "", ""}) << "";
  // The empty line spoils the whole paste: none of the good lines around it is kept.
  QTest::newRow("empty line inside")
      << "1\t2\n\n3\t4\n5\t6\n"
      << 0 << QStringList() << QStringList() << "exception:Invalid Data.";
}

void TestDataGrid::pasteFromTheClipboard() {
  QFETCH(QString, text);
  QFETCH(int, rows);
  QFETCH(QStringList, header);
  QFETCH(QStringList, firstRow);
  QFETCH(QString, message);
  TWindowFixture f(*env_);
  TMessageRecorder messages;
  TFormData* document = f.main->MnuNewClick();
  document->Objective->SetModelText(QStringLiteral("a*Var1+b"));
  // The mark is cleared after the text is set, so that finding it set after the paste shows that
  // the paste did it, without changing the text.
  document->Objective->SetModelTextModified(false);
  QGuiApplication::clipboard()->setText(text);
  document->MnuPasteExcel->trigger();
  if (rows == 0) {
    QCOMPARE(
        QString::fromStdString(messages.entries.at(0).kind + ":" + messages.entries.at(0).text),
        message);
    // A refused paste leaves no trace: no table, an unchanged document, still the first page, and
    // the next one disabled.
    QVERIFY(document->DataTable() == nullptr);
    QVERIFY(!document->Changed());
    QCOMPARE(document->PageControl->currentIndex(), 0);
    QVERIFY(!document->PageControl->isTabEnabled(1));
    return;
  }
  QVERIFY(messages.entries.empty());
  QVERIFY(document->DataTable() != nullptr);
  QCOMPARE(document->DataTable()->RowCount, rows);
  QCOMPARE(HeaderRow(*document->DataGrid), header);
  QCOMPARE(GridRow(*document->DataGrid, 1), firstRow);
  QCOMPARE(document->windowTitle(), QStringLiteral("*Untitled"));
  QVERIFY(document->Objective->ModelTextModified());
  QCOMPARE(document->Objective->ModelText(), QStringLiteral("a*Var1+b"));
  QCOMPARE(document->PageControl->currentIndex(), 1);
  QVERIFY(document->PageControl->isTabEnabled(1));
  QVERIFY(document->PageControl->isTabEnabled(2));
  // Pasted numbers bring no loss formula, so the new table has to start with this default.
  QCOMPARE(document->DataTable()->LossFormula, std::string("Obs_Pred"));
}

void TestDataGrid::pasteOnlyOnTheDataPage() {
  TWindowFixture f(*env_);
  TMessageRecorder messages;
  TFormData* document = f.Open(sa::test::PlainTextProject());
  QVERIFY(document != nullptr);
  // The address of the table is kept: it shows that the refused paste did not even replace the
  // table by an equal one.
  const sa::TData* loaded = document->DataTable();
  QGuiApplication::clipboard()->setText(QStringLiteral("1 2\n3 4\n5 6\n7 8\n"));
  QCOMPARE(document->PageControl->currentIndex(), 1);
  // The handler is called directly and not through the menu item, so it has to look at the current
  // page itself.
  document->MnuPasteExcelClick();
  QCOMPARE(document->DataTable(), loaded);
  QVERIFY(!document->Modified());

  // On the "Data" page a paste replaces the loaded table and keeps the file name.
  document->PageControl->setCurrentIndex(0);
  document->MnuPasteExcelClick();
  // The loaded project has three rows and the pasted text four, so the count tells which table is
  // there.
  QCOMPARE(document->DataTable()->RowCount, 4);
  QCOMPARE(document->windowTitle(), QStringLiteral("*fit.txt"));
  QCOMPARE(document->AnnealStart().Alpha, 0.01);
  sa::test::SaveScreenshot(document->window(), QStringLiteral("pasted"));
}

void TestDataGrid::copyAllDataPutsTheGridOnTheClipboard() {
  TWindowFixture f(*env_);
  TFormData* empty = f.main->MnuNewClick();
  empty->CopyAllData->trigger();
  // A new document copies its titles and one row of six empty cells, which is five tabs. The row
  // numbers are left out here too.
  QCOMPARE(QGuiApplication::clipboard()->text(),
           QStringLiteral("Xi (disc. points)\tYi (obs. values)\tWi (weighting)\t"
                          "Yth (theor. values)\tResid. values\tRel. resid. values\n\t\t\t\t\t"));

  TFormData* document = f.Open(sa::test::PlainTextProject());
  QVERIFY(document != nullptr);
  sa::TFormula model;
  QVERIFY(model.Compile("a*x+b"));
  model.SetValue("a", 2.0);
  model.SetValue("b", 0.0);
  document->ShowResultColumns(model);
  // From any page.
  QCOMPARE(document->PageControl->currentIndex(), 1);
  document->CopyAllData->trigger();
  // With a = 2 and b = 0 the second row gives 4, the residual 4.5 - 4 = 0.5 and 0.5 / 4.5 =
  // 0.111111111; in the third, 5.5 - 6 = -0.5 keeps its sign in both columns.
  QCOMPARE(QGuiApplication::clipboard()->text(),
           QStringLiteral("x\tYi (obs. values)\tWi (weighting)\tYth (theor. values)\t"
                          "Resid. values\tRel. resid. values\n"
                          "1\t2\t1\t2\t0\t0\n"
                          "2\t4.5\t1\t4\t0.5\t0.111111111\n"
                          "3\t5.5\t2\t6\t-0.5\t-0.0909090909"));
  document->PageControl->setCurrentIndex(0);
  sa::test::SaveScreenshot(document->window(), QStringLiteral("document"));
}

void TestDataGrid::aFinishedRunFillsTheResultColumns() {
  TWindowFixture f(*env_);
  TMessageRecorder messages;
  f.main->OpenFile(QStringLiteral(SA_SOURCE_DIR "/examples/decay.sa"));
  TFormData* document = f.main->FormData();
  QVERIFY(document != nullptr);
  QVERIFY(document->DataTable() != nullptr);
  const int rows = document->DataTable()->RowCount;
  document->Objective->BuCalcClick();
  // The run goes on after the click returns. The macro keeps handling events while it waits, which
  // lets the run report its end, and fails after 20 seconds.
  QTRY_VERIFY_WITH_TIMEOUT(!document->Objective->Running(), 20000);
  QCOMPARE(messages.Texts("info").size(), std::size_t{1});
  QVERIFY(messages.Texts("error").empty());
  QVERIFY(document->Modified());
  // The grid takes no commits while a run works, so it must be enabled again at the end or later
  // edits would be lost.
  QVERIFY(document->DataGrid->isEnabled());
  // Every row has its theoretical value, and residual = observed - theoretical.
  TDataGrid& grid = *document->DataGrid;
  // The theoretical value is the third column from the right whatever the number of variables; the
  // residual follows it.
  const int e = grid.ColCount() - 3;
  for (int row = 1; row <= rows; ++row) {
    bool ok = false;
    const double yth = grid.Cell(e, row).toDouble(&ok);
    QVERIFY(ok);
    const double residual = grid.Cell(e + 1, row).toDouble(&ok);
    QVERIFY(ok);
    // The cells hold only nine digits: a number near 10 is rounded by up to 5e-8, so the
    // difference cannot be exactly zero and 1e-6 leaves room.
    QVERIFY(std::abs(document->DataTable()->GetRow(row - 1).Y - yth - residual) < 1e-6);
  }
  // The document sits in a frame inside the main window, which is enlarged for the pictures only;
  // nothing is checked after this point.
  if (auto* frame = document->parentWidget()) frame->showMaximized();
  document->PageControl->setCurrentIndex(0);
  sa::test::SaveScreenshot(f.main.get(), QStringLiteral("document_after_run"));
  document->PageControl->setCurrentIndex(2);
  sa::test::SaveScreenshot(f.main.get(), QStringLiteral("document_graph"));
}

// QTEST_MAIN supplies main() with the QApplication that widgets need. The moc file is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestDataGrid)
#include "DataGridTest.moc"
