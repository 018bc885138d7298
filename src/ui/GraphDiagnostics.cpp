// The graph page's residual distribution plots: the normal probability plot of the
// standardized residuals against their normal scores, and their histogram.

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "stats/ResidualDiagnostics.h"
#include "ui/GraphPage.h"

namespace sa {
namespace {

// A plot of more residuals shows this many evenly spaced order statistics: the shape of the
// distribution, without a million markers.
constexpr std::size_t MaxPlotted = 4000;

}  // namespace

// Runs near the end of BuildExtras, because it hooks the plot and its selector into the layouts of
// ChartArea and Choices, beside CbResiduals. The series stay empty until DrawDiagnostics fills
// those of the chosen mode.
void TGraphPage::BuildDiagnostics() {
  DiagnosticChart = NewChart(QMargins(ChartLeftMargin, 0, ChartRightMargin, 2));
  GrHistogram = new QAreaSeries;
  // No lower series is set, so the fill reaches down to the bottom of the plot, which
  // DrawDiagnostics puts at count 0.
  GrHistogram->setUpperSeries(new QLineSeries(GrHistogram));
  GrHistogram->setName(QStringLiteral("Histogram"));
  GrHistogram->setBrush(QColor(0, 0, 255, 60));
  GrHistogram->setPen(QPen(Qt::blue, 1.0));
  GrNormalLine = new QLineSeries;
  GrNormalLine->setName(QStringLiteral("Normal"));
  GrNormalLine->setPen(QPen(QColor(Qt::darkGray), 1.0, Qt::DashLine));
  GrNormalScores = new QScatterSeries;
  GrNormalScores->setName(QStringLiteral("Standardized residuals"));
  GrNormalScores->setColor(Qt::blue);
  GrNormalScores->setBorderColor(Qt::blue);
  GrNormalScores->setMarkerSize(5);
  DiagnosticAxisX = new QValueAxis;
  DiagnosticAxisY = new QValueAxis;
  // A plot of a third of the chart's height: small labels, few of them, so none is elided.
  QFont axisFont(QStringLiteral("Arial"));
  axisFont.setPointSizeF(8.0);
  for (QValueAxis* axis : {DiagnosticAxisX, DiagnosticAxisY}) {
    axis->setMinorTickCount(0);
    axis->setTitleFont(axisFont);
    axis->setLabelsFont(axisFont);
    axis->setTitleBrush(Qt::black);
    axis->setLabelFormat(QStringLiteral("%.3g"));
  }
  DiagnosticAxisX->setTickCount(5);
  DiagnosticAxisY->setTickCount(3);
  DiagnosticChart->addAxis(DiagnosticAxisX, Qt::AlignBottom);
  DiagnosticChart->addAxis(DiagnosticAxisY, Qt::AlignLeft);
  // A series and its axes must be in the chart before attachAxis can link them. The three series
  // share one pair of axes, so each mode sets its own titles and ranges.
  for (QAbstractSeries* series :
       std::initializer_list<QAbstractSeries*>{GrHistogram, GrNormalLine, GrNormalScores}) {
    DiagnosticChart->addSeries(series);
    series->attachAxis(DiagnosticAxisX);
    series->attachAxis(DiagnosticAxisY);
  }
  DiagnosticView = new QChartView(DiagnosticChart, ChartArea);
  DiagnosticView->setRenderHint(QPainter::Antialiasing);
  DiagnosticView->setBackgroundBrush(Qt::white);
  DiagnosticView->setMinimumHeight(60);
  if (auto* charts = qobject_cast<QVBoxLayout*>(ChartArea->layout()))
    charts->addWidget(DiagnosticView, 1);

  CbResidualPlot = new QComboBox(Choices);
  // The item order must match the values the current index is compared with, such as
  // ResidualsAgainstX. Adding items to an empty box selects the first one, so the signal is
  // connected only afterwards.
  CbResidualPlot->addItems({QStringLiteral("against X"), QStringLiteral("normal probability plot"),
                            QStringLiteral("histogram")});
  CbResidualPlot->setToolTip(QStringLiteral(
      "The residual plot: residuals against X, the standardized residuals against their normal "
      "scores (a straight line for normal errors), or their histogram"));
  if (auto* row = qobject_cast<QHBoxLayout*>(Choices->layout()))
    row->insertWidget(row->indexOf(CbResiduals) + 1, CbResidualPlot);
  connect(CbResidualPlot, &QComboBox::currentIndexChanged, this, [this] {
    DrawDiagnostics();
    ApplyExtrasVisibility();
  });
}

// An empty vector empties the plot. The drawing is done even while the plot is hidden, so showing
// it later needs no redraw.
void TGraphPage::SetStandardizedResiduals(std::vector<double> residuals) {
  standardized_ = std::move(residuals);
  DrawDiagnostics();
}

void TGraphPage::DrawDiagnostics() {
  // Cleared before the early return, so that neither old residuals nor the other mode's plot stay
  // behind.
  GrNormalScores->clear();
  GrNormalLine->clear();
  GrHistogram->upperSeries()->clear();
  const int mode = CbResidualPlot->currentIndex();
  if (standardized_.empty() || mode == ResidualsAgainstX) return;
  std::vector<double> sorted = standardized_;
  std::sort(sorted.begin(), sorted.end());
  const double lo = sorted.front(), hi = sorted.back();
  if (mode == NormalProbabilityPlot) {
    const std::vector<double> scores = NormalScores(static_cast<int>(sorted.size()));
    // At least 1, or the loop below would not advance for fewer than 4000 residuals; 8000 give
    // step 2 and 4000 markers. Score and residual are taken at the same index, which keeps each
    // pair together.
    const std::size_t step = std::max<std::size_t>(1, sorted.size() / MaxPlotted);
    QList<QPointF> points;
    for (std::size_t i = 0; i < sorted.size(); i += step) points.append(QPointF(scores[i], sorted[i]));
    GrNormalScores->replace(points);
    // One symmetric range for both axes, 10 % beyond the largest magnitude and at least 1.1: a
    // first score of -2.4 with residuals from -2.5 to 3 gives 3.3. The line through its corners is
    // y = x, where standardized normal residuals would lie.
    const double edge = std::max({std::abs(scores.front()), std::abs(lo), std::abs(hi), 1.0}) * 1.1;
    GrNormalLine->replace({QPointF(-edge, -edge), QPointF(edge, edge)});
    DiagnosticAxisX->setTitleText(QStringLiteral("Normal score"));
    DiagnosticAxisY->setTitleText(QStringLiteral("Resid."));
    DiagnosticAxisX->setRange(-edge, edge);
    DiagnosticAxisY->setRange(-edge, edge);
    return;
  }
  // Sturges' number of bins, each drawn as a step of the outline.
  const int bins = static_cast<int>(std::ceil(std::log2(static_cast<double>(sorted.size())) + 1.0));
  // 100 residuals give log2(100) + 1 = 7.64, rounded up to 8 bins; from -2 to 2 each is 0.5 wide.
  // When all residuals are equal, width 1 avoids a division by zero below and they fall into the
  // first bin.
  const double width = hi > lo ? (hi - lo) / bins : 1.0;
  std::vector<int> counts(static_cast<std::size_t>(bins), 0);
  // The largest residual lands one past the end, (2 - -2) / 0.5 = 8, and the clamp puts it into
  // the last bin, 7.
  for (double r : sorted)
    ++counts[static_cast<std::size_t>(std::clamp(static_cast<int>((r - lo) / width), 0, bins - 1))];
  QList<QPointF> outline;
  int largest = 1;
  for (int b = 0; b < bins; ++b) {
    const double left = lo + b * width;
    const int count = counts[static_cast<std::size_t>(b)];
    largest = std::max(largest, count);
    // Up, across and down again for each bin, so an empty bin draws flat on the zero line.
    outline << QPointF(left, 0.0) << QPointF(left, count) << QPointF(left + width, count)
            << QPointF(left + width, 0.0);
  }
  GrHistogram->upperSeries()->replace(outline);
  DiagnosticAxisX->setTitleText(QStringLiteral("Std. resid."));
  DiagnosticAxisY->setTitleText(QStringLiteral("Count"));
  // Half a bin stays free at either side: -2.25 to 2.25 in the example above.
  DiagnosticAxisX->setRange(lo - width / 2, lo + (bins + 0.5) * width);
  DiagnosticAxisY->setRange(0.0, largest * 1.1);
}

}  // namespace sa
