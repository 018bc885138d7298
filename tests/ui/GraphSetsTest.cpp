// The "Graph" page of a table of several data sets: each set's points, curve, bands and
// residuals in its own colour at its own parameter values, a legend of the set names, the
// drawing before any run, and the picture showing what the page shows.
#include <QAreaSeries>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>
#include <cmath>
#include <set>

#include "MessageRecorder.h"
#include "PageTestHost.h"
#include "engine/context/RunStatistics.h"
#include "engine/run/CallQueue.h"
#include "engine/sets/SetTables.h"
#include "engine/settings/RunSettings.h"
#include "ui/QtMessageSink.h"
#include "ui/GraphMarkers.h"
#include "ui/GraphPage.h"

using sa::test::TPageTestHost;

namespace {

constexpr int Sets = 4;
constexpr int RowsPerSet = 6;
// The rows of set 1 excluded by hand and of set 2 excluded by the outlier test.
constexpr int ExcludedRow = RowsPerSet + 3;
constexpr int OutlierRow = 2 * RowsPerSet + 1;

// y = 2 x + offset(s) + a wobble at x = s, s + 1, ... (each set over its own range), the
// sets named "Set 0".."Set 3". The document's start values are a = 2, b = 0; sets 1..3 have
// their own b = 10 s, set 0 takes the document's.
double Offset(int set) { return 10.0 * set; }

struct TFixture {
  explicit TFixture(int sets = Sets, int rowsPerSet = RowsPerSet) : graph(host) {
    graph.resize(800, 600);
    host.graph = &graph;
    std::vector<sa::TDataRec> rows;
    for (int s = 0; s < sets; ++s)
      for (int i = 0; i < rowsPerSet; ++i) {
        sa::TDataRec row(1);
        row.X[0] = s + i;
        row.Y = 2.0 * row.X[0] + Offset(s) + (i % 2 == 0 ? 0.3 : -0.2);
        row.Set = static_cast<std::uint16_t>(s);
        rows.push_back(row);
      }
    rows[ExcludedRow].Mark = sa::TRowMark::Excluded;
    rows[OutlierRow].Mark = sa::TRowMark::Outlier;
    host.table = std::make_unique<sa::TData>(1, std::move(rows));
    sa::TData& table = *host.table;
    table.EnsureVarNames();
    for (int s = 0; s < sets; ++s) table.SetNames.push_back("Set " + std::to_string(s));
    table.Formula = "a*Var1+b";
    table.LastParams = {{"a", 2.0}, {"b", 0.0}};
    table.SetParams.resize(sets);
    for (int s = 1; s < sets; ++s) table.SetParams[s].Values = {{"b", Offset(s)}};
    host.model.Compile(table.Formula);
  }
  // Draws the document's model, as a run's end does.
  void Draw() { graph.DrawGraph(host.model); }
  // A separate fit of the sets ending at their present values: each set's statistics at
  // them, as the host keeps it after the fit.
  std::shared_ptr<sa::TSetsFitSummary> SetsFit() {
    auto fit = std::make_shared<sa::TSetsFitSummary>();
    fit->Success = true;
    const std::vector<std::vector<int>> rows = sa::RowsBySet(*host.table);
    for (int s = 0; s < sa::SetCount(*host.table); ++s) {
      const sa::TData sub = sa::SetTable(*host.table, s, rows[s]);
      sa::TFormula model;
      model.CompileCopyOf(host.model);
      sa::LastParamsToFormula(sub, model);
      sa::TSetFit& set = fit->Sets.emplace_back();
      set.Name = host.table->SetNames[s];
      set.Set = s;
      set.Statistics = sa::StatisticsAtModel(sub, model, sa::LossSquares);
      set.Values = sa::SetValues(*host.table, s, model);
    }
    return fit;
  }
  const sa::TGraphPage::TSetSeries& Series(int set) const { return graph.SetSeries.at(set); }

  TPageTestHost host;
  sa::TGraphPage graph;
};

// The legend's shown labels, in order, once the chart has laid it out.
QStringList LegendLabels(const QChart& chart) {
  QCoreApplication::processEvents();
  QStringList labels;
  for (QLegendMarker* marker : chart.legend()->markers()) {
    if (marker->isVisible()) labels << marker->label();
  }
  return labels;
}

}  // namespace

