// The graph page's drawing of a table of several data sets: each set's series in its own
// colour, made to match the table's sets, and each set drawn at its own parameter values.

#include <QAreaSeries>
#include <QChart>
#include <QCheckBox>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "data/DataSets.h"
#include "engine/context/RunContext.h"
#include "engine/sets/SetTables.h"
#include "ui/GraphMarkers.h"
#include "ui/GraphPage.h"

namespace sa {
namespace {

// The bands' tints of a set's colour: the prediction band, wider and behind, the lighter.
constexpr int ConfidenceAlpha = 60;
constexpr int PredictionAlpha = 28;

QScatterSeries* NewPoints(const QString& name, const QColor& color, const QImage& marker) {
  auto* series = new QScatterSeries;
  series->setName(name);
  series->setColor(color);
  series->setLightMarker(marker);
  series->setMarkerSize(9);
  series->setPointLabelsVisible(false);
  return series;
}

QScatterSeries* NewResiduals(const QString& name, const QColor& color, bool hollow) {
  auto* series = new QScatterSeries;
  series->setName(name);
  if (hollow) {
    series->setBrush(Qt::NoBrush);
  } else {
    series->setColor(color);
  }
  series->setBorderColor(color);
  series->setMarkerSize(5);
  return series;
}

QColor Tint(QColor color, int alpha) {
  color.setAlpha(alpha);
  return color;
}

// Takes series out of chart, which hands it back to its caller, and deletes it.
void Discard(QChart* chart, QAbstractSeries* series) {
  chart->removeSeries(series);
  const std::unique_ptr<QAbstractSeries> owned(series);
}

// A set's series of the main chart, bottom layer first.
std::array<QAbstractSeries*, 6> MainLayers(const TGraphPage::TSetSeries& set) {
  return {set.Points, set.Excluded, set.Outliers, set.PredictionBand, set.ConfidenceBand,
          set.Curve};
}

void AddTo(QChart* chart, QAbstractSeries* series, QValueAxis* x, QValueAxis* y) {
  chart->addSeries(series);
  series->attachAxis(x);
  series->attachAxis(y);
}

}  // namespace

void TGraphPage::SetSetStatistics(std::vector<TFitStatistics> perSet) {
  setStats_ = std::move(perSet);
}

void TGraphPage::RemoveSetSeries() {
  for (const TSetSeries& set : SetSeries) {
    for (QAbstractSeries* series : MainLayers(set)) Discard(Chart, series);
    Discard(ResidualChart, set.Residuals);
    Discard(ResidualChart, set.ExcludedResiduals);
  }
  SetSeries.clear();
}

void TGraphPage::ShapeSetSeries(const TData* table) {
  const int count = table != nullptr ? SetCount(*table) : 1;
  if (count <= 1) {
    RemoveSetSeries();
    Chart->legend()->hide();
    return;
  }
  if (static_cast<int>(SetSeries.size()) != count) {
    RemoveSetSeries();
    SetSeries.resize(static_cast<std::size_t>(count));
    for (int s = 0; s < count; ++s) {
      TSetSeries& set = SetSeries[static_cast<std::size_t>(s)];
      const QColor color = SetColor(s);
      set.Points = NewPoints(QStringLiteral("Points"), color, CrossMarker(color));
      set.Excluded = NewPoints(QStringLiteral("Excluded points"), color, HollowMarker(color));
      set.Outliers = NewPoints(QStringLiteral("Outliers"), color, HollowDiamondMarker(color));
      set.Curve = new QLineSeries;
      set.Curve->setPen(QPen(color, 1.5));
      set.Curve->setPointsVisible(false);
      set.Curve->setPointLabelsVisible(false);
      set.ConfidenceBand =
          NewBand(QStringLiteral("Confidence band"), Tint(color, ConfidenceAlpha));
      set.PredictionBand =
          NewBand(QStringLiteral("Prediction band"), Tint(color, PredictionAlpha));
      set.Residuals = NewResiduals(QStringLiteral("Residuals"), color, false);
      set.ExcludedResiduals = NewResiduals(QStringLiteral("Excluded residuals"), color, true);
    }
    // Layer by layer, as a chart draws its series in the order they were added: every set's
    // points, then the bands, then the curves, so no set's points hide another's curve; the
    // legend lists the curves in set order.
    for (std::size_t layer = 0; layer < MainLayers(SetSeries.front()).size(); ++layer)
      for (const TSetSeries& set : SetSeries) AddTo(Chart, MainLayers(set)[layer], AxisX, AxisY);
    for (const TSetSeries& set : SetSeries) {
      AddTo(ResidualChart, set.Residuals, ResidualAxisX, ResidualAxisY);
      AddTo(ResidualChart, set.ExcludedResiduals, ResidualAxisX, ResidualAxisY);
    }
    ApplyExtrasVisibility();
  }
  for (int s = 0; s < count; ++s)
    SetSeries[static_cast<std::size_t>(s)].Curve->setName(
        QString::fromStdString(SetCaption(*table, s)));
  QLegend* legend = Chart->legend();
  legend->setAlignment(Qt::AlignTop);
  legend->setFont(QFont(QStringLiteral("Arial")));
  legend->setLabelColor(Qt::black);
  legend->show();
}

void TGraphPage::ShowLegendOfSets() {
  // A marker follows its series' visibility, so this is done again whenever a band is shown.
  for (QLegendMarker* marker : Chart->legend()->markers())
    marker->setVisible(std::any_of(SetSeries.begin(), SetSeries.end(), [marker](const TSetSeries& set) {
      return set.Curve == marker->series();
    }));
}

template <class TDraw>
void TGraphPage::ForEachSet(const TFormula& formula, TDraw draw) {
  const TData& table = *host_.DataTable();
  const std::vector<std::vector<int>> rows = RowsBySet(table);
  for (std::size_t s = 0; s < rows.size() && s < SetSeries.size(); ++s) {
    const TData sub = SetTable(table, static_cast<int>(s), rows[s]);
    // A fresh copy for each set, so a value that only one set holds never reaches the next;
    // the set's table holds the set's own values where it has them, else the document's.
    TFormula model;
    model.CompileCopyOf(formula);
    LastParamsToFormula(sub, model);
    const std::vector<TRowResult> fits = ComputeRowResults(sub, model);
    draw(SetSeries[s], s, sub, model, fits);
  }
}

void TGraphPage::DrawSets(TFormula& formula) {
  const TData& table = *host_.DataTable();
  const bool fitted = ShownView() == ObservedAgainstFitted;
  // As for one set: a big table's residuals wait until their plot is shown.
  residualsWait_ = table.RowCount > ScatterAllUpTo && !CbResiduals->isChecked();
  // The range of the fitted and observed values (that view), else of the first variable.
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  ForEachSet(formula, [&](const TSetSeries& series, std::size_t set, const TData& sub,
                          TFormula& model, const std::vector<TRowResult>& fits) {
    if (fitted) {
      DrawFittedPoints(sub, fits, series.Points, series.Excluded, series.Outliers, lo, hi);
    } else if (!sub.Rows.empty()) {
      double xmin = std::numeric_limits<double>::infinity();
      double xmax = -xmin;
      for (const TDataRec& row : sub.Rows) {
        const double x = row.X.empty() ? 0.0 : row.X[0];
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
      }
      lo = std::min(lo, xmin);
      hi = std::max(hi, xmax);
      series.Points->replace(ScatterPoints(sub));
      if (HasExcludedRows(sub)) {
        series.Excluded->replace(ScatterPoints(sub, TRowMark::Excluded));
        series.Outliers->replace(ScatterPoints(sub, TRowMark::Outlier));
      }
      // Each curve over its own set's range of the variable: where its data are.
      TFormulaSymbol* variable =
          sub.VarNames.empty() ? nullptr : model.FindSymbol(sub.VarNames[0]);
      std::vector<double> positions;
      series.Curve->replace(SampleCurve(model, variable, xmin, xmax, positions));
      if (set < setStats_.size())
        DrawBands(sub, model, setStats_[set], positions, series.ConfidenceBand,
                  series.PredictionBand);
    }
    if (!residualsWait_) DrawResiduals(sub, fits, series.Residuals, series.ExcludedResiduals);
  });
  if (lo <= hi) {
    if (fitted) GrIdentityLine->replace({QPointF(lo, lo), QPointF(hi, hi)});
    GrZeroLine->replace({QPointF(lo, 0.0), QPointF(hi, 0.0)});
  }
}

void TGraphPage::DrawSetResiduals(TFormula& formula) {
  ForEachSet(formula, [this](const TSetSeries& series, std::size_t, const TData& sub, TFormula&,
                             const std::vector<TRowResult>& fits) {
    DrawResiduals(sub, fits, series.Residuals, series.ExcludedResiduals);
  });
}

}  // namespace sa
