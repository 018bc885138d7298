// The windows at their least and their usual sizes: every caption, list text, grid title and
// 9-digit value readable, nothing covering its frame, dialogs wide enough for their titles,
// and new document windows sized to the main window. With SA_SCREENSHOT_DIR set, each
// window is also saved as a picture at both sizes.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QtTest>
#include <memory>

#include "PageTestHost.h"
#include "WindowTestSupport.h"
#include "ui/FmData.h"
#include "ui/FmInitSimAnnealingVars.h"
#include "ui/FmMain.h"
#include "ui/FmParam.h"
#include "ui/StartTemperaturesDialog.h"
#include "ui/FormUserLossFunc.h"
#include "ui/ObjectivePage.h"

namespace {

// The widest number the program writes into grids and labels.
const QString NineDigits = QStringLiteral("-1.23456789e-09");

// Names the first widget under root whose text does not fit it; empty when all fit.
QString FirstCutText(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root)) continue;
    QString text;
    int needed = 0;
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
      text = label->text();
      needed = label->sizeHint().width();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w);
               button && !button->text().isEmpty()) {
      text = button->text();
      needed = button->sizeHint().width();
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      // Wide enough for the longest item, not only the chosen one.
      text = combo->currentText();
      for (int i = 0; i < combo->count(); ++i)
        needed = std::max(needed, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
      needed += 2 * combo->style()->pixelMetric(QStyle::PM_ComboBoxFrameWidth) + 20;
    } else if (auto* group = qobject_cast<QGroupBox*>(w); group && !group->title().isEmpty()) {
      text = group->title();
      needed = group->minimumSizeHint().width();
    }
    if (needed > w->width())
      return QStringLiteral("\"%1\": %2 of %3 pixels").arg(text).arg(w->width()).arg(needed);
  }
  return {};
}

