// The method parameters, annealing start-values, initial-temperature and user loss formula
// dialogs: their rows and fields, their checks in order, what OK stores and marks, and the
// key rules of the parameter grids.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "MessageRecorder.h"
#include "PageTestHost.h"
#include "engine/settings/RunSettings.h"
#include "ui/FmInitSimAnnealingVars.h"
#include "ui/FmParam.h"
#include "ui/StartTemperaturesDialog.h"
#include "ui/FormUserLossFunc.h"

using sa::test::TMessageRecorder;
using sa::test::TPageTestHost;

namespace {

// A host whose one-variable table names its column x.
struct TFixture {
  // The name x is what keeps the models' variable out of the parameter rows: a*x+b compiled
  // against this table lists a and b and no x. Tests that write another variable name into a model
  // need the table changed with it.
  TFixture() {
    host.SetRows({{0, 1}, {1, 3}, {2, 5}});
    host.table->VarNames = {"x"};
  }
  TPageTestHost host;
};

// Returns the names in grid order, so comparing the result with a list checks the number of rows
// and their sequence as well as the names.
QStringList RowNames(const sa::TParamGrid* grid) {
  QStringList names;
  for (int r = 0; r < grid->rowCount(); ++r) names << grid->Name(r);
  return names;
}

// Finds the first row whose name matches exactly, brackets included: a model parameter is looked
// up as "a", a setting as "[Delta]". An absent name gives -1, so a caller must check the result or
// know that the method and loss it chose produce that row.
int RowOf(const sa::TParamGrid* grid, const QString& name) {
  for (int r = 0; r < grid->rowCount(); ++r)
    if (grid->Name(r) == name) return r;
  return -1;
}

}  // namespace

// QtTest runs the private slots in the order they are declared. A slot whose name ends in _data
// supplies the table for the slot of the same name without the suffix, which then runs once per
// table row.
class TestDialogs : public QObject {
  Q_OBJECT
 private slots:
  // QtTest calls this before each test function and before each data row, so a Qt warning printed
  // during a run counts against that run.
  void init() { sa::test::FailOnQtWarnings(); }
  void parameterRowsFollowTheModelAndTheChoices_data();
  void parameterRowsFollowTheModelAndTheChoices();
  void parameterChecksRunFromTheBottomRow_data();
  void parameterChecksRunFromTheBottomRow();
  void parameterOkStoresValuesAndMarksOnlyChanges();
  void parameterCellThatIsNoNumberStoresNothing();
  void dialogWithoutNamesIsNotOpened();
  void gridEnterMovesDownTheValuesThenLeaves();
  void gridTakesOnlyNumberKeys();
  void gridEnterInAnEditorCommitsOnceAndMovesOn();

  void startValuesShowCForAdaptiveAnnealingOnly();
  void startValueChecksInOrder_data();
  void startValueChecksInOrder();
  void startValuesOkStoresAndMarksOnlyChanges();
  void ti0ButtonOpensTemperaturesOnlyWhenThereAreAny();
  void typedNumbersFollowTheUserLocale();

  void temperaturesListOneRowPerParameter();
  void temperatureChecksAndStorage();

  void lossFormulaDialogAcceptsAndMarksChanges_data();
  void lossFormulaDialogAcceptsAndMarksChanges();
  void lossFormulaDialogRefusals_data();
  void lossFormulaDialogRefusals();
  void lossFormulaCancelLeavesTheTextAlone();
};

// The expected rows are the names from the model first, then the bracketed settings. The loss and
// the method each contribute settings: loss 5 with method 0 gives [Sigma] and [Etta], while loss 0
// with method 3 gives [Epsilon], [Delta] and [Gamma].
void TestDialogs::parameterRowsFollowTheModelAndTheChoices_data() {
  QTest::addColumn<QString>("model");
  QTest::addColumn<int>("loss");
  QTest::addColumn<int>("method");
  QTest::addColumn<QStringList>("rows");
  QTest::newRow("Hooke and Jeeves")
      << "a*x+b" << 0 << 3 << QStringList{"a", "b", "[Epsilon]", "[Delta]", "[Gamma]"};
  QTest::newRow("normalization, annealing")
      << "a*x+b" << 5 << 0 << QStringList{"a", "b", "[Sigma]", "[Etta]"};
  // The capital X still matches the table's x, so it gets no row. [Sigma] comes from the loss and
  // stands before the method's own [Epsilon] and [H].
  QTest::newRow("likelihood, gradient")
      << "a*X+b" << 4 << 2 << QStringList{"a", "b", "[Sigma]", "[Epsilon]", "[H]"};
  QTest::newRow("weight listed like a parameter")
      << "a*x+Weight" << 0 << 4 << QStringList{"a", "Weight", "[Epsilon]", "[H]"};
  // Neither the model nor loss 0 with method 0 contributes a name, so the grid is built with no
  // rows at all.
  QTest::newRow("only variables") << "2*x" << 0 << 0 << QStringList{};
  QTest::newRow("Levenberg-Marquardt")
      << "a*x+b" << 0 << 5 << QStringList{"a", "b", "[MaxIterations]"};
  QTest::newRow("Nelder-Mead, absolute deviations")
      << "a*x+b" << 1 << 7 << QStringList{"a", "b", "[Epsilon]", "[MaxIterations]"};
  // [Scale] also comes from the loss, but unlike [Sigma] it stands after the method's settings.
  // Since the checks run from the bottom row, this position also decides which of several bad
  // cells is reported.
  QTest::newRow("Huber, Hooke and Jeeves")
      << "a*x+b" << 7 << 3 << QStringList{"a", "b", "[Epsilon]", "[Delta]", "[Gamma]", "[Scale]"};
  QTest::newRow("arctan, Levenberg-Marquardt")
      << "a*x+b" << 10 << 5 << QStringList{"a", "b", "[MaxIterations]", "[Scale]"};
}

