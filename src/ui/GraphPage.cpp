#include "ui/GraphPage.h"

#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/FileNames.h"
#include "base/Messages.h"
#include "data/ScatterCells.h"
#include "ui/FileDialogs.h"
#include "ui/GraphMarkers.h"

namespace sa {
namespace {

struct TFormatInfo {
  TPictureFormat Format;
  const char* Extension;  // without its point, lower case
  const char* Filter;
};

constexpr std::array<TFormatInfo, 4> Formats = {{
    {TPictureFormat::Svg, "svg", "Scalable Vector Graphics (*.svg)"},
    {TPictureFormat::Pdf, "pdf", "Portable Document Format (*.pdf)"},
    {TPictureFormat::Png, "png", "Portable Network Graphics (*.png)"},
    {TPictureFormat::Bmp, "bmp", "Bitmap file (*.bmp)"},
}};
constexpr int AllFilesFilter = static_cast<int>(Formats.size());

const TFormatInfo& InfoOf(TPictureFormat format) {
  return Formats[static_cast<std::size_t>(format)];
}

// The tick count an axis's nice-number rounding starts from (the axis's own default).
constexpr int AxisTickCount = 5;

}  // namespace

const QStringList& PictureFilters() {
  static const QStringList filters = [] {
    QStringList list;
    for (const TFormatInfo& info : Formats) list << QString::fromLatin1(info.Filter);
    list << QStringLiteral("All Files (*)");
    return list;
  }();
  return filters;
}

std::optional<TPictureFormat> PictureFormatOfName(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  for (const TFormatInfo& info : Formats)
    if (suffix == QLatin1String(info.Extension)) return info.Format;
  return std::nullopt;
}

QChart* TGraphPage::NewChart(const QMargins& margins) {
  auto* chart = new QChart;
  chart->legend()->hide();
  chart->setTitle(QString());
  chart->setBackgroundBrush(Qt::white);
  chart->setPlotAreaBackgroundVisible(false);
  chart->setMargins(margins);
  chart->setBackgroundRoundness(0);
  chart->setAnimationOptions(QChart::NoAnimation);
  return chart;
}

TGraphPage::TGraphPage(IDocumentHost& host, QWidget* parent) : QWidget(parent), host_(host) {
  Chart = NewChart(QMargins(ChartLeftMargin, 2, ChartRightMargin, 2));

  GrData = new QScatterSeries;
  GrData->setName(QStringLiteral("Points"));
  GrData->setColor(Qt::blue);
  GrData->setLightMarker(CrossMarker(Qt::blue));
  GrData->setMarkerSize(9);
  GrData->setPointLabelsVisible(false);

  GrExcluded = new QScatterSeries;
  GrExcluded->setName(QStringLiteral("Excluded points"));
  GrExcluded->setColor(Qt::blue);
  GrExcluded->setLightMarker(HollowMarker(Qt::blue));
  GrExcluded->setMarkerSize(9);
  GrExcluded->setPointLabelsVisible(false);

  GrOutliers = new QScatterSeries;
  GrOutliers->setName(QStringLiteral("Outliers"));
  GrOutliers->setColor(OutlierColor());
  GrOutliers->setLightMarker(HollowMarker(OutlierColor()));
  GrOutliers->setMarkerSize(9);
  GrOutliers->setPointLabelsVisible(false);

  GrSugFuncLine = new QLineSeries;
  GrSugFuncLine->setName(QStringLiteral("Objective Function"));
  GrSugFuncLine->setPen(QPen(QColor(Qt::red), 1.5));
  GrSugFuncLine->setPointsVisible(false);
  GrSugFuncLine->setPointLabelsVisible(false);

  Chart->addSeries(GrSugFuncLine);
  Chart->addSeries(GrData);
  Chart->addSeries(GrExcluded);
  Chart->addSeries(GrOutliers);

  const QFont axisFont(QStringLiteral("Arial"));
  AxisX = new QValueAxis;
  AxisX->setTitleText(QStringLiteral("X"));
  AxisX->setTitleFont(axisFont);
  AxisX->setMinorTickCount(0);
  AxisY = new QValueAxis;
  AxisY->setTitleText(QStringLiteral("Y"));
  AxisY->setTitleFont(axisFont);
  AxisY->setTitleBrush(Qt::black);
  AxisY->setMinorTickCount(0);
  Chart->addAxis(AxisX, Qt::AlignBottom);
  Chart->addAxis(AxisY, Qt::AlignLeft);
  // One horizontal scale for both series: the points and the curve span the same X range.
  for (auto* series :
       std::initializer_list<QXYSeries*>{GrData, GrExcluded, GrOutliers, GrSugFuncLine}) {
    series->attachAxis(AxisX);
    series->attachAxis(AxisY);
  }
  AxisX->setRange(0.0, 1.0);
  AxisY->setRange(0.0, 1.0);

  ChartView = new QChartView(Chart, this);
  ChartView->setRenderHint(QPainter::Antialiasing);
  ChartView->setBackgroundBrush(Qt::white);
  BuildExtras();
  BuildViewChoice();
  BuildSetChoice();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ChartArea);
}

