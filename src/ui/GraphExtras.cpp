// The graph page's parts beyond the points and the curve: the confidence and prediction
// bands of the last fit, the residual plot below the chart, and the check boxes of both.

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "data/Results.h"
#include "data/ScatterCells.h"
#include "engine/context/RunStatistics.h"
#include "ui/GraphPage.h"

namespace sa {
namespace {

// The share of the chart area's height the residual plot takes.
constexpr int MainStretch = 2;
constexpr int ResidualStretch = 1;

}  // namespace

QAreaSeries* TGraphPage::NewBand(const QString& name, const QColor& fill) {
  // An area series does not own its lines; the band, their parent, takes them with it.
  auto* band = new QAreaSeries;
  band->setUpperSeries(new QLineSeries(band));
  band->setLowerSeries(new QLineSeries(band));
  band->setName(name);
  band->setBrush(fill);
  band->setPen(Qt::NoPen);
  band->setPointsVisible(false);
  return band;
}

void TGraphPage::BuildExtras() {
  // Shaded in a light tint of the curve's red (the confidence band) or of grey (the
  // prediction band, wider, drawn behind it).
  GrPredictionBand = NewBand(QStringLiteral("Prediction band"), QColor(110, 110, 110, 60));
  GrConfidenceBand = NewBand(QStringLiteral("Confidence band"), QColor(255, 0, 0, 55));
  // The series added first is drawn first: the points at the bottom, then the bands and the
  // curve, which a big table's points would otherwise hide.
  Chart->removeSeries(GrSugFuncLine);
  Chart->removeSeries(GrData);
  Chart->removeSeries(GrExcluded);
  Chart->removeSeries(GrOutliers);
  for (QAbstractSeries* series : std::initializer_list<QAbstractSeries*>{
           GrData, GrExcluded, GrOutliers, GrPredictionBand, GrConfidenceBand, GrSugFuncLine}) {
    Chart->addSeries(series);
    series->attachAxis(AxisX);
    series->attachAxis(AxisY);
  }

  ResidualChart = NewChart(QMargins(ChartLeftMargin, 0, ChartRightMargin, 2));
  GrZeroLine = new QLineSeries;
  GrZeroLine->setName(QStringLiteral("Zero"));
  GrZeroLine->setPen(QPen(QColor(Qt::darkGray), 1.0, Qt::DashLine));
  GrResiduals = new QScatterSeries;
  GrResiduals->setName(QStringLiteral("Residuals"));
  GrResiduals->setColor(Qt::blue);
  GrResiduals->setBorderColor(Qt::blue);
  GrResiduals->setMarkerSize(5);
  GrExcludedResiduals = new QScatterSeries;
  GrExcludedResiduals->setName(QStringLiteral("Excluded residuals"));
  GrExcludedResiduals->setBrush(Qt::NoBrush);
  GrExcludedResiduals->setBorderColor(Qt::blue);
  GrExcludedResiduals->setMarkerSize(5);
  ResidualChart->addSeries(GrZeroLine);
  ResidualChart->addSeries(GrResiduals);
  ResidualChart->addSeries(GrExcludedResiduals);
  const QFont axisFont(QStringLiteral("Arial"));
  ResidualAxisX = new QValueAxis;
  ResidualAxisX->setMinorTickCount(0);
  ResidualAxisY = new QValueAxis;
  ResidualAxisY->setTitleText(QStringLiteral("Resid."));
  ResidualAxisY->setTitleFont(axisFont);
  ResidualAxisY->setTitleBrush(Qt::black);
  ResidualAxisY->setMinorTickCount(0);
  ResidualAxisY->setTickCount(3);
  ResidualChart->addAxis(ResidualAxisX, Qt::AlignBottom);
  ResidualChart->addAxis(ResidualAxisY, Qt::AlignLeft);
  for (QXYSeries* series :
       std::initializer_list<QXYSeries*>{GrZeroLine, GrResiduals, GrExcludedResiduals}) {
    series->attachAxis(ResidualAxisX);
    series->attachAxis(ResidualAxisY);
  }
  ResidualAxisX->setRange(0.0, 1.0);
  ResidualAxisY->setRange(-1.0, 1.0);
  // One X scale for both charts: the residual plot follows the main chart's axis.
  connect(AxisX, &QValueAxis::rangeChanged, ResidualAxisX,
          [this](qreal lo, qreal hi) { ResidualAxisX->setRange(lo, hi); });
  connect(AxisX, &QValueAxis::tickCountChanged, ResidualAxisX,
          [this](int count) { ResidualAxisX->setTickCount(count); });

  ChartArea = new QWidget(this);
  ResidualView = new QChartView(ResidualChart, ChartArea);
  ResidualView->setRenderHint(QPainter::Antialiasing);
  ResidualView->setBackgroundBrush(Qt::white);
  ResidualView->setMinimumHeight(60);
  ChartView->setParent(ChartArea);
  auto* charts = new QVBoxLayout(ChartArea);
  charts->setContentsMargins(0, 0, 0, 0);
  charts->setSpacing(0);
  charts->addWidget(ChartView, MainStretch);
  charts->addWidget(ResidualView, ResidualStretch);
  // Each layout of either chart (a resize, new axis labels) lines the two up again. A
  // chart's own layout tells where its plot area would start with the base margin; the
  // other chart's plot area may still wait for its next layout.
  for (int i = 0; i < 2; ++i) {
    QChart* chart = i == 0 ? Chart : ResidualChart;
    connect(chart, &QChart::plotAreaChanged, this, [this, i, chart](const QRectF& area) {
      naturalLeft_[i] = area.left() - (chart->margins().left() - ChartLeftMargin);
      AlignPlotAreas();
    });
  }

  auto* choices = new QWidget(this);
  Choices = choices;
  CbConfidenceBand = new QCheckBox(QStringLiteral("Confidence band"), choices);
  CbConfidenceBand->setChecked(true);
  CbConfidenceBand->setToolTip(QStringLiteral(
      "The 95 % confidence band: where the fitted curve lies with 95 % confidence, from the "
      "parameters' covariance"));
  CbPredictionBand = new QCheckBox(QStringLiteral("Prediction band"), choices);
  CbPredictionBand->setToolTip(
      QStringLiteral("The 95 % prediction band: where a new observation falls with 95 % "
                     "probability"));
  // Off at first: the chart keeps the whole page until the residuals are asked for.
  CbResiduals = new QCheckBox(QStringLiteral("Residuals"), choices);
  CbResiduals->setToolTip(
      QStringLiteral("A residual plot below the chart: observed minus fitted value against X"));
  auto* row = new QHBoxLayout(choices);
  row->setContentsMargins(4, 0, 4, 0);
  row->addWidget(CbConfidenceBand);
  row->addWidget(CbPredictionBand);
  row->addWidget(CbResiduals);
  row->addStretch(1);
  for (QCheckBox* box : {CbConfidenceBand, CbPredictionBand, CbResiduals})
    connect(box, &QCheckBox::toggled, this, [this] {
      ApplyExtrasVisibility();
      // From the private copy of the drawn formula: the residuals of the curve shown.
      if (residualsWait_ && !waiting_ && CbResiduals->isChecked() && lastFormula_ &&
          host_.DataTable())
        DrawResiduals(*lastFormula_);
      ScaleAxes();
    });
  BuildDiagnostics();
  ApplyExtrasVisibility();
}

void TGraphPage::SetStatistics(const TFitStatistics* stats) {
  if (stats) {
    stats_ = *stats;
  } else {
    stats_.reset();
  }
}

void TGraphPage::ClearExtras() {
  for (QAreaSeries* band : {GrConfidenceBand, GrPredictionBand}) {
    band->upperSeries()->clear();
    band->lowerSeries()->clear();
  }
  GrResiduals->clear();
  GrExcludedResiduals->clear();
  GrZeroLine->clear();
  for (const TSetSeries& set : SetSeries) {
    for (QAreaSeries* band : {set.ConfidenceBand, set.PredictionBand}) {
      band->upperSeries()->clear();
      band->lowerSeries()->clear();
    }
    set.Residuals->clear();
    set.ExcludedResiduals->clear();
  }
}

void TGraphPage::ApplyExtrasVisibility() {
  // The bands lie along the first variable: the view of the fitted values has none, and
  // their boxes keep their state for the curve.
  const bool curve = CbGraphView == nullptr || ShownView() == CurveAgainstVariable;
  for (QCheckBox* box : {CbConfidenceBand, CbPredictionBand}) box->setEnabled(curve);
  GrConfidenceBand->setVisible(curve && CbConfidenceBand->isChecked());
  GrPredictionBand->setVisible(curve && CbPredictionBand->isChecked());
  for (const TSetSeries& set : SetSeries) {
    set.ConfidenceBand->setVisible(GrConfidenceBand->isVisible());
    set.PredictionBand->setVisible(GrPredictionBand->isVisible());
  }
  ShowLegendOfSets();
  const bool againstX = CbResidualPlot->currentIndex() == ResidualsAgainstX;
  ResidualView->setVisible(CbResiduals->isChecked() && againstX);
  DiagnosticView->setVisible(CbResiduals->isChecked() && !againstX);
}

void TGraphPage::DrawExtras(TFormula& formula, const std::vector<double>& positions) {
  const TData& table = *host_.DataTable();
  // A big table's residuals cost thousands of markers: they are drawn only while their plot
  // is shown (the check box draws them when it shows the plot).
  residualsWait_ = table.RowCount > ScatterAllUpTo && !CbResiduals->isChecked();
  if (!residualsWait_) DrawResiduals(formula);
  if (!positions.empty())
    GrZeroLine->replace({QPointF(positions.front(), 0.0), QPointF(positions.back(), 0.0)});

  // Bands only from statistics of the same parameters, and never from a failed set.
  if (stats_) DrawBands(table, formula, *stats_, positions, GrConfidenceBand, GrPredictionBand);
}

void TGraphPage::DrawBands(const TData& table, TFormula& formula, const TFitStatistics& stats,
                           const std::vector<double>& positions, QAreaSeries* confidence,
                           QAreaSeries* prediction) {
  if (!stats.Available()) return;
  std::vector<TFittedPoint> curve;
  try {
    curve = CurveWithBands(table, formula, stats, positions);
  } catch (const std::invalid_argument&) {
    return;
  }
  QList<QPointF> confidenceHigh, confidenceLow, predictionHigh, predictionLow;
  for (const TFittedPoint& p : curve) {
    if (!p.Ok || !std::isfinite(p.Prediction)) continue;
    confidenceHigh.append(QPointF(p.X, p.Fitted + p.Confidence));
    confidenceLow.append(QPointF(p.X, p.Fitted - p.Confidence));
    predictionHigh.append(QPointF(p.X, p.Fitted + p.Prediction));
    predictionLow.append(QPointF(p.X, p.Fitted - p.Prediction));
  }
  confidence->upperSeries()->replace(confidenceHigh);
  confidence->lowerSeries()->replace(confidenceLow);
  prediction->upperSeries()->replace(predictionHigh);
  prediction->lowerSeries()->replace(predictionLow);
}

const std::vector<TRowResult>& TGraphPage::RowFits(TFormula& formula,
                                                    std::vector<TRowResult>& computed) const {
  // The run computed every row's value already (the grid shows them): a big table is not
  // evaluated again here, on the window's thread.
  if (const std::vector<TRowResult>* results = ResultsOfDrawing()) return *results;
  // A working run's point, or a table changed since: the model at each row's variables.
  computed = ComputeRowResults(*host_.DataTable(), formula);
  return computed;
}

const std::vector<TRowResult>* TGraphPage::ResultsOfDrawing() const {
  const TData* table = host_.DataTable();
  const std::shared_ptr<const std::vector<TRowResult>> current = host_.RowResults();
  if (table == nullptr || !runResults_ || current != runResults_ ||
      current->size() != table->Rows.size())
    return nullptr;
  return current.get();
}

void TGraphPage::DrawResiduals(TFormula& formula) {
  if (!SetSeries.empty()) {
    DrawSetResiduals(formula);
    return;
  }
  std::vector<TRowResult> computed;
  DrawResiduals(RowFits(formula, computed));
}

void TGraphPage::DrawResiduals(const std::vector<TRowResult>& fits) {
  DrawResiduals(*host_.DataTable(), fits, GrResiduals, GrExcludedResiduals);
}

void TGraphPage::DrawResiduals(const TData& table, const std::vector<TRowResult>& fits,
                               QScatterSeries* included, QScatterSeries* excludedSeries) {
  const bool againstFitted = ShownView() == ObservedAgainstFitted;
  std::vector<double> xs, ys;
  std::vector<bool> excluded;  // of the row of each point
  xs.reserve(table.Rows.size());
  ys.reserve(table.Rows.size());
  for (std::size_t i = 0; i < table.Rows.size() && i < fits.size(); ++i) {
    const TRowResult& fit = fits[i];
    if (!fit.Evaluated || !std::isfinite(fit.Yth) || !std::isfinite(fit.Residual)) continue;
    const TDataRec& row = table.Rows[i];
    xs.push_back(againstFitted ? fit.Yth : row.X.empty() ? 0.0 : row.X[0]);
    ys.push_back(fit.Residual);
    excluded.push_back(row.Excluded());
  }
  // Like the points, a big table's residuals are one marker per cell of their plot;
  // the reduction keeps the largest residuals, so the symmetric scale stays that of all.
  std::vector<int> kept;
  if (xs.size() <= static_cast<std::size_t>(ScatterAllUpTo)) {
    kept.resize(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) kept[i] = static_cast<int>(i);
  } else {
    // Before its first layout the plot takes its share of the main chart's height.
    QSize cells = PlotCells(*ResidualChart);
    if (ResidualChart->plotArea().height() < 50) {
      const QSize main = PlotCells(*Chart);
      cells = QSize(main.width(), main.height() * ResidualStretch / MainStretch);
    }
    cells = QSize(std::max(1, cells.width() / ResidualCellPixels),
                  std::max(1, cells.height() / ResidualCellPixels));
    kept = FirstPointPerCell(xs, ys, cells.width(), cells.height());
  }
  // Excluded rows hollow, as in the chart above.
  QList<QPointF> in, out;
  for (int k : kept) {
    const auto i = static_cast<std::size_t>(k);
    (excluded[i] ? out : in).append(QPointF(xs[i], ys[i]));
  }
  included->replace(in);
  excludedSeries->replace(out);
  residualsWait_ = false;
}

void TGraphPage::AddBandsToRange(double& ymin, double& ymax) const {
  std::vector<const QAreaSeries*> bands = {GrConfidenceBand, GrPredictionBand};
  for (const TSetSeries& set : SetSeries)
    bands.insert(bands.end(), {set.ConfidenceBand, set.PredictionBand});
  for (const QAreaSeries* band : bands) {
    if (!band->isVisible()) continue;
    for (const QLineSeries* line : {band->upperSeries(), band->lowerSeries()}) {
      for (const QPointF& p : line->points()) {
        if (!std::isfinite(p.y())) continue;
        ymin = std::min(ymin, p.y());
        ymax = std::max(ymax, p.y());
      }
    }
  }
}

void TGraphPage::ScaleResidualAxes() {
  ResidualAxisX->setRange(AxisX->min(), AxisX->max());
  ResidualAxisX->setTickCount(AxisX->tickCount());
  // Symmetric about the zero line, so its place tells the sign at a glance.
  double largest = 0.0;
  std::vector<const QScatterSeries*> residuals = {GrResiduals, GrExcludedResiduals};
  for (const TSetSeries& set : SetSeries)
    residuals.insert(residuals.end(), {set.Residuals, set.ExcludedResiduals});
  for (const QScatterSeries* series : residuals)
    for (const QPointF& p : series->points()) largest = std::max(largest, std::abs(p.y()));
  if (!(largest > 0.0) || !std::isfinite(largest)) largest = 1.0;
  ResidualAxisY->setRange(-largest * 1.1, largest * 1.1);
}

void TGraphPage::AlignPlotAreas() {
  // Each chart's left margin grows by what its axis labels need less than the other's, so
  // both plot areas start at the same x; both X axes carry the same labels, so they end at
  // the same x too. The charts keep laying themselves out on every resize.
  const double target = std::max(naturalLeft_[0], naturalLeft_[1]);
  if (!(naturalLeft_[0] > 0.0) || !(naturalLeft_[1] > 0.0)) return;
  const auto setLeft = [](QChart* chart, int left) {
    QMargins margins = chart->margins();
    if (margins.left() == left) return;
    margins.setLeft(left);
    chart->setMargins(margins);
  };
  setLeft(Chart, ChartLeftMargin + static_cast<int>(std::lround(target - naturalLeft_[0])));
  setLeft(ResidualChart, ChartLeftMargin + static_cast<int>(std::lround(target - naturalLeft_[1])));
  // A legend beside the main plot (that of several data sets) ends it short of the residual
  // plot, whose right margin grows by as much; the main chart's plot area does not depend on
  // that margin, so this settles at once.
  QMargins margins = ResidualChart->margins();
  const double naturalRight =
      ResidualChart->plotArea().right() + (margins.right() - ChartRightMargin);
  const int right = ChartRightMargin + static_cast<int>(std::lround(
                                           std::max(0.0, naturalRight - Chart->plotArea().right())));
  if (margins.right() != right) {
    margins.setRight(right);
    ResidualChart->setMargins(margins);
  }
}

}  // namespace sa