// Builds the dialog without showing it; the rows exist as soon as the constructor returns. The
// model must be compiled first, because its names become the upper rows.
void TestDialogs::parameterRowsFollowTheModelAndTheChoices() {
  QFETCH(QString, model);
  QFETCH(int, loss);
  QFETCH(int, method);
  QFETCH(QStringList, rows);
  TFixture f;
  QVERIFY(f.host.model.Compile(model.toStdString()));
  sa::TFormParam dialog(f.host, f.host.model, method, loss);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Pararmeters"));
  QCOMPARE(RowNames(dialog.StrGrid), rows);
  // The loss condition keeps a data row with the same method and a robust loss from writing over
  // this picture.
  if (method == sa::MethodLevenbergMarquardt && !sa::IsRobustLoss(loss))
    sa::test::SaveScreenshot(&dialog, QStringLiteral("dialog_parameters_lm"));
  if (sa::IsRobustLoss(loss) && method == sa::MethodHookeJeeves) {
    // Built anew under each palette, as the window is: the grid's name cells take its colours.
    const QPalette light = QApplication::palette();
    for (const auto& [name, palette] :
         {std::pair{"light", light}, std::pair{"dark", sa::test::DarkPalette()}}) {
      // The palette has to be in place before the dialog is constructed, which is why the window
      // is made inside the loop and not reused.
      QApplication::setPalette(palette);
      sa::TFormParam shown(f.host, f.host.model, method, loss);
      sa::test::SaveScreenshot(&shown, QStringLiteral("dialog_parameters_robust_%1").arg(name));
    }
    // The application palette is shared by the whole test program, so leaving the dark one set
    // would change the look of the later screenshots.
    QApplication::setPalette(light);
  }
}

// Where two cells are bad, the expected message names the lower row. With method 3 the grid ends
// in [Delta], [Gamma], so Gamma is reported although Delta is 0 as well. The numbers also pin the
// edges of each range, such as H, where 0.001 passes and 0.0011 is refused.
void TestDialogs::parameterChecksRunFromTheBottomRow_data() {
  QTest::addColumn<QString>("cells");  // name=value pairs set before OK
  QTest::addColumn<int>("loss");
  QTest::addColumn<int>("method");
  QTest::addColumn<QString>("message");  // empty: accepted
  QTest::newRow("gamma checked before delta")
      << "[Gamma]=1,[Delta]=0" << 0 << 3 << "Gamma must be >0 and <1";
  QTest::newRow("delta zero") << "[Delta]=0" << 0 << 3 << "Delta must can not be =0";
  QTest::newRow("gamma zero") << "[Gamma]=0" << 0 << 3 << "Gamma must be >0 and <1";
  QTest::newRow("H at its bound") << "[H]=0.001" << 0 << 2 << "";
  QTest::newRow("H above its bound") << "[H]=0.0011" << 0 << 2 << "H must be <=1E-3";
  QTest::newRow("epsilon above its bound")
      << "[Epsilon]=0.002" << 0 << 4 << "Epsilon must be <=1E-3";
  // With method 2 the settings are [Epsilon] and then [H]. Both exceed 0.001 here, and H is named
  // because it is the lower one.
  QTest::newRow("H checked before epsilon")
      << "[Epsilon]=0.002,[H]=0.002" << 0 << 2 << "H must be <=1E-3";
  // Zero is allowed for Etta, Sigma and Scale and only a negative value is refused, whereas Gamma
  // and Delta refuse zero.
  QTest::newRow("etta zero") << "[Etta]=0" << 5 << 0 << "";
  QTest::newRow("etta negative") << "[Etta]=-1" << 5 << 0 << "Etta must be >=0";
  QTest::newRow("sigma zero") << "[Sigma]=0" << 4 << 0 << "";
  QTest::newRow("sigma negative") << "[Sigma]=-0.5" << 4 << 0 << "Sigma must be >=0";
  QTest::newRow("iteration limit") << "[MaxIterations]=250" << 0 << 5 << "";
  // 2.5 is a readable number, so it is refused by the range check and its message, not by the
  // conversion that reports text which is no number.
  QTest::newRow("iteration limit not whole")
      << "[MaxIterations]=2.5" << 0 << 5
      << "MaxIterations must be a whole number from 1 to 2147483646";
  QTest::newRow("etta checked before sigma")
      << "[Sigma]=-1,[Etta]=-1" << 5 << 0 << "Etta must be >=0";
  QTest::newRow("scale zero: formed by the run") << "[Scale]=0" << 9 << 3 << "";
  QTest::newRow("scale negative") << "[Scale]=-0.1" << 9 << 3 << "Scale must be >=0";
}