TGraphPage::~TGraphPage() = default;

void TGraphPage::ClearSeries() {
  GrData->clear();
  GrExcluded->clear();
  GrOutliers->clear();
  GrSugFuncLine->clear();
  GrIdentityLine->clear();
  for (const TSetSeries& set : SetSeries)
    for (QXYSeries* series : {static_cast<QXYSeries*>(set.Points),
                              static_cast<QXYSeries*>(set.Excluded),
                              static_cast<QXYSeries*>(set.Outliers),
                              static_cast<QXYSeries*>(set.Curve)})
      series->clear();
  ClearExtras();
}

void TGraphPage::DrawGraph(TFormula& formula) {
  // The copy is taken also when the drawing is made at once: a later change of the table
  // draws it again over the new rows.
  auto copy = std::make_unique<TFormula>();
  copy->CompileCopyOf(formula);
  lastFormula_ = std::move(copy);
  runResults_ = host_.RowResults();
  if (shown_) {
    Draw(formula);
    waiting_ = false;
  } else {
    waiting_ = true;
  }
}

void TGraphPage::PageHidden() {
  shown_ = false;
}

void TGraphPage::TableChanged() {
  Redraw();
}

void TGraphPage::Redraw() {
  if (!lastFormula_) return;
  waiting_ = true;
  if (shown_) DrawWaiting();
}

void TGraphPage::DrawWaiting() {
  if (!waiting_ || !lastFormula_) return;
  Draw(*lastFormula_);
  waiting_ = false;
}

std::optional<double> TGraphPage::ValueAt(TFormula& formula, TFormulaSymbol* variable, double x) {
  if (variable) variable->Value = x;
  double y = 0.0;
  bool ok = false;
  try {
    ok = formula.Evaluate(y);
  } catch (const TFloatingPointFault&) {
    ok = false;
  }
  if (!ok || !std::isfinite(y)) return std::nullopt;
  return y;
}

void TGraphPage::Draw(TFormula& formula) {
  ClearSeries();
  const TData* table = host_.DataTable();
  ApplyView(table);
  ShapeSetSeries(table);
  if (table && table->RowCount > 0 && formula.SymbolCount() > 0) {
    if (!SetSeries.empty()) {
      DrawSets(formula);
    } else if (ShownView() == ObservedAgainstFitted) {
      DrawObservedAgainstFitted(formula);
    } else {
      DrawCurve(formula);
    }
  }
  ScaleAxes();
}

void TGraphPage::DrawCurve(TFormula& formula) {
  const TData* table = host_.DataTable();
  double xmin = std::numeric_limits<double>::infinity();
  double xmax = -xmin;
  for (const TDataRec& row : table->Rows) {
    const double x = row.X.empty() ? 0.0 : row.X[0];
    xmin = std::min(xmin, x);
    xmax = std::max(xmax, x);
  }
  GrData->replace(ScatterPoints(*table));
  if (HasExcludedRows(*table)) {
    GrExcluded->replace(ScatterPoints(*table, TRowMark::Excluded));
    GrOutliers->replace(ScatterPoints(*table, TRowMark::Outlier));
  }
  // A model that does not use the first variable is a constant over X: it is sampled at
  // the same positions, with no symbol to receive them.
  TFormulaSymbol* variable =
      table->VarNames.empty() ? nullptr : formula.FindSymbol(table->VarNames[0]);
  std::vector<double> positions;
  GrSugFuncLine->replace(SampleCurve(formula, variable, xmin, xmax, positions));
  DrawExtras(formula, positions);
}

