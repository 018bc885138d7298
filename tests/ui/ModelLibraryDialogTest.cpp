// The "Choose Model" dialog and its use by a document: the library by family, the chosen
// model's formula over the document's variable and its parameters, OK with and without the
// natural bounds, a refusal that keeps the dialog open, the change as one undo step, "Guess
// Start Values", and pictures at the default and the minimum size in two palettes.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QUndoStack>
#include <QtTest>
#include <cmath>

#include "MessageRecorder.h"
#include "UiTestSupport.h"
#include "WindowTestSupport.h"
#include "models/ModelLibrary.h"
#include "ui/FmData.h"
#include "ui/FmMain.h"
#include "ui/ModelLibraryDialog.h"
#include "ui/ObjectivePage.h"

using sa::TModelLibraryDialog;
using sa::test::TMessageRecorder;

namespace {

// y = 4 exp(-0.5 t) + 1 at t = 0..19 (variable "Time"), limits on a parameter of another model.
std::unique_ptr<sa::TData> DecayTable() {
  // Twenty rows without noise, running from 5.0 at Time 0 through about 3.43 at Time 1 to just
  // above 1.0 at Time 19. Because the points lie exactly on the curve, a later check can ask for k
  // = 0.5 within 1e-3.
  std::vector<sa::TDataRec> rows;
  for (int i = 0; i < 20; ++i) {
    sa::TDataRec row(1);
    row.X[0] = i;
    row.Y = 4.0 * std::exp(-0.5 * i) + 1.0;
    rows.push_back(row);
  }
  auto table = std::make_unique<sa::TData>(1, std::move(rows));
  table->VarNames = {"Time"};
  // The name b must stay foreign to exp-decay-1, whose parameters are a, k and c. That is how the
  // OK test tells the table's own limits from the model's natural ones.
  table->ParamLimits = {{"b", true, std::nullopt, std::nullopt}};
  return table;
}

// Families are the top-level items and models their direct children, so summing the child counts
// gives the number of models without counting family rows.
int ModelCount(const QTreeWidget* tree) {
  int count = 0;
  for (int f = 0; f < tree->topLevelItemCount(); ++f) count += tree->topLevelItem(f)->childCount();
  return count;
}

}  // namespace

class TestModelLibraryDialog : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls initTestCase once before the first test and init again before each one, so the
  // environment is shared while the warning check is renewed.
  void initTestCase() { env_ = std::make_unique<sa::test::TWindowTestEnvironment>(); }
  void init() { sa::test::FailOnQtWarnings(); }

  void listsEveryModelByFamilyAndShowsTheChosenOne();
  void okComputesTheStartAndTheBoundsOnlyWhenKept();
  void aRefusalKeepsTheDialogOpen();
  void choosingAModelIsOneUndoStepAndGuessComputesAgain();
  void picturesAtTheDefaultAndTheMinimumSize();

 private:
  std::unique_ptr<sa::test::TWindowTestEnvironment> env_;
};

void TestModelLibraryDialog::listsEveryModelByFamilyAndShowsTheChosenOne() {
  const auto table = DecayTable();
  // The document's formula is a library model: it is the one selected.
  TModelLibraryDialog dialog(*table, false, QStringLiteral("top/(1+exp(-r*(Time-xm)))"));
  QCOMPARE(dialog.Models->topLevelItemCount(), static_cast<int>(sa::models::ModelFamilies().size()));
  QCOMPARE(ModelCount(dialog.Models), static_cast<int>(sa::models::ModelLibrary().size()));
  QVERIFY(dialog.SelectedModel() != nullptr);
  QCOMPARE(dialog.SelectedModel()->Id, std::string("logistic-growth"));

  QVERIFY(dialog.SelectModel(QStringLiteral("exp-decay-1")));
  // An unknown id is refused and must leave the earlier selection in place, since the checks below
  // still expect exp-decay-1.
  QVERIFY(!dialog.SelectModel(QStringLiteral("no-such-model")));
  // The formula is written with the table's variable name, Time, so this also covers the
  // constructor reading VarNames.
  QCOMPARE(dialog.FormulaLabel->text(), QStringLiteral("y = a*exp(-k*Time)+c"));
  QCOMPARE(dialog.Parameters->rowCount(), 3);
  // Rows follow the order a, k, c. Column 0 holds the name and column 2 the natural bound, so row
  // 1 is k with >=0 and row 0 is a, which has none.
  QCOMPARE(dialog.Parameters->item(1, 0)->text(), QStringLiteral("k"));
  QCOMPARE(dialog.Parameters->item(1, 2)->text(), QStringLiteral(">=0"));
  QCOMPARE(dialog.Parameters->item(0, 2)->text(), QStringLiteral("none"));
  QVERIFY(!dialog.RuleLabel->text().isEmpty());
  // A family's own row is no model: OK waits for one.
  dialog.Models->setCurrentItem(dialog.Models->topLevelItem(0));
  QVERIFY(dialog.SelectedModel() == nullptr);
  QVERIFY(!dialog.Buttons->button(QDialogButtonBox::Ok)->isEnabled());
}