class TestGraphSets : public QObject {
  Q_OBJECT
 private slots:
  void init() { sa::test::FailOnQtWarnings(); }
  void initTestCase() { sa::ServeMainThreadQueueFromEventLoop(); }

  void eachSetIsDrawnInItsOwnColourAtItsOwnValues();
  void theLegendNamesTheSetsAsTheTableDoes();
  void residualsArePlottedPerSetInTheSetsColour();
  void bandsComeFromEachSetsOwnStatistics();
  void observedAgainstFittedIsDrawnPerSet();
  void oneSetShownAloneIsNamedByTheTitle();
  void aTableOfMoreSetsThanColoursShowsOneAtATime();
  void aLegendTooLongForARowGoesBesideThePlotInLineWithTheResiduals();
  void aTableChangingBetweenOneAndSeveralSetsChangesItsSeries();
  void aBigTableDrawsTheSetsResidualsWhenTheirPlotIsShown();
  void aProjectOfSeveralSetsIsDrawnBeforeAnyRun();
  void thePictureShowsTheLegendOfTheSets();
};

void TestGraphSets::eachSetIsDrawnInItsOwnColourAtItsOwnValues() {
  TFixture f;
  f.Draw();
  QCOMPARE(static_cast<int>(f.graph.SetSeries.size()), Sets);
  // The one-set series take no part.
  QCOMPARE(f.graph.GrData->count(), 0);
  QCOMPARE(f.graph.GrSugFuncLine->count(), 0);
  std::set<QRgb> colours;
  for (int s = 0; s < Sets; ++s) {
    const auto& series = f.Series(s);
    const QColor colour = sa::SetColor(s);
    colours.insert(colour.rgb());
    QCOMPARE(series.Points->color(), colour);
    QCOMPARE(series.Curve->pen().color(), colour);
    QCOMPARE(series.Excluded->color(), colour);
    QCOMPARE(series.Outliers->color(), colour);
    // The set's own rows: its included ones as points, its marked ones hollow.
    const int excluded = s == 1 ? 1 : 0;
    const int outliers = s == 2 ? 1 : 0;
    QCOMPARE(series.Points->count(), RowsPerSet - excluded - outliers);
    QCOMPARE(series.Excluded->count(), excluded);
    QCOMPARE(series.Outliers->count(), outliers);
    for (const QPointF& p : series.Points->points()) {
      QVERIFY(p.x() >= s && p.x() <= s + RowsPerSet - 1);
      QVERIFY(std::abs(p.y() - (2.0 * p.x() + Offset(s))) < 0.5);
    }
    // The curve over the set's own range, at the set's b (set 0 at the document's).
    QCOMPARE(series.Curve->count(), sa::TGraphPage::CurveSamples);
    QCOMPARE(series.Curve->at(0), QPointF(s, 2.0 * s + Offset(s)));
    const QPointF last = series.Curve->at(series.Curve->count() - 1);
    QVERIFY(std::abs(last.x() - (s + RowsPerSet - 1)) < 1e-9);
    QVERIFY(std::abs(last.y() - (2.0 * last.x() + Offset(s))) < 1e-9);
  }
  QCOMPARE(static_cast<int>(colours.size()), Sets);
  QCOMPARE(f.Series(1).Excluded->at(0), QPointF(f.host.table->Rows[ExcludedRow].X[0],
                                                      f.host.table->Rows[ExcludedRow].Y));
  // One scale for all sets.
  QVERIFY(f.graph.AxisX->min() <= 0.0 && f.graph.AxisX->max() >= Sets + RowsPerSet - 2);
  QVERIFY(f.graph.AxisY->max() >= 2.0 * (Sets + RowsPerSet - 2) + Offset(Sets - 1));
}

