// The "Graph" page: what the two series hold after a drawing, the picture files it writes
// and the save dialog's choices, and printing.
#include <QChart>
#include <QChartView>
#include <QAreaSeries>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QLineSeries>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScatterSeries>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>
#include <array>
#include <cmath>

#include "MessageRecorder.h"
#include "PageTestHost.h"
#include "engine/run/CallQueue.h"
#include "ui/FileDialogs.h"
#include "ui/GraphPage.h"
#include "ui/QtMessageSink.h"

using sa::test::TMessageRecorder;
using sa::test::TPageTestHost;

namespace {

struct TFixture {
  TFixture() : graph(host) { graph.resize(640, 480); }
  // Compiles the model and gives it values; the formula's first variable is Var1.
  sa::TFormula& Model(const char* text, std::initializer_list<std::pair<const char*, double>> v) {
    model.Compile(text);
    for (const auto& [name, value] : v) model.SetValue(name, value);
    return model;
  }
  TPageTestHost host;
  sa::TGraphPage graph;
  sa::TFormula model;
};

QByteArray FileStart(const QString& path, int bytes) {
  QFile file(path);
  // A file that cannot be opened gives an empty array, which then fails the caller's comparison
  // with a header.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(bytes);
}

// Checks the file is a readable picture of its format; an empty text when it is.
QString CheckPicture(const QString& path, sa::TPictureFormat format, QSize size) {
  if (!QFile::exists(path)) return QStringLiteral("not written");
  switch (format) {
    case sa::TPictureFormat::Svg: {
      QSvgRenderer svg(path);
      if (!svg.isValid()) return QStringLiteral("SVG does not parse");
      // An SVG has no pixels to count, so its view box is compared with the size of the page.
      if (svg.viewBox().size() != size) return QStringLiteral("SVG of another size");
      return {};
    }
    case sa::TPictureFormat::Pdf:
      // A PDF is checked by its first four bytes only; the size plays no part here.
      return FileStart(path, 4) == "%PDF" ? QString() : QStringLiteral("no PDF header");
    case sa::TPictureFormat::Png:
    case sa::TPictureFormat::Bmp: {
      QImage image;
      if (!image.load(path, format == sa::TPictureFormat::Png ? "PNG" : "BMP"))
        return QStringLiteral("image does not load");
      if (image.size() != size) return QStringLiteral("image of another size");
      // The chart lies on white: the top-left corner is background.
      if (image.pixelColor(0, 0) != QColor(Qt::white)) return QStringLiteral("no white ground");
      return {};
    }
  }
  // Each case above returns, so only a number that is no enumerator gets here, which is possible
  // because the tests cast the format from int.
  return QStringLiteral("unknown format");
}

// Range and ticks of one axis, as the labels show them.
QString AxisScale(const QValueAxis* axis) {
  // Numbers are formatted with the default of six significant digits, so smaller differences
  // between two scales do not count.
  return QStringLiteral("%1..%2 in %3 ticks")
      .arg(axis->min())
      .arg(axis->max())
      .arg(axis->tickCount());
}

}  // namespace

class TestGraphPage : public QObject {
  Q_OBJECT
 private slots:
  void init() { sa::test::FailOnQtWarnings(); }
  // Qt Test calls this once before the first init(), whatever the order of declaration.
  void initTestCase() { sa::ServeMainThreadQueueFromEventLoop(); }

  void drawsPointsAndCurveOverTheDataRange();
  void equalXValuesGiveAllSamplesAtOnePlace();
  void chartStaysEmptyForAModelWithoutNames();
  void severalVariablesShowTheObservedAgainstTheFittedValues();
  void oneVariableOffersBothViewsAndKeepsItsChoice();
  void picturesShowTheResidualPlotShown();
  void modelWithoutTheVariableDrawsAConstant();
  void failedSamplesLeaveGaps();
  void pageActivationWithoutRunKeepsTheDrawing();
  void savesEachPictureFormat_data();
  void savesEachPictureFormat();
  void unwritableFileIsReported();
  void redrawingKeepsTheAxes_data();
  void redrawingKeepsTheAxes();
  void saveDialogProposesTheNameWithTheFilterExtension_data();
  void saveDialogProposesTheNameWithTheFilterExtension();
  void saveDialogNameFollowsTheChosenFilter();
  void saveDialogChoosesTheFormat_data();
  void saveDialogChoosesTheFormat();
  void completedNameAsksBeforeReplacing();
  void printsToThePrinter();
  void aBigTableShowsOnePointPerPixelCellOverTheSameRange();
  void theCurveAndTheBandsLieAboveThePoints();
  void residualsComeFromTheRunsRowResults();
  void axisLabelsShowInFull_data();
  void axisLabelsShowInFull();
};