QList<QPointF> TGraphPage::SampleCurve(TFormula& formula, TFormulaSymbol* variable, double xmin,
                                       double xmax, std::vector<double>& positions) {
  const double step = (xmax - xmin) * 0.002;
  QList<QPointF> curve;
  curve.reserve(CurveSamples);
  positions.clear();
  positions.reserve(CurveSamples);
  double x = xmin;
  for (int k = 0; k < CurveSamples; ++k) {
    positions.push_back(x);
    if (const std::optional<double> y = ValueAt(formula, variable, x)) curve.append(QPointF(x, *y));
    // Repeated addition, so the last sample reaches xmax up to rounding.
    x += step;
  }
  return curve;
}

QSize TGraphPage::PlotCells(const QChart& chart) {
  // One marker per pixel cell of the plot area as it is laid out (or as a picture of the
  // default size would lay it out): more could not be told apart, and each costs an item.
  QSizeF area = chart.plotArea().size();
  if (area.width() < 50 || area.height() < 50) area = DefaultPictureSize;
  return QSize(static_cast<int>(area.width()), static_cast<int>(area.height()));
}

QList<QPointF> TGraphPage::ScatterPoints(const TData& table, TRowMark mark) const {
  const auto point = [](const TDataRec& row) {
    return QPointF(row.X.empty() ? 0.0 : row.X[0], row.Y);
  };
  QList<QPointF> points;
  if (table.RowCount <= ScatterAllUpTo) {
    points.reserve(table.RowCount);
    for (const TDataRec& row : table.Rows)
      if (row.Mark == mark) points.append(point(row));
    return points;
  }
  const QSize cells = PlotCells(*Chart);
  const std::vector<int> kept = FirstPointPerCell(table.Rows, cells.width(), cells.height());
  points.reserve(static_cast<qsizetype>(kept.size()));
  for (int i : kept) {
    const TDataRec& row = table.Rows[static_cast<std::size_t>(i)];
    if (row.Mark == mark) points.append(point(row));
  }
  return points;
}

void TGraphPage::ScaleAxes() {
  double xmin = std::numeric_limits<double>::infinity();
  double xmax = -xmin;
  double ymin = xmin;
  double ymax = xmax;
  for (const QXYSeries* series : MainSeries()) {
    for (const QPointF& p : series->points()) {
      if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
      xmin = std::min(xmin, p.x());
      xmax = std::max(xmax, p.x());
      ymin = std::min(ymin, p.y());
      ymax = std::max(ymax, p.y());
    }
  }
  AddBandsToRange(ymin, ymax);
  auto apply = [](QValueAxis* axis, double lo, double hi) {
    if (!(lo <= hi)) {
      axis->setRange(0.0, 1.0);
      return;
    }
    // Keep the span finite; a range of one value is opened around it.
    constexpr double Limit = 1e300;
    lo = std::clamp(lo, -Limit, Limit);
    hi = std::clamp(hi, -Limit, Limit);
    if (hi - lo <= std::abs(hi) * 1e-12) {
      const double pad = lo == 0.0 ? 1.0 : std::abs(lo) * 0.1;
      lo -= pad;
      hi += pad;
    }
    // The nice-number rounding takes the tick count as its input and changes it: it is
    // done on a fresh axis from the same count every time, so drawing the same data again
    // gives the same scale, and the chart's axis changes only when the scale does.
    QValueAxis nice;
    nice.setTickCount(AxisTickCount);
    nice.setRange(lo, hi);
    nice.applyNiceNumbers();
    axis->setRange(nice.min(), nice.max());
    axis->setTickCount(nice.tickCount());
  };
  apply(AxisX, xmin, xmax);
  apply(AxisY, ymin, ymax);
  ScaleResidualAxes();
  AlignPlotAreas();
}