// Room a title bar needs: the title in a bold face beside the icon and three buttons.
int TitleBarRoom(const QWidget* window) {
  QFont bold = QApplication::font();
  bold.setBold(true);
  return QFontMetrics(bold).horizontalAdvance(window->windowTitle()) +
         4 * window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

QString SizeName(const QSize& size) {
  return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

}  // namespace

class TestLayout : public QObject {
  Q_OBJECT
 private slots:
  void init() { sa::test::FailOnQtWarnings(); }
  void initTestCase() { env_ = std::make_unique<sa::test::TWindowTestEnvironment>(); }

  void documentPagesReadAtTheLeastAndTheUsualSize_data();
  void documentPagesReadAtTheLeastAndTheUsualSize();
  void stepFactorSliderShowsCaptionAndValue();
  void dialogsAreWideEnoughForTheirTitles();
  void newDocumentsTakeAShareOfTheMainWindow_data();
  void newDocumentsTakeAShareOfTheMainWindow();

 private:
  std::unique_ptr<sa::test::TWindowTestEnvironment> env_;
};

void TestLayout::documentPagesReadAtTheLeastAndTheUsualSize_data() {
  QTest::addColumn<bool>("least");
  QTest::newRow("least size") << true;
  QTest::newRow("usual size") << false;
}

void TestLayout::documentPagesReadAtTheLeastAndTheUsualSize() {
  QFETCH(bool, least);
  sa::TFormMain main;
  main.resize(1280, 900);
  main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  sa::TFormData* doc = main.MnuNewClick();
  auto* frame = qobject_cast<QMdiSubWindow*>(doc->parentWidget());
  QVERIFY(frame != nullptr);
  // Two variables, 9-digit values in every column, results of 9 digits too.
  QGuiApplication::clipboard()->setText(
      QStringLiteral("%1\t2\t%1\t1\n2\t%1\t4.5\t1\n3\t5.5\t%1\t1\n").arg(NineDigits));
  doc->PageControl->setCurrentIndex(0);
  doc->MnuPasteExcelClick();
  sa::TFormula model;
  QVERIFY(model.Compile("a*Var1+b*Var2"));
  model.SetValue("a", 1.00000007);
  model.SetValue("b", -3.33333333e-7);
  doc->ShowResultColumns(model);
  if (least) frame->resize(frame->minimumSize());
  QCOMPARE(frame->size(), least ? QSize(sa::TFormData::MinimumWidth, sa::TFormData::MinimumHeight)
                                : frame->size());

  const QStringList pages{"data", "objective", "graph"};
  for (int page = 0; page < pages.size(); ++page) {
    doc->PageControl->setCurrentIndex(page);
    QCoreApplication::processEvents();
    sa::test::SaveScreenshot(
        frame, QStringLiteral("document_%1_%2").arg(SizeName(frame->size()), pages[page]));
  }

  // The grid: every title and every 9-digit value in full at the columns' first width.
  sa::TDataGrid* grid = doc->DataGrid;
  doc->PageControl->setCurrentIndex(0);
  for (int c = 0; c < grid->model()->columnCount(); ++c) {
    const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
    QVERIFY2(grid->columnWidth(c) >= grid->horizontalHeader()->sectionSizeHint(c),
             qPrintable(title));
    QVERIFY2(grid->columnWidth(c) >= static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(c),
             qPrintable(title));
  }

  // The objective page: nothing cut or squeezed, no sideways scrolling; the formula picture
  // inside its frame; the progress labels wide enough for 9-digit values.
  sa::TObjectivePage* objective = doc->Objective;
  doc->PageControl->setCurrentIndex(1);
  QCoreApplication::processEvents();
  auto* scroll = objective->findChild<QScrollArea*>();
  QVERIFY(scroll != nullptr);
  QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
  const QString cut = FirstCutText(objective);
  QVERIFY2(cut.isEmpty(), qPrintable(cut));
  QVERIFY(objective->GroupBox2->contentsRect().contains(objective->EqImage->geometry()));
  for (QLabel* value : {objective->LaStep, objective->LaCq, objective->LaAlpha,
                        objective->LaSterror, objective->LaCurrCoef})
    QVERIFY(value->width() >= value->fontMetrics().horizontalAdvance(NineDigits));
  // Everything lies within the page's reach: by scrolling down to the last control.
  scroll->ensureWidgetVisible(objective->LaCurrCoef);
  QVERIFY(objective->LaCurrCoef->visibleRegion().boundingRect().height() ==
          objective->LaCurrCoef->height());
}

void TestLayout::stepFactorSliderShowsCaptionAndValue() {
  sa::test::TPageTestHost host;
  host.SetLine(2.0, 1.0);
  sa::TObjectivePage page(host);
  page.resize(700, 520);
  page.show();
  QVERIFY(QTest::qWaitForWindowExposed(&page));
  QCOMPARE(page.LaStepFactorCaption->text(), QStringLiteral("Step factor"));
  QCOMPARE(page.LaStepFactorCaption->buddy(), page.TbR);
  QCOMPARE(page.LaStepFactor->text(), QStringLiteral("1"));
  page.TbR->setValue(37);
  QCOMPARE(page.LaStepFactor->text(), QStringLiteral("37"));
  QTest::keyClick(page.TbR, Qt::Key_PageUp);
  QCOMPARE(page.LaStepFactor->text(), QString::number(page.TbR->value()));
  // The caption above the slider, the value below it, both beside the slider's column.
  const QRect slider = page.TbR->geometry();
  QVERIFY(page.LaStepFactorCaption->geometry().bottom() <= slider.top());
  QVERIFY(page.LaStepFactor->geometry().top() >= slider.bottom());
}

void TestLayout::dialogsAreWideEnoughForTheirTitles() {
  sa::test::TPageTestHost host;
  host.SetLine(2.0, 1.0);
  QVERIFY(host.model.Compile("a*Var1+b"));
  host.table->ResizeTi(2);
  std::vector<std::unique_ptr<QDialog>> dialogs;
  dialogs.push_back(
      std::make_unique<sa::TFormParam>(host, host.model, sa::MethodHookeJeeves, sa::LossSquares));
  dialogs.push_back(std::make_unique<sa::TStartTemperaturesDialog>(host));
  dialogs.push_back(std::make_unique<sa::TFormInitSimAnnealingVars>(
      host, sa::MethodAdaptiveAnnealing, host.annealStart));
  dialogs.push_back(std::make_unique<sa::TFormUserLossFunc>(host, host.model));
  for (std::size_t i = 0; i < dialogs.size(); ++i) {
    QDialog* dialog = dialogs[i].get();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const QString title = dialog->windowTitle();
    QVERIFY2(dialog->width() >= TitleBarRoom(dialog), qPrintable(title));
    QVERIFY2(dialog->minimumWidth() >= TitleBarRoom(dialog), qPrintable(title));
    sa::test::SaveScreenshot(dialog, QStringLiteral("dialog_%1_%2_usual").arg(i + 1).arg(title));
    dialog->resize(dialog->minimumSizeHint().expandedTo(dialog->minimumSize()));
    const QString cut = FirstCutText(dialog);
    QVERIFY2(cut.isEmpty(), qPrintable(title + ": " + cut));
    sa::test::SaveScreenshot(dialog, QStringLiteral("dialog_%1_%2_least").arg(i + 1).arg(title));
    dialog->hide();
  }
}

void TestLayout::newDocumentsTakeAShareOfTheMainWindow_data() {
  QTest::addColumn<QSize>("mainSize");
  QTest::newRow("large screen") << QSize(1800, 1100);
  QTest::newRow("usual screen") << QSize(1280, 900);
  QTest::newRow("small main window") << QSize(700, 520);
}

void TestLayout::newDocumentsTakeAShareOfTheMainWindow() {
  QFETCH(QSize, mainSize);
  sa::TFormMain main;
  main.resize(mainSize);
  main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  sa::TFormData* doc = main.MnuNewClick();
  const QSize frame = doc->parentWidget()->size();
  const QSize area = main.MdiArea->viewport()->size();
  const QSize least(sa::TFormData::MinimumWidth, sa::TFormData::MinimumHeight);
  // Never below the least size; otherwise a good part of the area, and never all of it.
  QVERIFY(frame.width() >= least.width() && frame.height() >= least.height());
  if (area.width() * 3 / 4 >= least.width()) {
    QVERIFY2(frame.width() >= area.width() / 2 && frame.width() < area.width(),
             qPrintable(SizeName(frame)));
  }
  if (area.height() * 3 / 4 >= least.height()) {
    QVERIFY2(frame.height() >= area.height() / 2 && frame.height() < area.height(),
             qPrintable(SizeName(frame)));
  }
}

QTEST_MAIN(TestLayout)
#include "LayoutTest.moc"