void TestGraphPage::drawsPointsAndCurveOverTheDataRange() {
  TFixture f;
  f.host.SetRows({{1, 2}, {3, 6}, {2, 4}});
  sa::TFormula& model = f.Model("a*Var1+b", {{"a", 2.0}, {"b", 0.5}});
  f.graph.DrawGraph(model);
  QCOMPARE(f.graph.GrData->count(), 3);
  QCOMPARE(f.graph.GrData->at(2), QPointF(2, 4));
  const QList<QPointF> curve = f.graph.GrSugFuncLine->points();
  QCOMPARE(curve.size(), 501);
  QCOMPARE(curve.front().x(), 1.0);
  QCOMPARE(curve[1].x(), 1.004);
  QVERIFY(std::abs(curve.back().x() - 3.0) < 1e-9);
  for (const QPointF& p : curve) QVERIFY(std::abs(p.y() - (2.0 * p.x() + 0.5)) < 1e-9);
  // The other names keep their fitted values.
  QCOMPARE(model.FindSymbol("a")->Value, 2.0);
  // Both axes cover both series.
  QVERIFY(f.graph.AxisX->min() <= 1.0 && f.graph.AxisX->max() >= 3.0);
  QVERIFY(f.graph.AxisY->min() <= 2.5 && f.graph.AxisY->max() >= 6.5);
  sa::test::SaveScreenshot(&f.graph, QStringLiteral("chart"));
}

void TestGraphPage::equalXValuesGiveAllSamplesAtOnePlace() {
  TFixture f;
  // Both rows have x = 2, so the range has no width and the step is 0. All samples land on 2, with
  // 1.5 * 2 = 3 as their value.
  f.host.SetRows({{2, 1}, {2, 3}});
  f.graph.DrawGraph(f.Model("a*Var1", {{"a", 1.5}}));
  const QList<QPointF> curve = f.graph.GrSugFuncLine->points();
  QCOMPARE(curve.size(), 501);
  for (const QPointF& p : curve) QCOMPARE(p, QPointF(2, 3));
}

void TestGraphPage::chartStaysEmptyForAModelWithoutNames() {
  TFixture f;
  f.host.SetRows({{1, 2}, {2, 4}});
  f.graph.DrawGraph(f.Model("a*Var1", {{"a", 2.0}}));
  QVERIFY(f.graph.GrSugFuncLine->count() > 0);

  // A model that did not compile has no names: the earlier drawing is cleared.
  sa::TFormula failed;
  failed.Compile("a*(");
  f.graph.DrawGraph(failed);
  QCOMPARE(f.graph.GrData->count(), 0);
  QCOMPARE(f.graph.GrSugFuncLine->count(), 0);
}

// A table of two variables, (x1, x2, y) per row.
void SetRows2(TFixture& f, const std::vector<std::array<double, 3>>& values) {
  std::vector<sa::TDataRec> rows;
  for (const auto& [x1, x2, y] : values) {
    sa::TDataRec row(2);
    row.X = {x1, x2};
    row.Y = y;
    rows.push_back(row);
  }
  f.host.table = std::make_unique<sa::TData>(2, std::move(rows));
  f.host.table->EnsureVarNames();
}

void TestGraphPage::severalVariablesShowTheObservedAgainstTheFittedValues() {
  TFixture f;
  // Fitted 2*x1 + x2: 4, 7, 9 and 3 (the last row excluded from the fit).
  SetRows2(f, {{{1, 2, 5}}, {{3, 1, 6}}, {{2, 5, 9}}, {{0, 3, 1}}});
  f.host.table->Rows[3].Mark = sa::TRowMark::Excluded;
  f.graph.CbResiduals->setChecked(true);
  f.graph.DrawGraph(f.Model("a*Var1+Var2", {{"a", 2.0}}));
  QCOMPARE(f.graph.ShownView(), sa::TGraphPage::ObservedAgainstFitted);
  QCOMPARE(f.graph.GrData->points(), (QList<QPointF>{{4, 5}, {7, 6}, {9, 9}}));
  QCOMPARE(f.graph.GrExcluded->points(), (QList<QPointF>{{3, 1}}));
  QCOMPARE(f.graph.GrSugFuncLine->count(), 0);
  // The line observed = fitted over both values' range; both axes on that one scale.
  QCOMPARE(f.graph.GrIdentityLine->points(), (QList<QPointF>{{1, 1}, {9, 9}}));
  QCOMPARE(AxisScale(f.graph.AxisX), AxisScale(f.graph.AxisY));
  QCOMPARE(f.graph.GrResiduals->points(), (QList<QPointF>{{4, 1}, {7, -1}, {9, 0}}));
  QCOMPARE(f.graph.GrExcludedResiduals->points(), (QList<QPointF>{{3, -2}}));
  QCOMPARE(f.graph.ResidualAxisX->min(), f.graph.AxisX->min());
  QCOMPARE(f.graph.ResidualAxisX->max(), f.graph.AxisX->max());
  // Titled as what they show, the axes as the grid heads the columns of their values.
  QCOMPARE(f.graph.Chart->title(), QStringLiteral("Observed against fitted values"));
  QCOMPARE(f.graph.ResidualChart->title(), QStringLiteral("Residuals against fitted values"));
  QCOMPARE(f.graph.AxisX->titleText(), QStringLiteral("Yth (theor. values)"));
  QCOMPARE(f.graph.AxisY->titleText(), QStringLiteral("Yi (obs. values)"));
  QCOMPARE(f.graph.CbResidualPlot->itemText(sa::TGraphPage::ResidualsAgainstX),
           QStringLiteral("against fitted"));
  // No curve, so no choice of it and no bands along it.
  QVERIFY(!f.graph.CbGraphView->isEnabled());
  QCOMPARE(f.graph.CbGraphView->currentIndex(), int(sa::TGraphPage::ObservedAgainstFitted));
  QVERIFY(!f.graph.CbConfidenceBand->isEnabled());
  QVERIFY(!f.graph.GrConfidenceBand->isVisible());

  // A row the model fails at has no fitted value: it is left out of both plots.
  SetRows2(f, {{{1, 2, 5}}, {{-1, 0, 6}}, {{2, 5, 9}}});
  f.graph.DrawGraph(f.Model("a*sqrt(Var1)+Var2", {{"a", 2.0}}));
  QCOMPARE(f.graph.GrData->count(), 2);
  QCOMPARE(f.graph.GrResiduals->count(), 2);
}

