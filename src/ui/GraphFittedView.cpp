// The graph page's view of the observed against the fitted values, for models of any number
// of variables: its choice, its titles and its drawing (the residuals follow it below).

#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QScatterSeries>
#include <QSignalBlocker>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "data/DataSets.h"
#include "data/ScatterCells.h"
#include "ui/ColumnTitles.h"
#include "ui/GraphPage.h"

namespace sa {

void TGraphPage::BuildViewChoice() {
  // The line of a perfect fit, drawn as the curve is: where every point would lie.
  GrIdentityLine = new QLineSeries;
  GrIdentityLine->setName(QStringLiteral("Observed = fitted"));
  GrIdentityLine->setPen(GrSugFuncLine->pen());
  GrIdentityLine->setPointsVisible(false);
  Chart->addSeries(GrIdentityLine);
  GrIdentityLine->attachAxis(AxisX);
  GrIdentityLine->attachAxis(AxisY);

  CbGraphView = new QComboBox(Choices);
  CbGraphView->addItems({QStringLiteral("fitted curve"), QStringLiteral("observed against fitted")});
  CbGraphView->setToolTip(QStringLiteral(
      "What the chart shows: the fitted curve against the variable, with the points and the "
      "bands, or the observed values against the fitted ones, with the line observed = fitted "
      "(the only view of a model of several variables)"));
  if (auto* row = qobject_cast<QHBoxLayout*>(Choices->layout())) row->insertWidget(0, CbGraphView);
  connect(CbGraphView, &QComboBox::currentIndexChanged, this, [this](int index) {
    chosenView_ = static_cast<TGraphView>(index);
    ApplyView(host_.DataTable());
    Redraw();
  });
  ApplyView(nullptr);
}

TGraphPage::TGraphView TGraphPage::ShownView() const {
  const TData* table = host_.DataTable();
  return table != nullptr && table->VarCount >= 2 ? ObservedAgainstFitted : chosenView_;
}

void TGraphPage::ApplyView(const TData* table) {
  const bool several = table != nullptr && table->VarCount >= 2;
  CbGraphView->setEnabled(!several);
  {
    // Shows the view drawn; only a user's choice changes the one kept for one variable.
    const QSignalBlocker quiet(CbGraphView);
    CbGraphView->setCurrentIndex(several ? ObservedAgainstFitted : chosenView_);
  }
  const bool fitted = several || chosenView_ == ObservedAgainstFitted;
  // The axes are titled as the grid heads the columns of their values.
  const QString variable = table != nullptr && !table->VarNames.empty()
                               ? QString::fromStdString(table->VarNames.front())
                               : QString::fromLatin1(VariableColumnTitle);
  AxisX->setTitleText(fitted ? QString::fromLatin1(FittedColumnTitle) : variable);
  AxisY->setTitleText(QString::fromLatin1(ObservedColumnTitle));
  Chart->setTitle(fitted ? QStringLiteral("Observed against fitted values") : QString());
  // One data set of several shown alone: the title names it.
  if (const std::vector<int> shown = ShownSets(table); shown.size() == 1) {
    const QString caption = QString::fromStdString(SetCaption(*table, shown.front()));
    Chart->setTitle(fitted ? caption + QStringLiteral(": observed against fitted values") : caption);
  }
  ResidualChart->setTitle(fitted ? QStringLiteral("Residuals against fitted values") : QString());
  CbResidualPlot->setItemText(ResidualsAgainstX, fitted ? QStringLiteral("against fitted")
                                                        : QStringLiteral("against X"));
  ApplyExtrasVisibility();
}

void TGraphPage::DrawObservedAgainstFitted(TFormula& formula) {
  const TData& table = *host_.DataTable();
  std::vector<TRowResult> computed;
  const std::vector<TRowResult>& fits = RowFits(formula, computed);
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  DrawFittedPoints(table, fits, GrData, GrExcluded, GrOutliers, lo, hi);
  if (lo <= hi) {
    // Over the range of both values, so both axes take one scale and the line is the
    // diagonal of the plot.
    GrIdentityLine->replace({QPointF(lo, lo), QPointF(hi, hi)});
    GrZeroLine->replace({QPointF(lo, 0.0), QPointF(hi, 0.0)});
  }
  residualsWait_ = table.RowCount > ScatterAllUpTo && !CbResiduals->isChecked();
  if (!residualsWait_) DrawResiduals(fits);
}

void TGraphPage::DrawFittedPoints(const TData& table, const std::vector<TRowResult>& fits,
                                  QScatterSeries* includedSeries, QScatterSeries* excludedSeries,
                                  QScatterSeries* outlierSeries, double& lo, double& hi) const {
  // The rows the model gives a value at, as (fitted, observed); rows[k] is point k's row.
  std::vector<double> fitted, observed;
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < table.Rows.size() && i < fits.size(); ++i) {
    const double x = fits[i].Yth;
    const double y = table.Rows[i].Y;
    if (!fits[i].Evaluated || !std::isfinite(x) || !std::isfinite(y)) continue;
    fitted.push_back(x);
    observed.push_back(y);
    rows.push_back(i);
    lo = std::min({lo, x, y});
    hi = std::max({hi, x, y});
  }
  // Like the curve's points: every row of a small table, one per pixel cell of a big one,
  // excluded rows as hollow circles among them.
  std::vector<int> kept;
  if (fitted.size() <= static_cast<std::size_t>(ScatterAllUpTo)) {
    kept.resize(fitted.size());
    for (std::size_t k = 0; k < kept.size(); ++k) kept[k] = static_cast<int>(k);
  } else {
    const QSize cells = PlotCells(*Chart);
    kept = FirstPointPerCell(fitted, observed, cells.width(), cells.height());
  }
  QList<QPointF> included, excluded, outliers;
  for (int k : kept) {
    const auto i = static_cast<std::size_t>(k);
    const TRowMark mark = table.Rows[rows[i]].Mark;
    (mark == TRowMark::Outlier    ? outliers
     : mark == TRowMark::Excluded ? excluded
                                  : included)
        .append(QPointF(fitted[i], observed[i]));
  }
  includedSeries->replace(included);
  excludedSeries->replace(excluded);
  outlierSeries->replace(outliers);
}

}  // namespace sa