// Puts a valid 7 into the top row next to the cells under test. On refusal a must still be 0,
// which shows that all checks finish before the first value is stored.
void TestDialogs::parameterChecksRunFromTheBottomRow() {
  QFETCH(QString, cells);
  QFETCH(int, loss);
  QFETCH(int, method);
  QFETCH(QString, message);
  TMessageRecorder messages;
  TFixture f;
  f.host.model.Compile("a*x+b");
  // This is a copy of the table, not a reference to it; with a reference the comparisons at the
  // end would compare the table with itself and could not fail.
  const sa::TData before = *f.host.table;
  sa::TFormParam dialog(f.host, f.host.model, method, loss);
  dialog.StrGrid->SetValueText(RowOf(dialog.StrGrid, "a"), QStringLiteral("7"));
  // Splits at commas and then at the equals sign: "[Gamma]=1,[Delta]=0" becomes [Gamma] with 1 and
  // [Delta] with 0. A value in the data table can therefore contain neither character.
  for (const QString& cell : cells.split(',')) {
    const QStringList pair = cell.split('=');
    const int row = RowOf(dialog.StrGrid, pair[0]);
    // Stops the test when a data row names a setting that its method and loss do not show;
    // otherwise -1 would be passed on as a row number.
    QVERIFY(row >= 0);
    dialog.StrGrid->SetValueText(row, pair[1]);
  }
  dialog.BuOkClick();
  if (message.isEmpty()) {
    QVERIFY(messages.entries.empty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(f.host.model.FindSymbol("a")->Value, 7.0);
    return;
  }
  // Comparing the whole list demands exactly one error, so a second bad cell must not add its own
  // message.
  QCOMPARE(messages.Texts("error"), std::vector<std::string>{message.toStdString()});
  // A new QDialog already has the result Rejected, so this shows that OK did not accept, not that
  // the dialog was closed.
  QVERIFY(dialog.result() != QDialog::Accepted);
  // Nothing is stored: not the parameter, not a setting.
  QCOMPARE(f.host.model.FindSymbol("a")->Value, 0.0);
  QCOMPARE(f.host.table->Sigma, before.Sigma);
  QCOMPARE(f.host.table->Etta, before.Etta);
  QCOMPARE(f.host.table->Delta, before.Delta);
  QCOMPARE(f.host.table->Gamma, before.Gamma);
  QCOMPARE(f.host.table->Scale, before.Scale);
  QVERIFY(!f.host.modified);
}

// Presses OK in two dialogs over the same host, first without a change and then with two edited
// cells. The unchanged pass has to come first, because the host's modified mark is not reset in
// between.
void TestDialogs::parameterOkStoresValuesAndMarksOnlyChanges() {
  TMessageRecorder messages;
  TFixture f;
  f.host.model.Compile("a*x+b");
  f.host.model.SetValue("a", 1.23456789);
  f.host.table->Gamma = 0.123456789012345678;
  {
    // OK without changes keeps every value exactly, although the grid shows them rounded.
    sa::TFormParam dialog(f.host, f.host.model, sa::MethodHookeJeeves, sa::LossSquares);
    // The cell shows six significant digits. If OK read this text back, a would become 1.23457 and
    // the document would be marked, so an untouched cell must leave its stored value alone.
    QCOMPARE(dialog.StrGrid->ValueText(0), QStringLiteral("1.23457"));
    dialog.BuOkClick();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(f.host.model.FindSymbol("a")->Value, 1.23456789);
    QCOMPARE(f.host.table->Gamma, 0.123456789012345678);
    QVERIFY(!f.host.modified);
  }
  sa::TFormParam dialog(f.host, f.host.model, sa::MethodHookeJeeves, sa::LossSquares);
  dialog.StrGrid->SetValueText(RowOf(dialog.StrGrid, "b"), QStringLiteral("-2.5"));
  dialog.StrGrid->SetValueText(RowOf(dialog.StrGrid, "[Delta]"), QStringLiteral("0.25"));
  dialog.BuOkClick();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(f.host.model.FindSymbol("b")->Value, -2.5);
  // The rule holds cell by cell: editing b and [Delta] must not cause the rounded text of a to be
  // stored.
  QCOMPARE(f.host.model.FindSymbol("a")->Value, 1.23456789);
  QCOMPARE(f.host.table->Delta, 0.25);
  QVERIFY(f.host.modified);
  QVERIFY(messages.entries.empty());
}

// A lone minus sign can really be left in a cell, since the grid accepts it as the first key of a
// negative number. Valid values stand both above and below it, so storing in either direction
// before all cells are converted would be noticed.
void TestDialogs::parameterCellThatIsNoNumberStoresNothing() {
  TMessageRecorder messages;
  TFixture f;
  f.host.model.Compile("a*x+b");
  sa::TFormParam dialog(f.host, f.host.model, sa::MethodHookeJeeves, sa::LossSquares);
  dialog.StrGrid->SetValueText(0, QStringLiteral("5"));  // valid, above the bad cell
  dialog.StrGrid->SetValueText(1, QStringLiteral("-"));
  dialog.StrGrid->SetValueText(RowOf(dialog.StrGrid, "[Gamma]"), QStringLiteral("0.25"));
  dialog.BuOkClick();
  // Text that cannot be converted arrives as an exception message, while a number outside its
  // range arrives as an error.
  QCOMPARE(messages.Texts("exception"),
           std::vector<std::string>{"'-' is not a valid floating point value."});
  // The total count rules out a further message of another kind, which the comparison above would
  // not see.
  QCOMPARE(messages.entries.size(), std::size_t{1});
  QVERIFY(dialog.result() != QDialog::Accepted);
  QCOMPARE(f.host.model.FindSymbol("a")->Value, 0.0);
  // 0.5 is the value the table started with; the valid 0.25 typed below the bad cell must not have
  // reached it.
  QCOMPARE(f.host.table->Gamma, 0.5);
  QVERIFY(!f.host.modified);
}

void TestDialogs::dialogWithoutNamesIsNotOpened() {
  TFixture f;
  f.host.model.Compile("a*(");  // a failed compile leaves no names
  bool opened = false;
  // The handler is set up beforehand because a modal dialog would block the call below. Rejecting
  // it lets the test go on and fail at the check of opened instead of hanging.
  const auto answer = sa::test::AnswerNextModal([&opened](QWidget* modal) {
    opened = true;
    static_cast<QDialog*>(modal)->reject();
  });
  // A dialog shown with exec() would have been answered before the call returns.
  sa::EditMethodParameters(f.host, f.host.model, sa::MethodHookeJeeves, sa::LossSquares);
  QVERIFY(!opened);
  // Covers a dialog that was opened without blocking: it would still be the active modal window
  // after the call has returned.
  QVERIFY(QApplication::activeModalWidget() == nullptr);
}

// This method and loss add no settings, so the grid has just the rows a and b. The first Enter
// goes from row 0 to row 1, and the second one already starts from the last cell.
void TestDialogs::gridEnterMovesDownTheValuesThenLeaves() {
  TFixture f;
  f.host.model.Compile("a*x+b");
  sa::TFormParam dialog(f.host, f.host.model, sa::MethodStandardAnnealing, sa::LossSquares);
  dialog.show();
  // Keyboard focus needs a window that is on screen and active, so showing, waiting and activating
  // come before setFocus.
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  dialog.activateWindow();
  dialog.StrGrid->setFocus();
  QCOMPARE(dialog.StrGrid->currentRow(), 0);
  QCOMPARE(dialog.StrGrid->currentColumn(), 1);
  QTest::keyClick(dialog.StrGrid, Qt::Key_Return);
  QCOMPARE(dialog.StrGrid->currentRow(), 1);
  QCOMPARE(dialog.StrGrid->currentColumn(), 1);
  QVERIFY(dialog.StrGrid->hasFocus());
  // From the last cell Enter goes on to the next control; the dialog stays open.
  QTest::keyClick(dialog.StrGrid, Qt::Key_Return);
  QVERIFY(!dialog.StrGrid->hasFocus());
  QVERIFY(dialog.isVisible());
}

// Sends the keys one at a time to whichever widget has the focus at that moment: the first reaches
// the grid and opens an editor, the following ones reach that editor.
void TestDialogs::gridTakesOnlyNumberKeys() {
  TFixture f;
  f.host.model.Compile("a*x+b");
  sa::TFormParam dialog(f.host, f.host.model, sa::MethodHookeJeeves, sa::LossSquares);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  dialog.activateWindow();
  dialog.StrGrid->setFocus();
  dialog.StrGrid->setCurrentCell(0, 1);
  // Typing starts editing; the letter, the second separator and the exponent are dropped.
  for (const QChar c : QStringLiteral("-1a.5,e2"))
    QTest::keyClicks(QApplication::focusWidget(), QString(c));
  // The focus is in the editor by now, so Enter goes there and has to commit the text before it
  // can be read from the cell.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  // Of "-1a.5,e2" the minus, 1, point, 5 and 2 remain. The a and the e are letters, and the comma
  // would be a second separator after the point.
  QCOMPARE(dialog.StrGrid->ValueText(0), QStringLiteral("-1.52"));
  QCOMPARE(dialog.StrGrid->currentRow(), 1);
  sa::test::SaveScreenshot(&dialog, QStringLiteral("dialog_parameters"));
}

// Method and model give five rows, so three Enters stay inside the grid and end on row 3. The
// digits 7, 8 and 9 differ from row to row, so a value committed to the wrong row shows up.
void TestDialogs::gridEnterInAnEditorCommitsOnceAndMovesOn() {
  TFixture f;
  f.host.model.Compile("a*x+b");
  sa::TFormParam dialog(f.host, f.host.model, sa::MethodHookeJeeves, sa::LossSquares);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  dialog.activateWindow();
  dialog.StrGrid->setFocus();
  // Each Enter closes its editor once; a second, late commit of an editor that is gone
  // prints a warning, which fails the test (FailOnQtWarnings).
  for (int row = 0; row < 3; ++row) {
    QCOMPARE(dialog.StrGrid->currentRow(), row);
    // The key goes to the grid itself, which relies on the previous Enter having closed its editor
    // and moved the current cell down.
    QTest::keyClicks(dialog.StrGrid, QString::number(row + 7));
    QWidget* editor = QApplication::focusWidget();
    // Without an open editor the Enter below would merely move the grid's current cell, and the
    // commit would not be tested.
    QVERIFY(qobject_cast<QLineEdit*>(editor) != nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    // Runs the event loop briefly, so that a commit or a deletion queued by the Enter happens
    // within this round and its warning is caught here.
    QTest::qWait(20);
    QCOMPARE(dialog.StrGrid->ValueText(row), QString::number(row + 7));
  }
  QCOMPARE(dialog.StrGrid->currentRow(), 3);
}

// The second constructor argument selects the form: 0 hides C and the temperature button, 1 shows
// them.
void TestDialogs::startValuesShowCForAdaptiveAnnealingOnly() {
  TFixture f;
  sa::TFormInitSimAnnealingVars standard(f.host, 0, f.host.annealStart);
  QCOMPARE(standard.windowTitle(), QStringLiteral("Simulated Annealing Parameters"));
  // isHidden() tells whether the widget itself was hidden. isVisible() would be of no use here,
  // since it is false for all widgets of a dialog that has not been shown.
  QVERIFY(standard.EdC->isHidden());
  QVERIFY(standard.LaC->isHidden());
  QVERIFY(standard.BuTi0->isHidden());
  QCOMPARE(standard.EdAlpha->text(), QStringLiteral("100"));
  QCOMPARE(standard.EdBeta->text(), QStringLiteral("0.5"));
  QCOMPARE(standard.EdR->text(), QStringLiteral("0.1"));
  // C is neither read nor stored when it is not shown.
  standard.EdC->setText(QStringLiteral("7"));
  standard.BuOkClick();
  QCOMPARE(standard.result(), int(QDialog::Accepted));
  // The 7 put into the hidden field is outside the range for C, yet OK accepted and the old 0.5
  // stayed, so the field was neither checked nor stored.
  QCOMPARE(f.host.annealStart.C, 0.5);

  sa::TFormInitSimAnnealingVars adaptive(f.host, 1, f.host.annealStart);
  QVERIFY(!adaptive.EdC->isHidden());
  QVERIFY(!adaptive.LaC->isHidden());
  QVERIFY(!adaptive.BuTi0->isHidden());
  QCOMPARE(adaptive.EdC->text(), QStringLiteral("0.5"));
  adaptive.show();
  QVERIFY(QTest::qWaitForWindowExposed(&adaptive));
  sa::test::SaveScreenshot(&adaptive, QStringLiteral("dialog_annealing_start"));
}

// The checks run in the order Alpha, Beta, R, C and stop at the first failure. Unlike the grids,
// these fields report empty or unreadable text with the same message as a number out of range.
void TestDialogs::startValueChecksInOrder_data() {
  QTest::addColumn<QString>("alpha");
  QTest::addColumn<QString>("beta");
  QTest::addColumn<QString>("r");
  QTest::addColumn<QString>("c");
  QTest::addColumn<QString>("message");
  QTest::newRow("alpha empty") << ""
                               << "0.5"
                               << "0.1"
                               << "0.5"
                               << "Alpha must > 0";
  // Beta is 1 and therefore bad too, but only the message for Alpha may appear.
  QTest::newRow("alpha zero, beta bad too") << "0"
                                            << "1"
                                            << "0.1"
                                            << "0.5"
                                            << "Alpha must > 0";
  QTest::newRow("beta 1") << "100"
                          << "1"
                          << "0.1"
                          << "0.5"
                          << "0 < Beta < 1";
  QTest::newRow("beta no number") << "100"
                                  << "x"
                                  << "0.1"
                                  << "0.5"
                                  << "0 < Beta < 1";
  QTest::newRow("R zero") << "100"
                          << "0.5"
                          << "0"
                          << "0.5"
                          << "R must > 0";
  // Both ends of the range for C are excluded: this row tests 1 and the next one 0.
  QTest::newRow("C 1") << "100"
                       << "0.5"
                       << "0.1"
                       << "1"
                       << "0< C must <1";
  QTest::newRow("C zero") << "100"
                          << "0.5"
                          << "0.1"
                          << "0"
                          << "0< C must <1";
  QTest::newRow("all valid") << "50"
                             << "0.9"
                             << "2"
                             << "0.25"
                             << "";
}

// Uses the adaptive form, because the rows for C have an effect only where C is shown.
void TestDialogs::startValueChecksInOrder() {
  QFETCH(QString, alpha);
  QFETCH(QString, beta);
  QFETCH(QString, r);
  QFETCH(QString, c);
  QFETCH(QString, message);
  TMessageRecorder messages;
  TFixture f;
  sa::TFormInitSimAnnealingVars dialog(f.host, 1, f.host.annealStart);
  dialog.EdAlpha->setText(alpha);
  dialog.EdBeta->setText(beta);
  dialog.EdR->setText(r);
  dialog.EdC->setText(c);
  dialog.BuOkClick();
  if (message.isEmpty()) {
    QVERIFY(messages.entries.empty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The four accepted values all differ from each other and from the starting ones, so a field
    // stored in the wrong place would be noticed.
    QCOMPARE(f.host.annealStart.Alpha, 50.0);
    QCOMPARE(f.host.annealStart.Beta, 0.9);
    QCOMPARE(f.host.annealStart.R, 2.0);
    QCOMPARE(f.host.annealStart.C, 0.25);
    QVERIFY(f.host.modified);
    return;
  }
  QCOMPARE(messages.Texts("error"), std::vector<std::string>{message.toStdString()});
  QVERIFY(dialog.result() != QDialog::Accepted);
  QCOMPARE(f.host.annealStart.Alpha, 100.0);
  QCOMPARE(f.host.annealStart.Beta, 0.5);
  QVERIFY(!f.host.modified);
}

// Opens the dialog three times over one host: OK without a change, a change that is cancelled, a
// change that is accepted. The modified mark is not cleared between them, so the two cases that
// must leave it unset come first.
void TestDialogs::startValuesOkStoresAndMarksOnlyChanges() {
  TFixture f;
  f.host.annealStart.Alpha = 1.0 / 3.0;  // shown rounded to 15 digits
  bool accepted = false;
  // The answer must be arranged before the call that opens the dialog, since that call returns
  // only once the dialog has been closed.
  const auto ok = sa::test::AnswerNextModal(
      [](QWidget* modal) { static_cast<sa::TFormInitSimAnnealingVars*>(modal)->BuOkClick(); });
  accepted = sa::EditAnnealStart(f.host, 0, f.host.annealStart);
  QVERIFY(accepted);
  // One third cut to 15 digits is a different double, so exact equality shows that the unchanged
  // text was not read back.
  QCOMPARE(f.host.annealStart.Alpha, 1.0 / 3.0);
  QVERIFY(!f.host.modified);

  const auto cancelChange = sa::test::AnswerNextModal([](QWidget* modal) {
    auto* dialog = static_cast<sa::TFormInitSimAnnealingVars*>(modal);
    dialog->EdR->setText(QStringLiteral("0.2"));
    dialog->BuCancelClick();
  });
  QVERIFY(!sa::EditAnnealStart(f.host, 0, f.host.annealStart));
  QCOMPARE(f.host.annealStart.R, 0.1);
  QVERIFY(!f.host.modified);

  const auto acceptChange = sa::test::AnswerNextModal([](QWidget* modal) {
    auto* dialog = static_cast<sa::TFormInitSimAnnealingVars*>(modal);
    dialog->EdR->setText(QStringLiteral("0.2"));
    dialog->BuOkClick();
  });
  QVERIFY(sa::EditAnnealStart(f.host, 0, f.host.annealStart));
  QCOMPARE(f.host.annealStart.R, 0.2);
  QVERIFY(f.host.modified);
}

// Clicks the button twice, first with no temperatures in the table and then with three. The same
// watcher serves both clicks and records the class of the dialog it meets, if there is one.
void TestDialogs::ti0ButtonOpensTemperaturesOnlyWhenThereAreAny() {
  TFixture f;
  sa::TFormInitSimAnnealingVars dialog(f.host, 1, f.host.annealStart);
  QString opened;
  auto watch = [&opened](QWidget* modal) {
    // className() gives the name together with its namespace, which is why the comparison at the
    // end expects the sa:: prefix.
    opened = modal->metaObject()->className();
    static_cast<QDialog*>(modal)->reject();
  };
  {
    // A dialog shown with exec() would have been answered before the click returns.
    const auto answer = sa::test::AnswerNextModal(watch);
    dialog.BuTi0Click();
    QCOMPARE(opened, QString());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  // Gives the table three temperatures while the annealing dialog is already open, so the button
  // has to look at the table when clicked, not when the dialog was built.
  f.host.table->ResizeTi(3);
  const auto answer = sa::test::AnswerNextModal(watch);
  dialog.BuTi0Click();
  QCOMPARE(opened, QStringLiteral("sa::TStartTemperaturesDialog"));
}

// Covers both directions of the conversion: the dialogs must show the German decimal comma and
// must read it back, for the plain fields and for the grid.
void TestDialogs::typedNumbersFollowTheUserLocale() {
  TMessageRecorder messages;
  TFixture f;
  f.host.model.Compile("a*x+b");
  f.host.model.SetValue("a", 1.5);
  // A default-constructed QLocale takes on the current default, so this keeps the setting to
  // restore at the end.
  const QLocale previous;
  // Set before the dialogs are constructed, as their texts are already formatted when the
  // constructor returns.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  {
    sa::TFormInitSimAnnealingVars dialog(f.host, 0, f.host.annealStart);
    QCOMPARE(dialog.EdBeta->text(), QStringLiteral("0,5"));
    dialog.EdBeta->setText(QStringLiteral("0,25"));
    dialog.BuOkClick();
    QCOMPARE(f.host.annealStart.Beta, 0.25);

    sa::TFormParam params(f.host, f.host.model, sa::MethodHookeJeeves, sa::LossSquares);
    QCOMPARE(params.StrGrid->ValueText(0), QStringLiteral("1,5"));
    params.StrGrid->SetValueText(1, QStringLiteral("-0,75"));
    params.BuOkClick();
    QCOMPARE(f.host.model.FindSymbol("b")->Value, -0.75);
  }
  // The default locale belongs to the whole process; the later tests type and expect a decimal
  // point.
  QLocale::setDefault(previous);
  QVERIFY(messages.entries.empty());
}

// The rows are numbered from 1 and a resized table starts with 1 for each temperature, which the
// test on storage relies on as well.
void TestDialogs::temperaturesListOneRowPerParameter() {
  TFixture f;
  f.host.table->ResizeTi(3);
  sa::TStartTemperaturesDialog dialog(f.host);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Pararmeters"));
  QCOMPARE(RowNames(dialog.StrGrid), (QStringList{"1", "2", "3"}));
  for (int r = 0; r < 3; ++r) QCOMPARE(dialog.StrGrid->ValueText(r), QStringLiteral("1"));
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  sa::test::SaveScreenshot(&dialog, QStringLiteral("dialog_initial_temperatures"));
}

// Goes through a value out of range, text that is no number, an unchanged OK and a real change,
// all on one table. Storing is all or nothing: the valid 2 in the first row must not arrive while
// the second row is bad.
void TestDialogs::temperatureChecksAndStorage() {
  TMessageRecorder messages;
  TFixture f;
  f.host.table->ResizeTi(3);
  f.host.table->Ti[2] = 1.0 / 3.0;
  {
    sa::TStartTemperaturesDialog dialog(f.host);
    dialog.StrGrid->SetValueText(0, QStringLiteral("2"));
    dialog.StrGrid->SetValueText(1, QStringLiteral("0"));
    dialog.BuOkClick();
    // The message counts from 1 and the array from 0, so the bad cell in grid row 1, which belongs
    // to Ti[1], is reported as Ti(2).
    QCOMPARE(messages.Texts("error"), std::vector<std::string>{"Ti(2) must be >0"});
    QVERIFY(dialog.result() != QDialog::Accepted);
    QCOMPARE(f.host.table->Ti[0], 1.0);

    messages.Clear();
    // SetValueText places the text directly and bypasses the filter on typed keys, so letters can
    // reach the conversion. The dialog is the one just refused and still holds the 2 in its first
    // row.
    dialog.StrGrid->SetValueText(1, QStringLiteral("abc"));
    dialog.BuOkClick();
    QCOMPARE(messages.Texts("exception"),
             std::vector<std::string>{"'abc' is not a valid floating point value."});
    QCOMPARE(f.host.table->Ti[0], 1.0);
    QVERIFY(!f.host.modified);
  }
  {
    // Unchanged cells keep their exact values and leave the document unchanged.
    sa::TStartTemperaturesDialog dialog(f.host);
    dialog.BuOkClick();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(f.host.table->Ti[2], 1.0 / 3.0);
    QVERIFY(!f.host.modified);
  }
  sa::TStartTemperaturesDialog dialog(f.host);
  dialog.StrGrid->SetValueText(1, QStringLiteral("4.5"));
  dialog.BuOkClick();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(f.host.table->Ti[1], 4.5);
  // The neighbouring one third survives exactly although another cell was stored in the same OK.
  QCOMPARE(f.host.table->Ti[2], 1.0 / 3.0);
  QVERIFY(f.host.modified);
}

// The mark depends on whether the accepted text differs from the given one, not on whether
// something was typed.
void TestDialogs::lossFormulaDialogAcceptsAndMarksChanges_data() {
  QTest::addColumn<QString>("given");
  QTest::addColumn<QString>("typed");  // empty: the memo is left as shown
  QTest::addColumn<bool>("marks");
  QTest::newRow("new document, default kept") << "Obs_Pred"
                                              << "" << false;
  // The given text is empty and the memo shows Obs_Pred, so a plain OK stores a different text and
  // the document counts as changed.
  QTest::newRow("empty text shows the default") << ""
                                                << "" << true;
  QTest::newRow("squared") << "Obs_Pred"
                           << "Obs_Pred^2" << true;
  // The comparison respects letter case, although the formula is accepted in either spelling.
  QTest::newRow("only letter case") << "Obs_Pred"
                                    << "obs_pred" << true;
  // A formula may use Weight and the names of the compiled model, here a, besides Obs_Pred.
  QTest::newRow("model name and weight") << "Obs_Pred"
                                         << "Obs_Pred^2*Weight+a" << true;
}

// Calls FormShow directly instead of showing the window. FormulaText has to be set before that,
// because FormShow fills the memo from it.
void TestDialogs::lossFormulaDialogAcceptsAndMarksChanges() {
  QFETCH(QString, given);
  QFETCH(QString, typed);
  QFETCH(bool, marks);
  TMessageRecorder messages;
  TFixture f;
  f.host.model.Compile("a*x+b");
  sa::TFormUserLossFunc dialog(f.host, f.host.model);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("User defined loss function"));
  dialog.FormulaText = given.toStdString();
  dialog.FormShow();
  QCOMPARE(dialog.MeUserFormel->toPlainText(),
           given.isEmpty() ? QStringLiteral("Obs_Pred") : given);
  if (!typed.isEmpty()) dialog.MeUserFormel->setPlainText(typed);
  dialog.BuOkClick();
  QVERIFY(messages.entries.empty());
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(QString::fromStdString(dialog.FormulaText),
           typed.isEmpty() ? QStringLiteral("Obs_Pred") : typed);
  QCOMPARE(f.host.modified, marks);
}

// An empty formula gets the same message as one without Obs_Pred. The last row does contain
// Obs_Pred and fails on c, a name that a*x+b does not have.
void TestDialogs::lossFormulaDialogRefusals_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("message");
  QTest::newRow("empty") << ""
                         << "you must use Obs_Pred";
  QTest::newRow("no Obs_Pred") << "Weight*2"
                               << "you must use Obs_Pred";
  QTest::newRow("unknown name")
      << "Obs_Pred^2+c"
      << "you must only use the variable, which the function model contains";
}

void TestDialogs::lossFormulaDialogRefusals() {
  QFETCH(QString, typed);
  QFETCH(QString, message);
  TMessageRecorder messages;
  TFixture f;
  f.host.model.Compile("a*x+b");
  sa::TFormUserLossFunc dialog(f.host, f.host.model);
  dialog.FormulaText = "Obs_Pred";
  dialog.FormShow();
  dialog.MeUserFormel->setPlainText(typed);
  dialog.BuOkClick();
  QCOMPARE(messages.Texts("error"), std::vector<std::string>{message.toStdString()});
  QVERIFY(dialog.result() != QDialog::Accepted);
  // After a refusal the memo keeps what was typed, so the user can correct it, while FormulaText
  // still holds the old formula.
  QCOMPARE(dialog.MeUserFormel->toPlainText(), typed);
  QCOMPARE(dialog.FormulaText, std::string("Obs_Pred"));
  QVERIFY(!f.host.modified);

  // A formula that does not compile shows its own compile message, once.
  messages.Clear();
  // The closing parenthesis is missing. The same dialog is used again after the refusal, and the
  // messages were cleared so that the count below covers this attempt alone.
  dialog.MeUserFormel->setPlainText(QStringLiteral("abs(Obs_Pred"));
  dialog.BuOkClick();
  QCOMPARE(messages.Texts("error").size(), std::size_t{1});
  // Checks only that the message quotes the formula from the open parenthesis onwards, leaving the
  // rest of its wording free.
  QVERIFY(messages.Texts("error")[0].find("(Obs_Pred") != std::string::npos);
}

// Runs the whole call twice with the same edit, first cancelled and then accepted, so the two
// outcomes differ only in the button.
void TestDialogs::lossFormulaCancelLeavesTheTextAlone() {
  TFixture f;
  f.host.model.Compile("a*x+b");
  std::string loss = "Obs_Pred";
  const auto cancel = sa::test::AnswerNextModal([](QWidget* modal) {
    auto* dialog = qobject_cast<sa::TFormUserLossFunc*>(modal);
    // While the dialog is open, sa::FormUserLossFunc refers to it; after the call has returned it
    // must be empty again, as checked below.
    QVERIFY(dialog == sa::FormUserLossFunc);
    dialog->MeUserFormel->setPlainText(QStringLiteral("Obs_Pred^4"));
    sa::test::SaveScreenshot(dialog, QStringLiteral("dialog_user_loss"));
    dialog->BuCancelClick();
  });
  QVERIFY(!sa::EditUserLossFormula(f.host, f.host.model, loss));
  QCOMPARE(loss, std::string("Obs_Pred"));
  QVERIFY(!f.host.modified);
  QVERIFY(!sa::FormUserLossFunc);

  const auto accept = sa::test::AnswerNextModal([](QWidget* modal) {
    auto* dialog = qobject_cast<sa::TFormUserLossFunc*>(modal);
    dialog->MeUserFormel->setPlainText(QStringLiteral("Obs_Pred^4"));
    dialog->BuOkClick();
  });
  // The string is passed in and edited in place: OK replaces it and marks the host, while Cancel
  // left both as they were.
  QVERIFY(sa::EditUserLossFormula(f.host, f.host.model, loss));
  QCOMPARE(loss, std::string("Obs_Pred^4"));
  QVERIFY(f.host.modified);
}

// Creates the application object that widgets need and runs the slots. The generated moc file has
// to be included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestDialogs)
#include "DialogsTest.moc"