void TestGraphPage::oneVariableOffersBothViewsAndKeepsItsChoice() {
  TFixture f;
  f.host.SetRows({{1, 2}, {2, 4}, {3, 7}});
  f.host.table->VarNames = {"Temp_C"};
  // The run's row results: the fitted view takes them, as the grid shows them.
  f.host.results = std::make_shared<std::vector<sa::TRowResult>>();
  for (double yth : {2.5, 4.5, 6.5})
    f.host.results->emplace_back(true, yth, 0.0, std::nullopt, std::nullopt, std::nullopt);
  f.graph.DrawGraph(f.Model("a*Temp_C", {{"a", 2.0}}));
  // The curve stays the first view of one variable, as it always was.
  QCOMPARE(f.graph.ShownView(), sa::TGraphPage::CurveAgainstVariable);
  QVERIFY(f.graph.CbGraphView->isEnabled());
  QCOMPARE(f.graph.GrSugFuncLine->count(), sa::TGraphPage::CurveSamples);
  QCOMPARE(f.graph.AxisX->titleText(), QStringLiteral("Temp_C"));
  QCOMPARE(f.graph.AxisY->titleText(), QStringLiteral("Yi (obs. values)"));
  QVERIFY(f.graph.Chart->title().isEmpty());

  f.graph.CbGraphView->setCurrentIndex(sa::TGraphPage::ObservedAgainstFitted);
  QCOMPARE(f.graph.GrSugFuncLine->count(), 0);
  QCOMPARE(f.graph.GrData->points(), (QList<QPointF>{{2.5, 2}, {4.5, 4}, {6.5, 7}}));
  QCOMPARE(f.graph.AxisX->titleText(), QStringLiteral("Yth (theor. values)"));
  QCOMPARE(f.graph.Chart->title(), QStringLiteral("Observed against fitted values"));

  // A table of two variables shows its only view; one variable again, the view chosen.
  SetRows2(f, {{{1, 2, 5}}, {{3, 1, 6}}});
  f.graph.CbGraphView->setCurrentIndex(sa::TGraphPage::CurveAgainstVariable);
  f.graph.TableChanged();
  QCOMPARE(f.graph.CbGraphView->currentIndex(), int(sa::TGraphPage::ObservedAgainstFitted));
  f.host.SetRows({{1, 2}, {2, 4}});
  f.graph.TableChanged();
  QCOMPARE(f.graph.ShownView(), sa::TGraphPage::CurveAgainstVariable);
  QCOMPARE(f.graph.CbGraphView->currentIndex(), int(sa::TGraphPage::CurveAgainstVariable));
  QCOMPARE(f.graph.GrSugFuncLine->count(), sa::TGraphPage::CurveSamples);
  QCOMPARE(f.graph.AxisX->titleText(), QStringLiteral("Var1"));
  QVERIFY(f.graph.CbConfidenceBand->isEnabled());
}