void TestModelLibraryDialog::okComputesTheStartAndTheBoundsOnlyWhenKept() {
  const auto table = DecayTable();
  // Each pass builds its own dialog because OK closes it with a result. The table is const and
  // serves both passes.
  for (bool natural : {true, false}) {
    TModelLibraryDialog dialog(*table, false, QString());
    QVERIFY(dialog.SelectModel(QStringLiteral("exp-decay-1")));
    dialog.NaturalBounds->setChecked(natural);
    dialog.Buttons->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
    const sa::models::TModelState& choice = dialog.Choice();
    QCOMPARE(choice.Formula, std::string("a*exp(-k*Time)+c"));
    QCOMPARE(choice.LastParams.size(), std::size_t{3});
    // Index 1 is k. The size check above has to come first, because a failed QCOMPARE leaves the
    // function before the element is read.
    QVERIFY(std::fabs(choice.LastParams[1].Value - 0.5) < 1e-3);
    // One limit is expected either way, so the count alone proves nothing; the name decides. With
    // the natural bounds kept, k replaces the table's b; without them, b is carried over
    // unchanged.
    QCOMPARE(choice.ParamLimits.size(), std::size_t{1});
    QCOMPARE(choice.ParamLimits[0].Name, std::string(natural ? "k" : "b"));
  }
}

void TestModelLibraryDialog::aRefusalKeepsTheDialogOpen() {
  TMessageRecorder messages;
  const auto table = DecayTable();  // Time starts at 0
  TModelLibraryDialog dialog(*table, false, QString());
  // A dialog that was not shown reports isVisible() as false, so the check after the refused OK
  // means something only because of this call.
  dialog.show();
  QVERIFY(dialog.SelectModel(QStringLiteral("power-law")));
  dialog.Buttons->button(QDialogButtonBox::Ok)->click();
  QVERIFY(dialog.isVisible());
  // Rows are counted from 1 in the message: the offending value is the 0 in the table's first row,
  // index 0.
  QCOMPARE(messages.Texts("error"),
           std::vector<std::string>{"The model power-law needs Time > 0 in every row (row 1 has 0)"});
}