void TGraphPage::PageActivated(TFitRun* run, TSetsFit* setsRun) {
  shown_ = true;
  const TData* table = host_.DataTable();
  if (table != nullptr && SetCount(*table) > 1) {
    ActivatedWithSets(setsRun);
    return;
  }
  if (!run) {
    if (!waiting_) return;
    DrawWaiting();
    // A page turned to shows the new scales at once, not one event loop turn later.
    FinishLayouts();
    return;
  }
  // The drawing moves the first variable, so it works on a copy, never on the formula the
  // run evaluates; that copy is the one later drawings are made from.
  auto copy = std::make_unique<TFormula>();
  copy->Compile(host_.ModelFormula().Text());
  const std::vector<double> values = run->SnapshotModelValues();
  const int count = std::min(copy->SymbolCount(), static_cast<int>(values.size()));
  for (int i = 0; i < count; ++i) copy->SetValueAt(i, values[static_cast<std::size_t>(i)]);
  // The bands belong to the values a run wrote back, never to a point the run is at.
  const std::optional<TFitStatistics>& stats = run->Summary().Statistics;
  SetStatistics(run->Finished() && stats ? &*stats : nullptr);
  // So do the row results: a working run's point has none.
  runResults_ = run->Finished() ? host_.RowResults() : nullptr;
  lastFormula_ = std::move(copy);
  waiting_ = true;
  DrawWaiting();
  FinishLayouts();
}

std::vector<const QXYSeries*> TGraphPage::MainSeries() const {
  std::vector<const QXYSeries*> series = {GrData, GrExcluded, GrOutliers, GrSugFuncLine,
                                          GrIdentityLine};
  for (const TSetSeries& set : SetSeries)
    series.insert(series.end(), {set.Points, set.Excluded, set.Outliers, set.Curve});
  return series;
}

QSize TGraphPage::PictureSize() {
  // The page's own layout first, so the chart area has its place in a page whose size was
  // set while it was not shown.
  if (testAttribute(Qt::WA_Resized)) layout()->setGeometry(rect());
  const QSize size = ChartArea->size();
  const QSize chosen =
      size.width() >= 50 && size.height() >= 50 && ChartArea->testAttribute(Qt::WA_Resized)
          ? size
          : DefaultPictureSize;
  if (ChartArea->size() != chosen) ChartArea->resize(chosen);
  // The charts take their places in that size now, also in a page that has not been shown.
  ChartArea->layout()->setGeometry(QRect(QPoint(0, 0), chosen));
  for (QChartView* view : {ChartView, ResidualView, DiagnosticView})
    view->chart()->resize(view->size());
  FinishLayouts();
  return chosen;
}

void TGraphPage::FinishLayouts() {
  // The layouts (and the alignment they set off, which lays them out once more) happen now
  // instead of at the next event loop turn.
  for (int pass = 0; pass < 2; ++pass) {
    // The legend of the sets lays its entries out on its own.
    QCoreApplication::sendPostedEvents(Chart->legend(), QEvent::LayoutRequest);
    for (QChart* chart : {Chart, ResidualChart, DiagnosticChart})
      QCoreApplication::sendPostedEvents(chart, QEvent::LayoutRequest);
  }
}

void TGraphPage::RenderChart(QPainter& painter, const QRectF& target) {
  const QSize size = PictureSize();
  painter.fillRect(target, Qt::white);
  // Each chart over its share of the target, as the two lie in the page.
  const double sx = target.width() / size.width();
  const double sy = target.height() / size.height();
  // Whichever residual plot is shown is part of the picture, as on the screen.
  for (QChartView* view : {ChartView, ResidualView, DiagnosticView}) {
    if (!view->isVisibleTo(ChartArea)) continue;
    const QRect place = view->geometry();
    const QRectF part(target.left() + place.left() * sx, target.top() + place.top() * sy,
                      place.width() * sx, place.height() * sy);
    view->scene()->render(&painter, part, QRectF(QPointF(0, 0), place.size()),
                          Qt::IgnoreAspectRatio);
  }
}