void TestGraphPage::picturesShowTheResidualPlotShown() {
  TFixture f;
  f.host.SetRows({{0, 1}, {1, 3.5}, {2, 4.5}, {3, 7}});
  f.graph.SetStandardizedResiduals({-1.0, 0.5, -0.2, 0.7});
  f.graph.CbResiduals->setChecked(true);
  f.graph.DrawGraph(f.Model("a*Var1+b", {{"a", 2.0}, {"b", 1.0}}));
  QTemporaryDir dir;
  const auto svgText = [&](const QString& name) {
    const QString path = dir.filePath(name);
    if (!f.graph.SavePicture(path, sa::TPictureFormat::Svg)) return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  f.graph.CbGraphView->setCurrentIndex(sa::TGraphPage::ObservedAgainstFitted);
  const QByteArray fitted = svgText(QStringLiteral("fitted.svg"));
  QVERIFY(fitted.contains("Observed against fitted values"));
  QVERIFY(fitted.contains("Residuals against fitted values"));
  // The normal probability plot in the place of the residuals, in the file as on the page.
  f.graph.CbResidualPlot->setCurrentIndex(sa::TGraphPage::NormalProbabilityPlot);
  const QByteArray normal = svgText(QStringLiteral("normal.svg"));
  QVERIFY(normal.contains("Normal score"));
  QVERIFY(!normal.contains("Residuals against fitted values"));
}

void TestGraphPage::modelWithoutTheVariableDrawsAConstant() {
  TFixture f;
  f.host.SetRows({{0, 1}, {4, 2}});
  // Var1 does not occur in the formula, yet the samples still span the data from 0 to 4, each with
  // the value 1 + 0.25 = 1.25.
  f.graph.DrawGraph(f.Model("a+b", {{"a", 1.0}, {"b", 0.25}}));
  const QList<QPointF> curve = f.graph.GrSugFuncLine->points();
  QCOMPARE(curve.size(), 501);
  QCOMPARE(curve.front(), QPointF(0, 1.25));
  QVERIFY(std::abs(curve.back().x() - 4.0) < 1e-9);
  QCOMPARE(curve.back().y(), 1.25);
}

void TestGraphPage::failedSamplesLeaveGaps() {
  TFixture f;
  f.host.SetRows({{-1, 0}, {1, 0}});
  // The logarithm fails for the samples at and below 0.
  f.graph.DrawGraph(f.Model("a*ln(Var1)", {{"a", 1.0}}));
  const QList<QPointF> curve = f.graph.GrSugFuncLine->points();
  // The range from -1 to 1 has 501 samples in steps of 0.004, of which about 250 lie above 0. The
  // bounds leave room for rounding at the sample near 0.
  QVERIFY(curve.size() > 200 && curve.size() < 260);
  for (const QPointF& p : curve) QVERIFY(p.x() > 0);
}

void TestGraphPage::pageActivationWithoutRunKeepsTheDrawing() {
  TFixture f;
  f.host.SetRows({{1, 2}, {2, 4}});
  f.graph.DrawGraph(f.Model("a*Var1", {{"a", 2.0}}));
  // The host's model now differs from the drawn one, so a redraw by the page would show in the
  // curve.
  f.host.model.Compile("a*Var1+5");
  f.graph.PageActivated(nullptr);
  QCOMPARE(f.graph.GrSugFuncLine->count(), 501);
  // The first sample is still 2 * 1 = 2 from the old formula, so visiting the page without a run
  // did not draw again.
  QCOMPARE(f.graph.GrSugFuncLine->at(0).y(), 2.0);
}

void TestGraphPage::savesEachPictureFormat_data() {
  // The format is stored as int, which needs no registration of the enum with Qt; the test casts
  // it back.
  QTest::addColumn<int>("format");
  QTest::addColumn<QString>("name");
  QTest::newRow("svg") << int(sa::TPictureFormat::Svg) << "graph.svg";
  QTest::newRow("pdf") << int(sa::TPictureFormat::Pdf) << "graph.pdf";
  QTest::newRow("png") << int(sa::TPictureFormat::Png) << "graph.png";
  QTest::newRow("bmp") << int(sa::TPictureFormat::Bmp) << "graph.bmp";
}

void TestGraphPage::savesEachPictureFormat() {
  QFETCH(int, format);
  QFETCH(QString, name);
  TMessageRecorder messages;
  TFixture f;
  f.host.SetRows({{0, 1}, {1, 3}, {2, 5}});
  f.graph.DrawGraph(f.Model("a*Var1+b", {{"a", 2.0}, {"b", 1.0}}));
  QTemporaryDir dir;
  const QString path = dir.filePath(name);
  const auto pictureFormat = static_cast<sa::TPictureFormat>(format);
  // The return value tells only that the page reports success, so the file itself is checked after
  // it.
  QVERIFY(f.graph.SavePicture(path, pictureFormat));
  const QString fault = CheckPicture(path, pictureFormat, QSize(640, 480));
  QVERIFY2(fault.isEmpty(), qPrintable(fault));
  QVERIFY(messages.entries.empty());
}

void TestGraphPage::unwritableFileIsReported() {
  TMessageRecorder messages;
  TFixture f;
  QTemporaryDir dir;
  // The subfolder does not exist, so the file cannot be created. SavePicture() has to return false
  // and also report the failure once.
  const QString path = dir.filePath(QStringLiteral("missing/graph.png"));
  QVERIFY(!f.graph.SavePicture(path, sa::TPictureFormat::Png));
  QCOMPARE(messages.Texts("exception"),
           std::vector<std::string>{"Unable to write to " + path.toStdString() + "."});
}

// The upper ends 3, 2.7 and 1234 include round and uneven ones, as the rounding of an axis depends
// on them.
void TestGraphPage::redrawingKeepsTheAxes_data() {
  QTest::addColumn<QString>("model");
  QTest::addColumn<double>("xmax");
  QTest::newRow("line to 3") << "a*Var1+b" << 3.0;
  QTest::newRow("steep line to 2.7") << "a*Var1*7+b" << 2.7;
  QTest::newRow("line to 1234") << "a*Var1+b" << 1234.0;
}

void TestGraphPage::redrawingKeepsTheAxes() {
  QFETCH(QString, model);
  QFETCH(double, xmax);
  TFixture f;
  f.host.SetRows({{0, 0.5}, {xmax / 2, 2}, {xmax, 3.1}});
  sa::TFormula& formula = f.Model(model.toUtf8().constData(), {{"a", 1.0}, {"b", 0.0}});
  f.graph.DrawGraph(formula);
  const QString x = AxisScale(f.graph.AxisX);
  const QString y = AxisScale(f.graph.AxisY);
  const QImage first = f.graph.grab().toImage();
  // The same data drawn again (the end of a run, every later visit of the page) give the
  // same scales and the same picture.
  for (int redraw = 0; redraw < 3; ++redraw) {
    f.graph.DrawGraph(formula);
    QCOMPARE(AxisScale(f.graph.AxisX), x);
    QCOMPARE(AxisScale(f.graph.AxisY), y);
  }
  QVERIFY(f.graph.grab().toImage() == first);
  // The scale covers the data without a whole empty tick interval beside them.
  const double interval =
      (f.graph.AxisX->max() - f.graph.AxisX->min()) / (f.graph.AxisX->tickCount() - 1);
  QVERIFY2(f.graph.AxisX->max() - xmax < interval, qPrintable(x));
  QVERIFY2(f.graph.AxisX->min() > -interval, qPrintable(x));
}

void TestGraphPage::saveDialogProposesTheNameWithTheFilterExtension_data() {
  QTest::addColumn<QString>("document");
  QTest::addColumn<QString>("proposed");
  // The first filter, SVG, is the selected one.
  QTest::newRow("new document") << "Untitled"
                                << "Untitled.svg";
  // The document's own extension is replaced and not followed by a second one.
  QTest::newRow("project") << "/d/fit.sa"
                           << "/d/fit.svg";
  // The point belongs to the folder, so nothing may be cut off there; the extension is only added
  // to the name.
  QTest::newRow("point in a directory") << "/d.old/run"
                                        << "/d.old/run.svg";
}

void TestGraphPage::saveDialogProposesTheNameWithTheFilterExtension() {
  QFETCH(QString, document);
  QFETCH(QString, proposed);
  TFixture f;
  f.host.fileName = document;
  // The request is copied, as the callback's reference serves only during the call. The copy's
  // SelectedFilter may point to a variable that is gone by then, so it is not followed.
  sa::TFileDialogRequest seen;
  // The callback stands in for the file dialog for as long as this object lives.
  sa::TScopedFileDialogs dialogs([&seen](QWidget*, const sa::TFileDialogRequest& request) {
    seen = request;
    return std::optional<QString>();  // cancelled: nothing happens
  });
  f.graph.SaveGraphAs();
  QCOMPARE(seen.FileName, proposed);
  QCOMPARE(seen.Title, QStringLiteral("Save Picture"));
  QVERIFY(seen.Mode == sa::TFileDialogRequest::TMode::Save);
  QVERIFY(seen.ConfirmOverwrite);
  // The order counts as much as the texts: the filter numbers in the other tests are positions in
  // this list, from 0 for SVG to 3 for bitmap and 4 for all files.
  QCOMPARE(
      seen.Filters,
      (QStringList{"Scalable Vector Graphics (*.svg)", "Portable Document Format (*.pdf)",
                   "Portable Network Graphics (*.png)", "Bitmap file (*.bmp)", "All Files (*)"}));
}

void TestGraphPage::saveDialogNameFollowsTheChosenFilter() {
  TFixture f;
  QTemporaryDir dir;
  f.host.fileName = dir.filePath(QStringLiteral("fit.sa"));
  QStringList names;
  // The real dialog, answered as a user does: other filters, then Cancel. The name shown
  // follows the chosen filter, so it always says what will be written.
  const auto answer = sa::test::AnswerNextModal([&names](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) return;
    // These are the object names inside Qt's own file dialog, which a native system dialog would
    // not have. If they are not found, the list of names stays short and the comparison fails.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (name == nullptr || types == nullptr) return;
    names << name->text();
    // PNG comes first, then all files, then bitmap, so the step to all files shows a name that is
    // kept and not one that was never changed.
    for (int filter : {2, 4, 3}) {
      types->setCurrentIndex(filter);
      // setCurrentIndex() does not send activated(), the signal of a choice made by the user, so
      // it is emitted by hand.
      emit types->activated(filter);
      names << name->text();
    }
    dialog->reject();
  });
  f.graph.SaveGraphAs();
  // "All Files" keeps the name as it is.
  QCOMPARE(names, (QStringList{"fit.svg", "fit.png", "fit.png", "fit.bmp"}));
}

