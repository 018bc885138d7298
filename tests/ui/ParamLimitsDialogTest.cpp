// The limit columns of the parameters dialog: what each row shows, what OK stores and
// marks, the refusals that store nothing, and Enter and Space in the new columns.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QtTest>

#include "MessageRecorder.h"
#include "PageTestHost.h"
#include "engine/settings/RunSettings.h"
#include "ui/FmParam.h"

using sa::TFormParam;
using sa::TParamLimit;
using sa::test::TMessageRecorder;
using sa::test::TPageTestHost;

namespace {

// A one-variable table whose column is x, the model a*x+b*Weight (Weight takes each row's
// weight and has no limits), a = 2 and b = 1 at the start.
struct TFixture {
  // With every weight 1, b*Weight acts as a constant, so the start values reproduce the rows
  // exactly: 2*0+1 = 1, 2*1+1 = 3, 2*2+1 = 5.
  TFixture() {
    host.SetRows({{0, 1}, {1, 3}, {2, 5}});
    // SetRows leaves the column named Var1, while the formula below calls it x.
    host.table->VarNames = {"x"};
    host.model.Compile("a*x+b*Weight");
    host.model.SetValue("a", 2.0);
    host.model.SetValue("b", 1.0);
  }
  TPageTestHost host;
};

// Searches from the top and gives -1 for a name without a row. Most callers pass the result
// straight on, so they rely on the name being in the model.
int RowOf(const sa::TParamGrid* grid, const QString& name) {
  for (int r = 0; r < grid->rowCount(); ++r)
    if (grid->Name(r) == name) return r;
  return -1;
}

// Either flag is enough: a bound cell is typed into, a Fixed cell is ticked. A cell that was never
// created counts as taking no input.
bool TakesInput(const QTableWidgetItem* cell) {
  return cell != nullptr && (cell->flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
}

}  // namespace

// Each test builds its own fixture and dialog, so no limits carry over between tests. OK is
// pressed by calling BuOkClick directly, without exec(), and result() then tells whether the
// dialog accepted.
class TestParamLimitsDialog : public QObject {
  Q_OBJECT
 private slots:
  void init() { sa::test::FailOnQtWarnings(); }

  void parameterRowsShowTheirLimitsAndOtherRowsNone() {
    TFixture f;
    // The entry is spelled "A" but the model's parameter is "a": the checks on row a below hold
    // only if limits are matched without regard to case.
    f.host.table->ParamLimits = {{"A", true, 0.0, std::nullopt}, {"b", false, std::nullopt, 0.125}};
    f.host.model.SetValue("b", 0.125);  // on its bound, where a run may have stopped it
    TFormParam dialog(f.host, f.host.model, sa::MethodHookeJeeves, sa::LossSquares);
    sa::TParamGrid* grid = dialog.StrGrid;
    QCOMPARE(grid->columnCount(), int(TFormParam::ColumnCount));
    QStringList titles;
    for (int c = 1; c < grid->columnCount(); ++c) titles << grid->horizontalHeaderItem(c)->text();
    QCOMPARE(titles, (QStringList{"Value", "Fixed", "Lower", "Upper"}));

    const int a = RowOf(grid, "a");
    const int b = RowOf(grid, "b");
    QVERIFY(dialog.IsFixedChecked(a));
    QCOMPARE(dialog.BoundText(a, TFormParam::LowerColumn), QStringLiteral("0"));
    QCOMPARE(dialog.BoundText(a, TFormParam::UpperColumn), QString());
    QVERIFY(!dialog.IsFixedChecked(b));
    QCOMPARE(dialog.BoundText(b, TFormParam::UpperColumn), QStringLiteral("0.125"));
    // Bold marks a value lying on its bound: b is 0.125 with the upper bound 0.125, while a is 2,
    // away from its lower bound 0.
    QVERIFY(grid->item(b, TFormParam::UpperColumn)->font().bold());
    QVERIFY2(!grid->item(a, TFormParam::LowerColumn)->font().bold(), "a is fixed, not on it");
    // Weight and the method parameters take no limits.
    for (const QString& name : {QStringLiteral("Weight"), QStringLiteral("[Epsilon]"),
                                QStringLiteral("[Delta]"), QStringLiteral("[Gamma]")}) {
      const int row = RowOf(grid, name);
      // Checked first because item() gives null for row -1, which TakesInput reports as no input,
      // so a missing row would pass the loop below.
      QVERIFY2(row >= 0, qPrintable(name));
      for (int c = TFormParam::FixedColumn; c < TFormParam::ColumnCount; ++c)
        QVERIFY2(!TakesInput(grid->item(row, c)), qPrintable(name));
    }
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    sa::test::SaveScreenshot(&dialog, QStringLiteral("dialog_parameters_limits"));
  }