void TestGraphSets::theLegendNamesTheSetsAsTheTableDoes() {
  TFixture f;
  f.Draw();
  QVERIFY(f.graph.Chart->legend()->isVisible());
  QCOMPARE(LegendLabels(*f.graph.Chart),
           (QStringList{"Set 0", "Set 1", "Set 2", "Set 3"}));
  // Bands shown (their series made visible) add no entries.
  f.host.setsFit = f.SetsFit();
  f.graph.CbPredictionBand->setChecked(true);
  f.graph.CbConfidenceBand->setChecked(false);
  f.graph.CbConfidenceBand->setChecked(true);
  QCOMPARE(LegendLabels(*f.graph.Chart),
           (QStringList{"Set 0", "Set 1", "Set 2", "Set 3"}));
  // A set renamed (the grid's edit) is renamed in the legend at the redrawing.
  f.host.table->SetNames[2] = "Mutant";
  f.graph.TableChanged();
  QCOMPARE(LegendLabels(*f.graph.Chart), (QStringList{"Set 0", "Set 1", "Mutant", "Set 3"}));
}

void TestGraphSets::residualsArePlottedPerSetInTheSetsColour() {
  TFixture f;
  f.graph.CbResiduals->setChecked(true);
  f.Draw();
  for (int s = 0; s < Sets; ++s) {
    const auto& series = f.Series(s);
    QCOMPARE(series.Residuals->borderColor(), sa::SetColor(s));
    QCOMPARE(series.ExcludedResiduals->borderColor(), sa::SetColor(s));
    const int marked = s == 1 || s == 2 ? 1 : 0;
    QCOMPARE(series.Residuals->count(), RowsPerSet - marked);
    QCOMPARE(series.ExcludedResiduals->count(), marked);
    // Observed minus the set's own curve: the wobble, not the offset between sets.
    for (const QPointF& p : series.Residuals->points())
      QVERIFY2(std::abs(p.y()) < 0.31, qPrintable(QStringLiteral("set %1: %2").arg(s).arg(p.y())));
  }
  QCOMPARE(f.graph.GrResiduals->count(), 0);
  QVERIFY(f.graph.ResidualAxisY->max() >= 0.3 && f.graph.ResidualAxisY->max() < 1.0);
}

void TestGraphSets::bandsComeFromEachSetsOwnStatistics() {
  TFixture f;
  f.graph.CbPredictionBand->setChecked(true);
  f.Draw();
  // No statistics, no bands.
  for (int s = 0; s < Sets; ++s) QCOMPARE(f.Series(s).ConfidenceBand->upperSeries()->count(), 0);

  f.host.setsFit = f.SetsFit();
  for (const sa::TSetFit& set : f.host.setsFit->Sets) QVERIFY(set.Statistics.Available());
  // Set 3's statistics belong to another model (one parameter), and set 2's start value was
  // changed since the fit: neither gets a band.
  f.host.setsFit->Sets[3].Statistics.Parameters.pop_back();
  f.host.table->SetParams[2].Values.front().Value += 1.0;
  f.Draw();
  for (int s = 0; s < Sets; ++s) {
    const auto& series = f.Series(s);
    const QList<QPointF> upper = series.ConfidenceBand->upperSeries()->points();
    const QList<QPointF> lower = series.ConfidenceBand->lowerSeries()->points();
    const QList<QPointF> wide = series.PredictionBand->upperSeries()->points();
    if (s >= 2) {
      QVERIFY(upper.isEmpty() && wide.isEmpty());
      continue;
    }
    QCOMPARE(upper.size(), sa::TGraphPage::CurveSamples);
    QCOMPARE(series.ConfidenceBand->color().rgb(), sa::SetColor(s).rgb());
    for (qsizetype k = 0; k < upper.size(); k += 50) {
      // About the set's own curve, the prediction band the wider.
      const double fitted = series.Curve->at(k).y();
      QVERIFY(std::abs((upper[k].y() + lower[k].y()) / 2 - fitted) < 1e-9);
      QVERIFY(upper[k].y() > fitted);
      QVERIFY(wide[k].y() > upper[k].y());
    }
  }
  // The distribution plots take the standardized residuals of the sets with statistics.
  f.graph.CbResiduals->setChecked(true);
  f.graph.CbResidualPlot->setCurrentIndex(sa::TGraphPage::NormalProbabilityPlot);
  QCOMPARE(f.graph.GrNormalScores->count(), 2 * RowsPerSet - 1);
  f.graph.CbSet->setCurrentIndex(2);  // set 1 alone
  QCOMPARE(f.graph.GrNormalScores->count(), RowsPerSet - 1);
  f.graph.CbSet->setCurrentIndex(0);
  // The check boxes show and hide every set's bands.
  f.graph.CbConfidenceBand->setChecked(false);
  for (int s = 0; s < Sets; ++s) {
    QVERIFY(!f.Series(s).ConfidenceBand->isVisible());
    QVERIFY(f.Series(s).PredictionBand->isVisible());
  }
}