void TestModelLibraryDialog::choosingAModelIsOneUndoStepAndGuessComputesAgain() {
  TMessageRecorder messages;
  sa::TFormMain main;
  main.resize(1100, 800);
  main.show();
  const QString path = env_->NewFolder() + QStringLiteral("/line.sa");
  sa::test::WriteTextFile(path, sa::test::SaProject(0, 5, 0));
  main.OpenFile(path);
  sa::TFormData* document = main.FormData();
  QVERIFY(document != nullptr);
  sa::TObjectivePage* page = document->Objective;
  QVERIFY(!page->BuGuessStart->isEnabled());  // a*x+b is none of the library's

  // The answer has to be prepared before the click, because the click does not return until the
  // modal dialog is closed. A modal of another type gives a null cast and is left alone.
  const auto answer = sa::test::AnswerNextModal([](QWidget* modal) {
    auto* dialog = dynamic_cast<TModelLibraryDialog*>(modal);
    if (!dialog) return;
    dialog->SelectModel(QStringLiteral("poly-2"));
    dialog->Buttons->button(QDialogButtonBox::Ok)->click();
  });
  page->BuChooseModelClick();
  QCOMPARE(page->ModelText(), QStringLiteral("a0+a1*x+a2*x^2"));
  const sa::TData* table = document->DataTable();
  // Three rows, three coefficients: the quadratic through them.
  QCOMPARE(table->LastParams.size(), std::size_t{3});
  // With as many rows as coefficients the curve is fully determined, which is why the tolerance
  // can be as tight as 1e-9.
  QVERIFY(std::fabs(table->LastParams[2].Value - (-0.75)) < 1e-9);
  QVERIFY(table->ParamLimits.empty());
  QCOMPARE(document->UndoStack->undoText(), QStringLiteral("Choose Model"));
  // Formula, start values and limits have to travel in a single command. Separate commands would
  // raise the count, and one undo would then restore only part of the old model.
  QCOMPARE(document->UndoStack->count(), 1);
  QVERIFY(document->windowTitle().startsWith(QLatin1Char('*')));
  QVERIFY(page->BuGuessStart->isEnabled());

  document->MnuUndoClick();
  // Undo brings back the text exactly as the file gave it, including the trailing newline that the
  // library's formula does not have.
  QCOMPARE(page->ModelText(), QStringLiteral("a*x+b\n"));
  QCOMPARE(table->LastParams.size(), std::size_t{2});
  QCOMPARE(table->LastParams[0].Name, std::string("a"));
  // Undoing the only step returns to the state as opened, so the title loses its modified mark
  // again.
  QVERIFY(!document->windowTitle().startsWith(QLatin1Char('*')));
  QVERIFY(!page->BuGuessStart->isEnabled());
  document->MnuRedoClick();
  QCOMPARE(page->ModelText(), QStringLiteral("a0+a1*x+a2*x^2"));

  // Guess computes the values again from the data as they are now, as a step of its own.
  document->DataTable()->LastParams[0].Value = 99.0;
  // The 99 was written straight into the table, past the undo stack, as a marker. If Guess kept
  // the old values, the difference tested below would be 0 instead of more than 1.
  page->BuGuessStartClick();
  QCOMPARE(document->UndoStack->undoText(), QStringLiteral("Guess Start Values"));
  QVERIFY(std::fabs(table->LastParams[0].Value - 99.0) > 1.0);
  QCOMPARE(page->ModelText(), QStringLiteral("a0+a1*x+a2*x^2"));
  QVERIFY(messages.Texts("error").empty());
  document->SetModified(false);
}

void TestModelLibraryDialog::picturesAtTheDefaultAndTheMinimumSize() {
  const auto table = DecayTable();
  TModelLibraryDialog dialog(*table, false, QString());
  QVERIFY(dialog.SelectModel(QStringLiteral("pvoigt-3")));
  dialog.show();
  // Taken before the first resize, so that the second palette's pass can return from the minimum
  // size to the same default size.
  const QSize defaults = dialog.size();
  // The palette belongs to the whole application, so the original is kept here and put back after
  // the loop.
  const QPalette light = QApplication::palette();
  for (const auto& [name, palette] : {std::pair{"light", light}, std::pair{"dark", sa::test::DarkPalette()}}) {
    QApplication::setPalette(palette);
    for (const bool minimum : {false, true}) {
      // minimumSize() is zero in a direction where no minimum was set. expandedTo takes the larger
      // value for width and height separately, so the layout's own hint fills that gap.
      dialog.resize(minimum ? dialog.minimumSize().expandedTo(dialog.minimumSizeHint()) : defaults);
      // Layout and palette changes are handled through events; without this the heights below
      // could still belong to the previous size.
      QCoreApplication::processEvents();
      QVERIFY(!dialog.grab().isNull());
      // Every part keeps a usable size: the list, the picture and the parameter table.
      QVERIFY(dialog.Models->viewport()->height() >= 3 * dialog.Models->sizeHintForRow(0));
      QVERIFY(dialog.Picture->height() >= dialog.Picture->minimumSizeHint().height());
      QVERIFY(dialog.Parameters->viewport()->height() > 0);
      // The two markers are filled in order, size first and palette second, for example
      // model_library_minimum_dark.
      sa::test::SaveScreenshot(&dialog, QStringLiteral("model_library_%1_%2")
                                            .arg(minimum ? "minimum" : "default", name));
    }
  }
  QApplication::setPalette(light);
}

// The macro supplies main() with a QApplication. As the Q_OBJECT class is declared in a .cpp file,
// the .moc include after it is needed to link its meta-object.
QTEST_MAIN(TestModelLibraryDialog)
#include "ModelLibraryDialogTest.moc"