bool TGraphPage::SavePicture(const QString& fileName, TPictureFormat format) {
  DrawWaiting();
  const QSize size = PictureSize();
  bool written = false;
  switch (format) {
    case TPictureFormat::Svg: {
      QSvgGenerator svg;
      svg.setFileName(fileName);
      svg.setSize(size);
      svg.setViewBox(QRect(QPoint(0, 0), size));
      svg.setTitle(QStringLiteral("Graph"));
      QPainter painter;
      if (painter.begin(&svg)) {
        RenderChart(painter, QRectF(QPointF(0, 0), size));
        written = painter.end();
      }
      break;
    }
    case TPictureFormat::Pdf: {
      QPdfWriter pdf(fileName);
      pdf.setPageSize(QPageSize(QSizeF(size), QPageSize::Point));
      pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
      pdf.setResolution(72);
      QPainter painter;
      if (painter.begin(&pdf)) {
        RenderChart(painter, QRectF(QPointF(0, 0), size));
        written = painter.end();
      }
      break;
    }
    case TPictureFormat::Png:
    case TPictureFormat::Bmp: {
      QImage image(size, QImage::Format_RGB32);
      // A bitmap has no transparency: the chart lies on white.
      image.fill(Qt::white);
      QPainter painter(&image);
      painter.drawPixmap(0, 0, ChartArea->grab());
      painter.end();
      written = image.save(fileName, format == TPictureFormat::Png ? "PNG" : "BMP");
      break;
    }
  }
  if (!written) ShowException("Unable to write to " + fileName.toStdString());
  return written;
}

void TGraphPage::SaveGraphAs() {
  TFileDialogRequest request;
  request.Mode = TFileDialogRequest::TMode::Save;
  request.Title = QStringLiteral("Save Picture");
  request.Filters = PictureFilters();
  // The first filter is the selected one: the proposal carries its extension.
  request.FileName = QString::fromStdString(
      ReplaceExtension(host_.DataFileName().toStdString(), Formats.front().Extension));
  int filter = 0;
  request.SelectedFilter = &filter;
  const std::optional<QString> chosen = RunFileDialog(window(), request);
  if (!chosen || chosen->isEmpty()) return;
  QString fileName = *chosen;
  const QString namePart = QFileInfo(fileName).fileName();
  const bool typedExtension = namePart.contains(QLatin1Char('.')) && !namePart.endsWith('.');
  std::optional<TPictureFormat> format;
  if (typedExtension) {
    // A typed extension decides over the filter: a file is never written in one format
    // under another format's extension.
    format = PictureFormatOfName(fileName);
  } else if (filter >= 0 && filter < AllFilesFilter) {
    format = Formats[static_cast<std::size_t>(filter)].Format;
    if (!fileName.endsWith(QLatin1Char('.'))) fileName += QLatin1Char('.');
    fileName += QString::fromLatin1(InfoOf(*format).Extension);
    // The dialog asked about the name as typed; the completed name is asked about here.
    if (!ConfirmReplace(fileName)) return;
  }
  if (!format) {
    std::string extensions;
    for (std::size_t i = 0; i < Formats.size(); ++i) {
      if (i > 0) extensions += i + 1 < Formats.size() ? ", " : " or ";
      extensions += std::string(".") + Formats[i].Extension;
    }
    ShowError("Unknown picture format of " + fileName.toStdString() + ": use the extension " +
              extensions);
    return;
  }
  SavePicture(fileName, *format);
}

void TGraphPage::PrintTo(QPrinter& printer) {
  DrawWaiting();
  QPainter painter;
  if (!painter.begin(&printer)) return;
  // Not proportional: the chart is stretched over the printable area.
  RenderChart(painter, QRectF(QPointF(0, 0), QSizeF(printer.width(), printer.height())));
  painter.end();
}

void TGraphPage::PrintGraph() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintPreviewDialog preview(&printer, window());
  preview.setWindowTitle(QStringLiteral("Print Preview"));
  connect(&preview, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* p) { PrintTo(*p); });
  preview.exec();
  Chart->update();
}

}  // namespace sa