void TestGraphPage::saveDialogChoosesTheFormat_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("filter");
  QTest::addColumn<QString>("written");  // empty: nothing written
  QTest::addColumn<int>("format");
  QTest::newRow("svg filter") << "a.svg" << 0 << "a.svg" << int(sa::TPictureFormat::Svg);
  // A name that ends in a point gets the extension without a second point, so "fit." with the PDF
  // filter becomes "fit.pdf".
  QTest::newRow("proposed name takes the extension")
      << "fit." << 1 << "fit.pdf" << int(sa::TPictureFormat::Pdf);
  QTest::newRow("name without extension takes it")
      << "g" << 2 << "g.png" << int(sa::TPictureFormat::Png);
  QTest::newRow("bmp filter") << "b.bmp" << 3 << "b.bmp" << int(sa::TPictureFormat::Bmp);
  // Without a filter to go by, the extension of the name decides, in capitals too, and the name
  // keeps its spelling.
  QTest::newRow("all files, PNG in capitals")
      << "c.PNG" << 4 << "c.PNG" << int(sa::TPictureFormat::Png);
  QTest::newRow("all files, svg") << "d.svg" << 4 << "d.svg" << int(sa::TPictureFormat::Svg);
  // A known extension that was typed counts more than the filter, so name and content always
  // agree.
  QTest::newRow("typed png wins over the svg filter")
      << "graph.png" << 0 << "graph.png" << int(sa::TPictureFormat::Png);
  QTest::newRow("typed SVG wins over the bmp filter")
      << "h.SVG" << 3 << "h.SVG" << int(sa::TPictureFormat::Svg);
  // An unknown extension is refused even though the filter names a format; otherwise an SVG would
  // lie under a .gif name.
  QTest::newRow("svg filter, unknown extension") << "graph.gif" << 0 << "" << 0;
  QTest::newRow("all files, unknown extension") << "e.gif" << 4 << "" << 0;
  QTest::newRow("all files, no extension") << "f" << 4 << "" << 0;
}