void TestGraphSets::observedAgainstFittedIsDrawnPerSet() {
  TFixture f;
  f.graph.CbResiduals->setChecked(true);
  f.graph.CbGraphView->setCurrentIndex(sa::TGraphPage::ObservedAgainstFitted);
  f.Draw();
  double lo = 1e300, hi = -1e300;
  for (int s = 0; s < Sets; ++s) {
    const auto& series = f.Series(s);
    QCOMPARE(series.Curve->count(), 0);
    const int marked = s == 1 || s == 2 ? 1 : 0;
    QCOMPARE(series.Points->count(), RowsPerSet - marked);
    for (const QPointF& p : series.Points->points()) {
      // (the set's own fitted value, observed)
      QVERIFY(std::abs(p.y() - p.x()) < 0.31);
      lo = std::min({lo, p.x(), p.y()});
      hi = std::max({hi, p.x(), p.y()});
    }
    // Residuals against the fitted values.
    for (const QPointF& p : series.Residuals->points()) QVERIFY(p.x() >= lo - 1 && p.x() <= hi + 1);
  }
  QCOMPARE(f.graph.GrIdentityLine->count(), 2);
  QVERIFY(f.graph.GrIdentityLine->at(0).x() <= lo && f.graph.GrIdentityLine->at(1).x() >= hi);
}

void TestGraphSets::oneSetShownAloneIsNamedByTheTitle() {
  TFixture f;
  f.graph.CbResiduals->setChecked(true);
  f.Draw();
  QVERIFY(!f.graph.CbSet->isHidden());
  QCOMPARE(f.graph.CbSet->count(), Sets + 1);
  QCOMPARE(f.graph.CbSet->itemText(0), QStringLiteral("all data sets"));
  QCOMPARE(f.graph.CbSet->itemText(3), QStringLiteral("Set 2"));
  QCOMPARE(f.graph.Chart->title(), QString());
  f.graph.CbSet->setCurrentIndex(3);
  QCOMPARE(static_cast<int>(f.graph.SetSeries.size()), 1);
  const auto& alone = f.Series(0);
  QCOMPARE(alone.Set, 2);
  QCOMPARE(alone.Points->color(), sa::SetColor(2));
  QCOMPARE(alone.Curve->at(0), QPointF(2.0, 4.0 + Offset(2)));
  QCOMPARE(alone.Residuals->count(), RowsPerSet - 1);
  QCOMPARE(f.graph.Chart->title(), QStringLiteral("Set 2"));
  QCOMPARE(LegendLabels(*f.graph.Chart), QStringList());
  QVERIFY(!f.graph.Chart->legend()->isVisible());
  // The scales are the set's own.
  QVERIFY(f.graph.AxisX->min() >= 1.0 && f.graph.AxisX->max() <= 8.0);
  f.graph.CbGraphView->setCurrentIndex(sa::TGraphPage::ObservedAgainstFitted);
  QCOMPARE(f.graph.Chart->title(), QStringLiteral("Set 2: observed against fitted values"));
  // The choice stays over a change of the table.
  f.graph.TableChanged();
  QCOMPARE(f.Series(0).Set, 2);
  f.graph.CbSet->setCurrentIndex(0);
  QCOMPARE(static_cast<int>(f.graph.SetSeries.size()), Sets);
  QCOMPARE(f.graph.Chart->title(), QStringLiteral("Observed against fitted values"));
}

