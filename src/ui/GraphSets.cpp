// The graph page's drawing of a table of several data sets: each set's series in its own
// colour, made to match the table's sets, and each set drawn at its own parameter values.

#include <QAreaSeries>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_set>

#include "data/DataSets.h"
#include "engine/context/RunContext.h"
#include "engine/sets/SetTables.h"
#include "uncertainty/FitDiagnostics.h"
#include "ui/GraphMarkers.h"
#include "ui/GraphPage.h"

namespace sa {
namespace {

static_assert(TGraphPage::MaxSetsTogether <= SetColorCount,
              "the sets shown together have a colour each");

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

// What a legend entry takes besides its name's text: the marker, the gap after it and the
// space to the next entry, in pixels.
constexpr double LegendEntryRoom = 32.0;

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

void TGraphPage::ActivatedWithSets(TSetsFit* setsRun) {
  // Shown before any run too, each set at its own values (which a later change of the table
  // redraws); so is a model changed since the last drawing.
  if (!lastFormula_ || lastFormula_->Text() != host_.ModelFormula().Text()) {
    auto copy = std::make_unique<TFormula>();
    copy->CompileCopyOf(host_.ModelFormula());
    lastFormula_ = std::move(copy);
    runResults_ = nullptr;
    waiting_ = true;
  }
  const bool working = setsRun != nullptr && !setsRun->Finished();
  // A working fit's point is drawn whenever the page is turned to, as for one set.
  if (!waiting_ && !working) return;
  if (working)
    setsRun->WithStateLocked([this] { lockedTable_ = std::make_unique<TData>(*host_.DataTable()); });
  waiting_ = true;
  DrawWaiting();
  lockedTable_.reset();
  FinishLayouts();
}

const TFitStatistics* TGraphPage::SetBandStatistics(int set, const TFormula& model) const {
  const std::shared_ptr<const TSetsFitSummary> fit = host_.LastSetsFit();
  if (!fit) return nullptr;
  for (const TSetFit& one : fit->Sets) {
    if (one.Set != set) continue;
    // The fit's values of the set are those drawn, or the bands belong to another curve.
    for (const TLastParam& value : one.Values) {
      const TFormulaSymbol* symbol = model.FindSymbol(value.Name);
      if (symbol == nullptr || symbol->Value != value.Value) return nullptr;
    }
    return &one.Statistics;
  }
  return nullptr;
}

void TGraphPage::RemoveSetSeries() {
  for (const TSetSeries& set : SetSeries) {
    for (QAbstractSeries* series : MainLayers(set)) Discard(Chart, series);
    Discard(ResidualChart, set.Residuals);
    Discard(ResidualChart, set.ExcludedResiduals);
  }
  SetSeries.clear();
}

void TGraphPage::BuildSetChoice() {
  CbSet = new QComboBox(Choices);
  CbSet->setToolTip(QStringLiteral(
      "The data sets the chart shows: all of them, each in its own colour, or one alone (a "
      "table of more than %1 sets shows one at a time)")
                        .arg(MaxSetsTogether));
  // Room for a name such as "Compound B"; a longer one shows in full in the list.
  CbSet->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  CbSet->setMinimumContentsLength(10);
  CbSet->hide();
  if (auto* row = qobject_cast<QHBoxLayout*>(Choices->layout())) row->insertWidget(0, CbSet);
  // A new width may move the legend between its row and its column.
  connect(Chart, &QChart::geometryChanged, this, [this] { PlaceLegend(); });
  connect(CbSet, &QComboBox::currentIndexChanged, this, [this](int index) {
    chosenSet_ = index - 1;
    Redraw();
  });
}

std::vector<int> TGraphPage::ShownSets(const TData* table) const {
  const int count = table != nullptr ? SetCount(*table) : 1;
  if (count <= 1) return {};
  if (chosenSet_ >= 0 && chosenSet_ < count) return {chosenSet_};
  if (count > MaxSetsTogether) return {0};
  std::vector<int> all(static_cast<std::size_t>(count));
  for (int s = 0; s < count; ++s) all[static_cast<std::size_t>(s)] = s;
  return all;
}

void TGraphPage::FillSetChoice(const TData* table) {
  const int count = table != nullptr ? SetCount(*table) : 1;
  const QSignalBlocker quiet(CbSet);
  CbSet->setVisible(count > 1);
  QStringList items{QStringLiteral("all data sets")};
  for (int s = 0; count > 1 && s < count; ++s)
    items << QString::fromStdString(SetCaption(*table, s));
  bool same = CbSet->count() == items.size();
  for (int i = 0; same && i < items.size(); ++i) same = CbSet->itemText(i) == items[i];
  if (!same) {
    CbSet->clear();
    CbSet->addItems(items);
  }
  if (auto* model = qobject_cast<QStandardItemModel*>(CbSet->model()))
    model->item(0)->setEnabled(count <= MaxSetsTogether);
  if (chosenSet_ >= count) chosenSet_ = -1;
  const std::vector<int> shown = ShownSets(table);
  CbSet->setCurrentIndex(shown.size() == 1 ? shown.front() + 1 : 0);
}

void TGraphPage::ShapeSetSeries(const TData* table) {
  FillSetChoice(table);
  const std::vector<int> shown = ShownSets(table);
  if (shown.empty()) {
    RemoveSetSeries();
    Chart->legend()->hide();
    return;
  }
  const auto sameSets = [&] {
    if (SetSeries.size() != shown.size()) return false;
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (SetSeries[i].Set != shown[i]) return false;
    return true;
  };
  if (!sameSets()) {
    RemoveSetSeries();
    SetSeries.resize(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      TSetSeries& set = SetSeries[i];
      set.Set = shown[i];
      const QColor color = SetColor(set.Set);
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
  for (const TSetSeries& set : SetSeries)
    set.Curve->setName(QString::fromStdString(SetCaption(*table, set.Set)));
  QLegend* legend = Chart->legend();
  legend->setFont(QFont(QStringLiteral("Arial")));
  legend->setLabelColor(Qt::black);
  // One set alone is named by the chart's title.
  legend->setVisible(SetSeries.size() > 1);
  PlaceLegend();
}

void TGraphPage::PlaceLegend() {
  if (SetSeries.size() < 2) return;
  QLegend* legend = Chart->legend();
  // A row above the plot while the names fit in it; else a column beside it, a third of
  // the chart wide at most (a longer name is cut short there).
  const QFontMetricsF metrics(legend->font());
  double row = 0.0;
  for (const TSetSeries& set : SetSeries)
    row += metrics.horizontalAdvance(set.Curve->name()) + LegendEntryRoom;
  const double width = Chart->size().width() >= 50 ? Chart->size().width() : DefaultPictureSize.width();
  const Qt::Alignment place = row <= width * 0.9 ? Qt::AlignTop : Qt::AlignRight;
  if (legend->alignment() != place) legend->setAlignment(place);
  legend->setMaximumWidth(place == Qt::AlignRight ? width / 3 : QWIDGETSIZE_MAX);
}

void TGraphPage::ShowLegendOfSets() {
  // A marker follows its series' visibility, so this is done again whenever a band is shown.
  std::unordered_set<const QAbstractSeries*> curves;
  for (const TSetSeries& set : SetSeries) curves.insert(set.Curve);
  for (QLegendMarker* marker : Chart->legend()->markers())
    marker->setVisible(curves.count(marker->series()) > 0);
}

template <class TDraw>
void TGraphPage::ForEachSet(const TFormula& formula, TDraw draw) {
  const TData& table = lockedTable_ ? *lockedTable_ : *host_.DataTable();
  const std::vector<std::vector<int>> rows = RowsBySet(table);
  for (const TSetSeries& series : SetSeries) {
    const auto s = static_cast<std::size_t>(series.Set);
    if (s >= rows.size()) continue;
    const TData sub = SetTable(table, series.Set, rows[s]);
    // A fresh copy for each set, so a value that only one set holds never reaches the next;
    // the set's table holds the set's own values where it has them, else the document's.
    TFormula model;
    model.CompileCopyOf(formula);
    LastParamsToFormula(sub, model);
    const std::vector<TRowResult> fits = ComputeRowResults(sub, model);
    draw(series, sub, model, fits);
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
  // The standardized residuals of the sets shown that have their fit's statistics, pooled
  // for the normal probability plot and the histogram.
  std::vector<double> standardized;
  ForEachSet(formula, [&](const TSetSeries& series, const TData& sub, TFormula& model,
                          const std::vector<TRowResult>& fits) {
    const TFitStatistics* stats = SetBandStatistics(series.Set, model);
    if (stats != nullptr) {
      try {
        const std::vector<double> own = DiagnoseFit(sub, model, *stats).Standardized;
        standardized.insert(standardized.end(), own.begin(), own.end());
      } catch (const std::invalid_argument&) {
        // Statistics of other parameters than the model's: none of this set, as no bands.
      }
    }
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
      if (stats != nullptr)
        DrawBands(sub, model, *stats, positions, series.ConfidenceBand, series.PredictionBand);
    }
    if (!residualsWait_) DrawResiduals(sub, fits, series.Residuals, series.ExcludedResiduals);
  });
  SetStandardizedResiduals(std::move(standardized));
  if (lo <= hi) {
    if (fitted) GrIdentityLine->replace({QPointF(lo, lo), QPointF(hi, hi)});
    GrZeroLine->replace({QPointF(lo, 0.0), QPointF(hi, 0.0)});
  }
}

void TGraphPage::DrawSetResiduals(TFormula& formula) {
  ForEachSet(formula, [this](const TSetSeries& series, const TData& sub, TFormula&,
                             const std::vector<TRowResult>& fits) {
    DrawResiduals(sub, fits, series.Residuals, series.ExcludedResiduals);
  });
}

}  // namespace sa