  void okStoresTheLimitsAndMarksOnlyAChange() {
    TMessageRecorder messages;
    TFixture f;
    f.host.table->ParamLimits = {{"gone", true, std::nullopt, std::nullopt},
                                 {"a", false, 1.0, 3.0}};
    {
      // Unchanged: the exact bounds stay, although they are shown to 15 digits.
      f.host.table->ParamLimits[1].Lower = 0.1234567890123456789;
      TFormParam dialog(f.host, f.host.model, sa::MethodGradient, sa::LossSquares);
      dialog.BuOkClick();
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      // At 15 digits the cell reads 0.123456789012346, which is a different double. Equality here
      // therefore shows that OK did not read the bound back from the text of an untouched cell.
      QCOMPARE(*f.host.table->ParamLimits[1].Lower, 0.1234567890123456789);
      QVERIFY(!f.host.modified);
    }
    TFormParam dialog(f.host, f.host.model, sa::MethodGradient, sa::LossSquares);
    const int a = RowOf(dialog.StrGrid, "a");
    const int b = RowOf(dialog.StrGrid, "b");
    dialog.SetBoundText(a, TFormParam::LowerColumn, QString());  // no lower bound any more
    dialog.SetBoundText(a, TFormParam::UpperColumn, QStringLiteral("2.5"));
    dialog.SetFixedChecked(b, true);
    // The spaces around the number are deliberate: the stored bound must still be -1.
    dialog.SetBoundText(b, TFormParam::LowerColumn, QStringLiteral(" -1 "));
    dialog.BuOkClick();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(messages.entries.empty());
    QVERIFY(f.host.modified);
    // A limit of a name the model no longer has is kept; an entry emptied would go.
    const std::vector<TParamLimit> expected = {{"gone", true, std::nullopt, std::nullopt},
                                               {"a", false, std::nullopt, 2.5},
                                               {"b", true, -1.0, std::nullopt}};
    // The order counts too: entries already there keep their places, and the new one for b is
    // appended.
    QVERIFY(f.host.table->ParamLimits == expected);

    TFormParam again(f.host, f.host.model, sa::MethodGradient, sa::LossSquares);
    // The row number from the earlier dialog still fits, as the model and method are the same. The
    // upper bound was all that a had left, so its entry goes and b moves from index 2 to 1.
    again.SetBoundText(a, TFormParam::UpperColumn, QString());
    again.BuOkClick();
    QCOMPARE(f.host.table->ParamLimits.size(), std::size_t{2});
    QCOMPARE(f.host.table->ParamLimits[1].Name, std::string("b"));
  }

  // An empty bound text means no bound on that side. The kind column names the sort of recorded
  // message expected: a failed check gives "error", text that cannot be read as a number gives
  // "exception".
  void refusedLimitsStoreNothing_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    // Equal bounds are refused as well, since the interval must have some width. The start value 2
    // also lies below 3, yet only the interval is reported.
    QTest::newRow("lower not below upper") << "2"
                                           << "3"
                                           << "3"
                                           << "error"
                                           << "The lower bound of a must be < its upper bound";
    QTest::newRow("start above the upper bound") << "7"
                                                 << ""
                                                 << "3"
                                                 << "error"
                                                 << "a must be <=3";
    QTest::newRow("start below a two-sided interval") << "-1"
                                                      << "0"
                                                      << "3"
                                                      << "error"
                                                      << "a must be >=0 and <=3";
    QTest::newRow("bound that is no number") << "2"
                                             << "-"
                                             << ""
                                             << "exception"
                                             << "'-' is not a valid floating point value.";
  }