void TestGraphSets::aTableOfMoreSetsThanColoursShowsOneAtATime() {
  constexpr int Many = sa::TGraphPage::MaxSetsTogether + 2;
  TFixture f(Many);
  f.Draw();
  // All of them together are not offered; the first set is shown.
  auto* items = qobject_cast<QStandardItemModel*>(f.graph.CbSet->model());
  QVERIFY(items && !items->item(0)->isEnabled());
  QCOMPARE(f.graph.CbSet->currentIndex(), 1);
  QCOMPARE(static_cast<int>(f.graph.SetSeries.size()), 1);
  QCOMPARE(f.Series(0).Set, 0);
  QCOMPARE(f.graph.Chart->title(), QStringLiteral("Set 0"));
  f.graph.CbSet->setCurrentIndex(Many);
  QCOMPARE(f.Series(0).Set, Many - 1);
  QCOMPARE(f.Series(0).Curve->pen().color(), sa::SetColor(Many - 1));
  QCOMPARE(f.Series(0).Curve->at(0), QPointF(Many - 1, 2.0 * (Many - 1) + Offset(Many - 1)));
  // Fewer sets again (the last two moved into the first): all of them are offered, and a
  // chosen set the table no longer has gives way to all of them.
  for (sa::TDataRec& row : f.host.table->Rows)
    if (row.Set >= sa::TGraphPage::MaxSetsTogether) row.Set = 0;
  f.host.table->SetNames.resize(sa::TGraphPage::MaxSetsTogether);
  f.host.table->SetParams.resize(sa::TGraphPage::MaxSetsTogether);
  f.graph.TableChanged();
  QVERIFY(items->item(0)->isEnabled());
  QCOMPARE(f.graph.CbSet->count(), sa::TGraphPage::MaxSetsTogether + 1);
  QCOMPARE(f.graph.CbSet->currentIndex(), 0);
  QCOMPARE(static_cast<int>(f.graph.SetSeries.size()), sa::TGraphPage::MaxSetsTogether);
  QCOMPARE(f.graph.Chart->title(), QString());
}

void TestGraphSets::aLegendTooLongForARowGoesBesideThePlotInLineWithTheResiduals() {
  TFixture f(sa::TGraphPage::MaxSetsTogether);
  for (int s = 0; s < sa::TGraphPage::MaxSetsTogether; ++s)
    f.host.table->SetNames[s] = "Compound " + std::string(1, static_cast<char>('A' + s));
  f.graph.CbResiduals->setChecked(true);
  QTemporaryDir dir;
  for (const auto& [width, place] : {std::pair{700, Qt::AlignRight}, std::pair{2000, Qt::AlignTop}}) {
    f.graph.resize(width, 500);
    f.Draw();
    // A picture lays the charts out as the page shows them.
    QVERIFY(f.graph.SavePicture(dir.filePath(QStringLiteral("sets.png")), sa::TPictureFormat::Png));
    QCOMPARE(f.graph.Chart->legend()->alignment(), place);
    const QRectF main = f.graph.Chart->plotArea();
    const QRectF residuals = f.graph.ResidualChart->plotArea();
    QVERIFY2(std::abs(main.left() - residuals.left()) <= 1.0 &&
                 std::abs(main.right() - residuals.right()) <= 1.0,
             qPrintable(QStringLiteral("%1..%2 above %3..%4")
                            .arg(main.left()).arg(main.right())
                            .arg(residuals.left()).arg(residuals.right())));
  }
}