void TestGraphPage::saveDialogChoosesTheFormat() {
  QFETCH(QString, typed);
  QFETCH(int, filter);
  QFETCH(QString, written);
  QFETCH(int, format);
  TMessageRecorder messages;
  TFixture f;
  f.host.SetRows({{0, 1}, {1, 3}});
  f.graph.DrawGraph(f.Model("a*Var1+b", {{"a", 2.0}, {"b", 1.0}}));
  QTemporaryDir dir;
  sa::TScopedFileDialogs dialogs([&](QWidget*, const sa::TFileDialogRequest& request) {
    if (request.SelectedFilter) *request.SelectedFilter = filter;
    return std::optional<QString>(dir.filePath(typed));
  });
  f.graph.SaveGraphAs();
  // The refused cases: no file may appear, and a single message has to name each of the four
  // extensions that would have worked.
  if (written.isEmpty()) {
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    const auto errors = messages.Texts("error");
    QCOMPARE(errors.size(), std::size_t{1});
    for (const char* ext : {".svg", ".pdf", ".png", ".bmp"})
      QVERIFY2(errors[0].find(ext) != std::string::npos, errors[0].c_str());
    return;
  }
  // Comparing the whole folder also shows that no second file was left under the name as typed.
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
  const QString fault =
      CheckPicture(dir.filePath(written), static_cast<sa::TPictureFormat>(format), QSize(640, 480));
  QVERIFY2(fault.isEmpty(), qPrintable(fault));
  QVERIFY(messages.entries.empty());
}