  void refusedLimitsStoreNothing() {
    QFETCH(QString, start);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    TMessageRecorder messages;
    TFixture f;
    TFormParam dialog(f.host, f.host.model, sa::MethodHookeJeeves, sa::LossSquares);
    const int a = RowOf(dialog.StrGrid, "a");
    dialog.StrGrid->SetValueText(a, start);
    dialog.SetBoundText(a, TFormParam::LowerColumn, lower);
    dialog.SetBoundText(a, TFormParam::UpperColumn, upper);
    // These two edits are valid by themselves. They are made so that the checks below show one bad
    // limit holding back the whole dialog, not just the row of a.
    dialog.SetFixedChecked(RowOf(dialog.StrGrid, "b"), true);
    dialog.StrGrid->SetValueText(RowOf(dialog.StrGrid, "[Delta]"), QStringLiteral("0.25"));
    dialog.BuOkClick();
    QCOMPARE(messages.Texts(kind.toStdString()), std::vector<std::string>{message.toStdString()});
    // One message in total, of whatever kind, so a refusal is not reported twice.
    QCOMPARE(messages.entries.size(), std::size_t{1});
    QVERIFY(dialog.result() != QDialog::Accepted);
    QVERIFY(f.host.table->ParamLimits.empty());
    // The rows starting at 7 and -1 give this check its force, because there the typed value
    // differs from the stored 2.
    QCOMPARE(f.host.model.FindSymbol("a")->Value, 2.0);
    QCOMPARE(f.host.table->Delta, 0.5);
    QVERIFY(!f.host.modified);
  }

  void enterGoesDownABoundColumnAndSpaceTogglesFixed() {
    TFixture f;
    // Weight now stands between a and b, so that going down from a has a row to step over.
    f.host.model.Compile("a*x+Weight*b+c");
    TFormParam dialog(f.host, f.host.model, sa::MethodStandardAnnealing, sa::LossSquares);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The keys below go to the application's focus widget, which exists only while one of its
    // windows is active.
    dialog.activateWindow();
    sa::TParamGrid* grid = dialog.StrGrid;
    grid->setFocus();
    grid->setCurrentCell(RowOf(grid, "a"), TFormParam::LowerColumn);
    // Typing opens the editor, which then takes the keys; the letter is dropped.
    for (const QChar c : QStringLiteral("-1x"))
      QTest::keyClicks(QApplication::focusWidget(), QString(c));
    // The focus widget is asked for again because it is now the cell's editor, not the grid.
    // Return stores the text and moves down; the x typed last has left no trace in it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(dialog.BoundText(RowOf(grid, "a"), TFormParam::LowerColumn), QStringLiteral("-1"));
    // Weight's row takes no limits: Enter steps over it.
    QCOMPARE(grid->currentRow(), RowOf(grid, "b"));
    QCOMPARE(grid->currentColumn(), int(TFormParam::LowerColumn));
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(grid->currentRow(), RowOf(grid, "c"));
    QTest::keyClick(grid, Qt::Key_Return);
    // The row of c is the last one that takes a lower bound, so Enter there hands the focus on
    // instead of staying in the grid.
    QVERIFY(!grid->hasFocus());

    // The last Enter took the focus away, so it is given back before the Space key is tried.
    grid->setFocus();
    grid->setCurrentCell(RowOf(grid, "c"), TFormParam::FixedColumn);
    QTest::keyClick(grid, Qt::Key_Space);
    QVERIFY(dialog.IsFixedChecked(RowOf(grid, "c")));
  }
};

QTEST_MAIN(TestParamLimitsDialog)
#include "ParamLimitsDialogTest.moc"