void TestGraphSets::aTableChangingBetweenOneAndSeveralSetsChangesItsSeries() {
  TFixture f;
  f.Draw();
  QCOMPARE(static_cast<int>(f.graph.SetSeries.size()), Sets);
  const int seriesOfSets = static_cast<int>(f.graph.Chart->series().size());
  // Two sets fewer (rows moved into set 0, as the grid's edits do): two sets drawn.
  for (sa::TDataRec& row : f.host.table->Rows)
    if (row.Set >= 2) row.Set = 0;
  f.host.table->SetNames.resize(2);
  f.host.table->SetParams.resize(2);
  f.graph.TableChanged();
  QCOMPARE(static_cast<int>(f.graph.SetSeries.size()), 2);
  QCOMPARE(f.Series(0).Points->count(), 3 * RowsPerSet - 1);
  QCOMPARE(LegendLabels(*f.graph.Chart), (QStringList{"Set 0", "Set 1"}));
  // One set: drawn as a one-set table always was, without a legend.
  for (sa::TDataRec& row : f.host.table->Rows) row.Set = 0;
  f.host.table->SetNames.clear();
  f.host.table->SetParams.clear();
  f.graph.TableChanged();
  QVERIFY(f.graph.SetSeries.empty());
  QVERIFY(!f.graph.Chart->legend()->isVisible());
  QVERIFY(f.graph.CbSet->isHidden());
  QCOMPARE(f.graph.GrData->count(), Sets * RowsPerSet - 2);
  QCOMPARE(f.graph.GrSugFuncLine->count(), sa::TGraphPage::CurveSamples);
  QVERIFY(static_cast<int>(f.graph.Chart->series().size()) < seriesOfSets);
  QCOMPARE(f.graph.ResidualChart->series().size(), 3);
}

void TestGraphSets::aBigTableDrawsTheSetsResidualsWhenTheirPlotIsShown() {
  constexpr int Rows = sa::TGraphPage::ScatterAllUpTo / Sets + 100;
  TFixture f(Sets, Rows);
  f.Draw();
  // Their plot hidden, a big table's residuals wait; the check box draws them, each set's.
  for (int s = 0; s < Sets; ++s) QCOMPARE(f.Series(s).Residuals->count(), 0);
  f.graph.CbResiduals->setChecked(true);
  for (int s = 0; s < Sets; ++s) {
    QVERIFY(f.Series(s).Residuals->count() > 0);
    QVERIFY(f.Series(s).Residuals->count() <= Rows);
    QCOMPARE(f.Series(s).Residuals->borderColor(), sa::SetColor(s));
  }
  QCOMPARE(f.graph.GrResiduals->count(), 0);
}

void TestGraphSets::aProjectOfSeveralSetsIsDrawnBeforeAnyRun() {
  TFixture f;
  f.graph.PageHidden();
  f.graph.PageActivated(nullptr);
  QCOMPARE(static_cast<int>(f.graph.SetSeries.size()), Sets);
  QCOMPARE(f.Series(3).Curve->at(0), QPointF(3.0, 6.0 + Offset(3)));
  // A model typed since is drawn at the next visit.
  f.host.model.Compile("a*Var1");
  f.graph.PageHidden();
  f.graph.PageActivated(nullptr);
  QCOMPARE(f.Series(3).Curve->at(0), QPointF(3.0, 6.0));

  // A table of one set shows nothing before a run, as it always did.
  TPageTestHost host;
  host.SetLine(2.0, 1.0);
  host.model.Compile("a*Var1+b");
  sa::TGraphPage graph(host);
  graph.PageHidden();
  graph.PageActivated(nullptr);
  QCOMPARE(graph.GrData->count(), 0);
  QVERIFY(graph.SetSeries.empty());
}

void TestGraphSets::thePictureShowsTheLegendOfTheSets() {
  TFixture f;
  f.Draw();
  // Changed just before the picture: the picture shows the change.
  f.host.table->SetNames[1] = "Compound B";
  for (sa::TDataRec& row : f.host.table->Rows)
    if (row.Set == 3) row.Set = 2;
  f.host.table->SetNames.resize(3);
  f.graph.TableChanged();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sets.svg"));
  QVERIFY(f.graph.SavePicture(path, sa::TPictureFormat::Svg));
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray svg = file.readAll();
  for (const char* name : {"Set 0", "Compound B", "Set 2"}) QVERIFY2(svg.contains(name), name);
  QVERIFY(!svg.contains("Set 3"));
  // Each set's colour is in the picture.
  for (int s = 0; s < 3; ++s)
    QVERIFY2(svg.contains(sa::SetColor(s).name().toLatin1()), qPrintable(sa::SetColor(s).name()));
  QVERIFY(!svg.contains(sa::SetColor(3).name().toLatin1()));
}

QTEST_MAIN(TestGraphSets)
#include "GraphSetsTest.moc"