void TestGraphPage::completedNameAsksBeforeReplacing() {
  TMessageRecorder messages;
  TFixture f;
  QTemporaryDir dir;
  const QString existing = dir.filePath(QStringLiteral("fit.svg"));
  {
    // The inner block closes the file at its end, so its content is on disk before the page looks
    // at it.
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("kept");
  }
  sa::TScopedFileDialogs dialogs([&](QWidget*, const sa::TFileDialogRequest& request) {
    *request.SelectedFilter = 0;
    // The dialog sees only "fit.", which does not exist, so its own overwrite question cannot
    // cover "fit.svg". The page completes the name afterwards and has to ask itself.
    return std::optional<QString>(dir.filePath(QStringLiteral("fit.")));
  });
  messages.answers = {sa::TAnswer::No};
  f.graph.SaveGraphAs();
  QCOMPARE(messages.Texts("ask").size(), std::size_t{1});
  // After No the four bytes written above must still be there.
  QCOMPARE(FileStart(existing, 4), QByteArray("kept"));
  messages.answers = {sa::TAnswer::Yes};
  f.graph.SaveGraphAs();
  // After Yes the file parses as an SVG, which the old text "kept" would not, so it really was
  // replaced.
  QVERIFY(QSvgRenderer(existing).isValid());
}

void TestGraphPage::printsToThePrinter() {
  TFixture f;
  f.host.SetRows({{0, 1}, {1, 3}});
  f.graph.DrawGraph(f.Model("a*Var1+b", {{"a", 2.0}, {"b", 1.0}}));
  QTemporaryDir dir;
  QPrinter printer;
  // Printing into a PDF file needs no installed printer, and the result can be examined.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.filePath(QStringLiteral("print.pdf")));
  f.graph.PrintTo(printer);
  QCOMPARE(FileStart(dir.filePath(QStringLiteral("print.pdf")), 4), QByteArray("%PDF"));

  // The menu command shows a print preview, modally, over the chart.
  bool previewShown = false;
  const auto answer = sa::test::AnswerNextModal([&previewShown](QWidget* modal) {
    // Remembers whether the dialog was a print preview. The flag also stays false when no dialog
    // appears at all, so both failures are caught by the check at the end.
    previewShown = qobject_cast<QPrintPreviewDialog*>(modal) != nullptr;
    static_cast<QDialog*>(modal)->reject();
  });
  f.graph.PrintGraph();
  QVERIFY(previewShown);
}

void TestGraphPage::aBigTableShowsOnePointPerPixelCellOverTheSameRange() {
  TFixture f;
  std::vector<std::pair<double, double>> rows;
  for (int i = 0; i < 100000; ++i) {
    const double x = 0.1 + 9.9 * i / 99999.0;
    rows.emplace_back(x, 2.0 * x + std::sin(i * 0.37));
  }
  f.host.SetRows(rows);
  f.graph.show();
  f.graph.DrawGraph(f.Model("a*Var1", {{"a", 2.0}}));
  const int shown = static_cast<int>(f.graph.GrData->count());
  const QSizeF area = f.graph.Chart->plotArea().size();
  QVERIFY(shown > 100);
  QVERIFY(shown <= static_cast<int>(area.width() * area.height()));
  QVERIFY(shown < 100000 / 2);
  QCOMPARE(f.graph.GrSugFuncLine->count(), sa::TGraphPage::CurveSamples);
  // The points that stay span all of them: the axes are those of the whole table.
  double ymin = rows[0].second, ymax = ymin;
  for (const auto& [x, y] : rows) ymin = std::min(ymin, y), ymax = std::max(ymax, y);
  double shownMin = ymin + 1, shownMax = ymax - 1;
  for (const QPointF& p : f.graph.GrData->points())
    shownMin = std::min(shownMin, p.y()), shownMax = std::max(shownMax, p.y());
  QCOMPARE(shownMin, ymin);
  QCOMPARE(shownMax, ymax);
  sa::test::SaveScreenshot(&f.graph, QStringLiteral("chart-big-table"));

  // Its residuals wait for their plot; shown, they are reduced alike and keep the largest,
  // so the plot's symmetric scale is that of all rows.
  QCOMPARE(f.graph.GrResiduals->count(), 0);
  f.graph.CbResiduals->setChecked(true);
  const int residuals = static_cast<int>(f.graph.GrResiduals->count());
  QVERIFY(residuals > 100);
  QVERIFY(residuals < 100000 / 2);
  double largest = 0.0;
  for (const auto& [x, y] : rows) largest = std::max(largest, std::abs(y - 2.0 * x));
  QCOMPARE(f.graph.ResidualAxisY->max(), largest * 1.1);

  // The observed against the fitted values are reduced alike.
  f.graph.CbGraphView->setCurrentIndex(sa::TGraphPage::ObservedAgainstFitted);
  QVERIFY(f.graph.GrData->count() > 100);
  QVERIFY(f.graph.GrData->count() < 100000 / 2);
  QVERIFY(f.graph.GrResiduals->count() < 100000 / 2);
}

void TestGraphPage::theCurveAndTheBandsLieAboveThePoints() {
  TFixture f;
  // Rows on the curve itself, one in every pixel cell along it: drawn last, their crosses
  // would hide the whole line.
  std::vector<std::pair<double, double>> rows;
  for (int i = 0; i < 20000; ++i) rows.emplace_back(i / 19999.0, i / 19999.0);
  f.host.SetRows(rows);
  f.graph.show();
  f.graph.DrawGraph(f.Model("a*Var1", {{"a", 1.0}}));
  const QImage picture = f.graph.ChartView->grab().toImage();
  int red = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 90 && c.blue() < 90) ++red;
    }
  QVERIFY2(red > f.graph.Chart->plotArea().width() / 2, qPrintable(QString::number(red)));
  sa::test::SaveScreenshot(&f.graph, QStringLiteral("chart-curve-above-points"));
  // The chart draws its series in the order they were added: the points first.
  const QList<QAbstractSeries*> order = f.graph.Chart->series();
  QCOMPARE(order.front(), f.graph.GrData);
  for (QAbstractSeries* band : {f.graph.GrConfidenceBand, f.graph.GrPredictionBand}) {
    QVERIFY(order.indexOf(band) > order.indexOf(f.graph.GrExcluded));
    QVERIFY(order.indexOf(band) < order.indexOf(f.graph.GrSugFuncLine));
  }
  QVERIFY(order.indexOf(f.graph.GrIdentityLine) > order.indexOf(f.graph.GrExcluded));
}

void TestGraphPage::residualsComeFromTheRunsRowResults() {
  TFixture f;
  f.host.SetRows({{1, 2}, {2, 4}, {3, 7}});
  // Row results that no evaluation of the model gives: the plot shows these, and leaves out
  // a row without one (the model failed there, or an edit took it).
  f.host.results = std::make_shared<std::vector<sa::TRowResult>>();
  for (int i = 0; i < 3; ++i)
    f.host.results->emplace_back(true, 10.0 + i, 0.5 * (i + 1), std::nullopt, std::nullopt,
                                 std::nullopt);
  (*f.host.results)[1] = sa::TRowResult{};
  f.graph.CbResiduals->setChecked(true);
  f.graph.DrawGraph(f.Model("a*Var1", {{"a", 2.0}}));
  QCOMPARE(f.graph.GrResiduals->points(), (QList<QPointF>{{1, 0.5}, {3, 1.5}}));

  // Results the host took up since (another run's, a pasted table's) are not the drawing's:
  // the rows are evaluated under the drawn model.
  f.host.results = std::make_shared<std::vector<sa::TRowResult>>(*f.host.results);
  f.graph.TableChanged();
  QCOMPARE(f.graph.GrResiduals->points(), (QList<QPointF>{{1, 0}, {2, 0}, {3, 1}}));
}

void TestGraphPage::axisLabelsShowInFull_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<double>("residual");
  QTest::addColumn<int>("count");
  // The window test takes the document at large sizes; here the residuals' magnitudes.
  QTest::newRow("1600 wide, big table") << QSize(1600, 900) << 130.7 << 5000;
  QTest::newRow("640 wide, residuals to 0.00123") << QSize(640, 480) << 0.00123 << 40;
  QTest::newRow("640 wide, residuals to 4.5e7") << QSize(640, 480) << 4.5e7 << 40;
}

void TestGraphPage::axisLabelsShowInFull() {
  QFETCH(QSize, size);
  QFETCH(double, residual);
  QFETCH(int, count);
  TFixture f;
  std::vector<std::pair<double, double>> rows;
  // Residuals of both signs, the largest of them residual.
  for (int i = 0; i < count; ++i)
    rows.emplace_back(i, 3.0 * i + residual * (i % 2 == 0 ? 1.0 : -0.5));
  f.host.SetRows(rows);
  f.graph.resize(size);
  f.graph.show();
  // The page lays itself out before the first drawing, its residual plot hidden, as in a
  // document that shows the page before its first run ends.
  QVERIFY(QTest::qWaitForWindowExposed(&f.graph));
  QCoreApplication::processEvents();
  f.graph.DrawGraph(f.Model("a*Var1", {{"a", 3.0}}));
  QCoreApplication::processEvents();
  // The plot turned on after the drawing, as a user does.
  f.graph.CbResiduals->setChecked(true);
  QCoreApplication::processEvents();
  for (const QChartView* view : {f.graph.ChartView, f.graph.ResidualView}) {
    const QStringList texts = sa::test::DrawnTexts(*view);
    QVERIFY(texts.size() > 3);
    for (const QString& text : texts)
      QVERIFY2(!text.endsWith(QStringLiteral("...")) && !text.endsWith(QChar(0x2026)),
               qPrintable(texts.join(QStringLiteral(" | "))));
  }
}

QTEST_MAIN(TestGraphPage)
#include "GraphPageTest.moc"
