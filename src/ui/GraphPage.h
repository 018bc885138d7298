// The "Graph" page of a document window: the observed points and the fitted curve of a
// one-variable data set with the bands of the fit, or the observed values against the
// fitted ones of any data set, each with a residual plot below it; saved or printed.
#pragma once

#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "engine/run/FitRun.h"
#include "engine/sets/SetsFit.h"
#include "stats/FitStatistics.h"
#include "ui/DocumentHost.h"

QT_BEGIN_NAMESPACE
class QAreaSeries;
class QCheckBox;
class QComboBox;
class QChart;
class QChartView;
class QLineSeries;
class QPainter;
class QPrinter;
class QScatterSeries;
class QValueAxis;
class QXYSeries;
QT_END_NAMESPACE

namespace sa {

// The picture formats of "Save &Graph As", in the order of their filters.
enum class TPictureFormat { Svg, Pdf, Png, Bmp };

// The filters of the picture dialog: the four formats, then "All Files (*)".
const QStringList& PictureFilters();
// The format that a file name's extension names (any letter case); nullopt for others.
std::optional<TPictureFormat> PictureFormatOfName(const QString& fileName);

class TGraphPage : public QWidget {
  Q_OBJECT
 public:
  // The chart's left margin in pixels; the residual plot's grows to line its plot area up.
  static constexpr int ChartLeftMargin = 2;
  // The charts' right margin in pixels; the residual plot's grows by a legend beside the chart.
  static constexpr int ChartRightMargin = 4;
  // Samples of the fitted curve from the smallest to the largest X.
  static constexpr int CurveSamples = 501;
  // Tables up to this many rows show every point; bigger ones one point per pixel cell.
  static constexpr int ScatterAllUpTo = 4000;
  // The residual plot's cells are squares of this many pixels: its markers are 5 pixels
  // wide, so finer cells draw the same picture with up to nine times the items, which
  // the chart lays out one by one on the window's thread.
  static constexpr int ResidualCellPixels = 3;

  TGraphPage(IDocumentHost& host, QWidget* parent = nullptr);
  ~TGraphPage() override;

  // Refills the series from the table and the compiled formula, in the view ShownView
  // gives. The chart stays empty for a formula without names. The formula's variables are
  // moved over the samples and rows; its other names keep their values. While the page
  // is hidden the drawing waits: a copy of the formula's names is drawn when the page is
  // next shown, saved or printed (the formula itself is then left as it is).
  void DrawGraph(TFormula& formula);
  // The page became active: with a run thread, draws from a private copy of the model that
  // holds the run's values of one evaluated point (with the run's bands once it has ended);
  // without one, draws what waits. A table of several sets is drawn at each set's values in
  // the table (read under setsRun's lock while that fit works), with each set's bands of
  // the host's last fit of the sets (LastSetsFit) where they belong to those values.
  void PageActivated(TFitRun* run, TSetsFit* setsRun = nullptr);
  // Another page became active: drawings wait until this one is shown again. A page outside
  // a document is never hidden.
  void PageHidden();
  // The document's table changed (an edit, a paste, an undo): a drawing the chart shows is
  // made again over the rows as they are now, at once while the page is shown, else when
  // it is next shown, saved or printed.
  void TableChanged();
  // True while the chart does not show the last drawing asked for over the present table.
  bool DrawingWaits() const { return waiting_; }
  // The statistics the bands of the next drawing are computed from (copied); nullptr: none,
  // the bands stay empty. They must belong to the values the formula drawn holds.
  void SetStatistics(const TFitStatistics* stats);
  // The standardized residuals of the fit, in row order, for the normal probability plot
  // and the histogram (empty: those plots stay empty). A table of several sets has those of
  // the sets shown, from their fit's statistics (LastSetsFit), instead.
  void SetStandardizedResiduals(std::vector<double> residuals);
  // "Save &Graph As" (the file dialog "Save Picture", through the program's file dialogs)
  // and "&Print Graph". The proposed name carries the first (selected) filter's extension.
  // A typed extension that names a format picks it, whatever the filter; one that names
  // none is refused with the list of extensions. A name without an extension, or ending in
  // a bare point, takes the chosen filter's extension ("All Files": refused).
  void SaveGraphAs();
  void PrintGraph();

  // Writes the chart to a file in the given format; false (the error shown) when the file
  // cannot be written.
  bool SavePicture(const QString& fileName, TPictureFormat format);
  // Draws the chart stretched over the printer's page.
  void PrintTo(QPrinter& printer);

  QChartView* ChartView = nullptr;
  QChart* Chart = nullptr;
  QScatterSeries* GrData = nullptr;
  // The rows excluded from the fit, as hollow circles; empty while no row is excluded.
  QScatterSeries* GrExcluded = nullptr;  // rows excluded by hand
  QScatterSeries* GrOutliers = nullptr;  // rows the outlier test excluded
  QLineSeries* GrSugFuncLine = nullptr;
  // The line observed = fitted of the view of the observed against the fitted values.
  QLineSeries* GrIdentityLine = nullptr;
  QValueAxis* AxisX = nullptr;
  QValueAxis* AxisY = nullptr;

  // The bands of the curve (shaded between their two lines) and what shows them.
  QAreaSeries* GrConfidenceBand = nullptr;
  QAreaSeries* GrPredictionBand = nullptr;
  QCheckBox* CbConfidenceBand = nullptr;
  QCheckBox* CbPredictionBand = nullptr;
  // The residuals below the chart, on the same X range: against the first variable or
  // against the fitted values, as the chart above.
  QCheckBox* CbResiduals = nullptr;
  // What the chart shows: the fitted curve against the first variable with the points and
  // the bands, or the observed values against the fitted ones with the line observed =
  // fitted (no bands: they lie along a variable). A table of several variables has no
  // curve to draw, so it always gets the second view, whatever is chosen for one variable.
  enum TGraphView { CurveAgainstVariable = 0, ObservedAgainstFitted = 1 };
  QComboBox* CbGraphView = nullptr;
  // The view the chart shows for the document's present table.
  TGraphView ShownView() const;
  // The choices in a row, for the document to place in its status bar while the
  // page is shown (they are no part of the picture).
  QWidget* Choices = nullptr;
  QWidget* ChartArea = nullptr;  // both charts: what the picture and the print show
  QChartView* ResidualView = nullptr;
  QChart* ResidualChart = nullptr;
  QScatterSeries* GrResiduals = nullptr;
  // The residuals of the rows excluded from the fit, as hollow circles.
  QScatterSeries* GrExcludedResiduals = nullptr;
  QLineSeries* GrZeroLine = nullptr;
  QValueAxis* ResidualAxisX = nullptr;
  QValueAxis* ResidualAxisY = nullptr;
  // A table of several data sets draws each set shown in its own colour (SetColor, by its
  // index) with these series, the one-set series above staying empty; a table of one set
  // has none. With several sets shown the chart's legend names each by its curve, the one
  // entry it shows per set; one set shown is named by the chart's title.
  struct TSetSeries {
    int Set = 0;  // the set's index in the table's set names
    QScatterSeries* Points = nullptr;
    QScatterSeries* Excluded = nullptr;  // rows excluded by hand: hollow circles
    QScatterSeries* Outliers = nullptr;  // rows the outlier test excluded: hollow diamonds
    QLineSeries* Curve = nullptr;        // named after the set
    QAreaSeries* ConfidenceBand = nullptr;
    QAreaSeries* PredictionBand = nullptr;
    QScatterSeries* Residuals = nullptr;  // in the residual chart
    QScatterSeries* ExcludedResiduals = nullptr;
  };
  std::vector<TSetSeries> SetSeries;
  // Which sets the chart shows: "all data sets" or one of them by name (index 1 + set). Shown
  // only for a table of several sets. A table of more than MaxSetsTogether sets, which
  // colours of their own could no longer tell apart, shows one set at a time.
  static constexpr int MaxSetsTogether = 10;
  QComboBox* CbSet = nullptr;
  // The sets the chart shows of table, by index in its set names; empty for one set.
  std::vector<int> ShownSets(const TData* table) const;
  // Which residual plot the check box shows: against X, the normal probability plot of the
  // standardized residuals or their histogram (DiagnosticView, with axes of its own).
  enum TResidualPlot { ResidualsAgainstX = 0, NormalProbabilityPlot = 1, ResidualHistogram = 2 };
  QComboBox* CbResidualPlot = nullptr;
  QChartView* DiagnosticView = nullptr;
  QChart* DiagnosticChart = nullptr;
  QScatterSeries* GrNormalScores = nullptr;
  QLineSeries* GrNormalLine = nullptr;
  QAreaSeries* GrHistogram = nullptr;
  QValueAxis* DiagnosticAxisX = nullptr;
  QValueAxis* DiagnosticAxisY = nullptr;

 private:
  // A default size for pictures of a page that has never been laid out, in pixels.
  static constexpr QSize DefaultPictureSize{640, 480};
  // A white two-dimensional chart without title, legend or animation.
  static QChart* NewChart(const QMargins& margins);
  // A band between two lines of its own, shaded with fill.
  static QAreaSeries* NewBand(const QString& name, const QColor& fill);
  // The bands' series, the residual chart and the check boxes (GraphExtras.cpp).
  void BuildExtras();
  // The diagnostic plot's chart and its choice (GraphDiagnostics.cpp).
  void BuildDiagnostics();
  void DrawDiagnostics();
  // The choice of the view and the identity line (GraphFittedView.cpp).
  void BuildViewChoice();
  // The chart's and the axes' titles, and the choices that apply, for the view shown of
  // table (nullptr: none yet).
  void ApplyView(const TData* table);
  // The points at (fitted, observed) of each row the model gives a value at, the identity
  // line over their range, and the residuals against the fitted values.
  void DrawObservedAgainstFitted(TFormula& formula);
  // The points and the curve against the first variable, the bands along the curve.
  void DrawCurve(TFormula& formula);
  // After the points and the curve: the bands along the curve's positions and the
  // residuals of the rows.
  void DrawExtras(TFormula& formula, const std::vector<double>& positions);
  // The residual plot's points, observed minus formula at each row (RowFits), against the
  // first variable or the fitted value as the view shown.
  void DrawResiduals(TFormula& formula);
  void DrawResiduals(const std::vector<TRowResult>& fits);
  // The model's value at each row: the run's own row results when the drawing is of the
  // values they were computed with, else the formula evaluated at each row into computed.
  const std::vector<TRowResult>& RowFits(TFormula& formula,
                                         std::vector<TRowResult>& computed) const;
  // The host's row results when they belong to the drawing shown (those of the run whose end
  // values it is of, one per row of the table); nullptr otherwise.
  const std::vector<TRowResult>* ResultsOfDrawing() const;
  // The formula's value with x given to variable (none: the formula uses no variable);
  // nothing where the evaluation fails or its value is not finite.
  static std::optional<double> ValueAt(TFormula& formula, TFormulaSymbol* variable, double x);
  // The bands along positions of the model with stats, into the two band series; nothing
  // where the statistics do not belong to the model's parameters.
  static void DrawBands(const TData& table, TFormula& formula, const TFitStatistics& stats,
                        const std::vector<double>& positions, QAreaSeries* confidence,
                        QAreaSeries* prediction);
  // The residual points of the rows of table at fits into the two series, against the first
  // variable or the fitted value as the view shown.
  void DrawResiduals(const TData& table, const std::vector<TRowResult>& fits,
                     QScatterSeries* included, QScatterSeries* excluded);
  // The points (fitted, observed) of the rows of table at fits, by mark into the three
  // series; lo..hi grows to the range of both values.
  void DrawFittedPoints(const TData& table, const std::vector<TRowResult>& fits,
                        QScatterSeries* included, QScatterSeries* excluded,
                        QScatterSeries* outliers, double& lo, double& hi) const;
  // count samples of the curve from xmin to xmax (their positions into positions): a failed
  // sample, or one no axis can show, is a gap in the line.
  static QList<QPointF> SampleCurve(TFormula& formula, TFormulaSymbol* variable, double xmin,
                                    double xmax, std::vector<double>& positions);
  // The per-set series made to match the sets shown (none for one set), the legend shown
  // with several, their curves named after the sets, and the choice of the sets filled
  // (GraphSets.cpp).
  void ShapeSetSeries(const TData* table);
  void BuildSetChoice();
  void FillSetChoice(const TData* table);
  void RemoveSetSeries();
  // The legend's one entry per set, its curve's; none for a table of one set.
  void ShowLegendOfSets();
  // The legend of several sets above the plot, or beside it when their names need more
  // than the chart's width.
  void PlaceLegend();
  // A table of several sets: each set's points, curve and bands (or its points against the
  // fitted values), and its residuals.
  void DrawSets(TFormula& formula);
  void DrawSetResiduals(TFormula& formula);
  // PageActivated's work for a table of several sets.
  void ActivatedWithSets(TSetsFit* setsRun);
  // The statistics of set in the host's last fit of the sets, for the bands of its curve;
  // nullptr when there are none or the fit's values of the set are not model's.
  const TFitStatistics* SetBandStatistics(int set, const TFormula& model) const;
  // Calls draw(the set's series, the table of its rows, the model at its values, its row
  // results) for each set shown.
  template <class TDraw>
  void ForEachSet(const TFormula& formula, TDraw draw);
  // Every point series of the main chart, the per-set ones included.
  std::vector<const QXYSeries*> MainSeries() const;
  void ClearExtras();
  void ApplyExtrasVisibility();
  // The range of the shown bands' points into the bounds of the main chart's axes.
  void AddBandsToRange(double& ymin, double& ymax) const;
  void ScaleResidualAxes();
  // Both plot areas get the same left edge, so the X scales line up.
  void AlignPlotAreas();
  void ClearSeries();
  // DrawGraph's work, on the formula given.
  void Draw(TFormula& formula);
  // The last drawing asked for, made again over the table as it is (now while shown).
  void Redraw();
  // The waiting drawing, if any, from the copy of the last formula asked for.
  void DrawWaiting();
  // The points of the scatter: every row of a table of up to ScatterAllUpTo rows, else the
  // first row in each pixel cell of the plot area.
  // excluded picks the rows excluded from the fit instead of those in it.
  QList<QPointF> ScatterPoints(const TData& table, TRowMark mark = TRowMark::Included) const;
  // The pixel cells of a chart's plot area that a reduced scatter keeps one point of.
  static QSize PlotCells(const QChart& chart);
  // Scales both axes to the points of both series.
  void ScaleAxes();
  // Both charts' pending layouts, done now.
  void FinishLayouts();
  // Renders the chart into painter over target (device coordinates), stretched.
  void RenderChart(QPainter& painter, const QRectF& target);
  // The chart's size for the vector formats: the page's, or a default before it is shown.
  // Lays both charts out in that size.
  QSize PictureSize();

  IDocumentHost& host_;
  std::optional<TFitStatistics> stats_;
  // A copy of the table taken under the lock of a working fit of several sets, which the
  // drawing of the sets reads instead of the table while it is made; nullptr otherwise.
  std::unique_ptr<TData> lockedTable_;
  std::vector<double> standardized_;
  bool shown_ = true;
  // The view chosen for a table of one variable (the choice shows the other one while the
  // table has several).
  TGraphView chosenView_ = CurveAgainstVariable;
  // The set chosen to be shown alone, or -1 for all of them.
  int chosenSet_ = -1;
  // The names and values of the last formula DrawGraph was given (nullptr before the first),
  // and whether the chart still has to be drawn from it.
  std::unique_ptr<TFormula> lastFormula_;
  bool waiting_ = false;
  // The residuals of the last drawing are not drawn yet (a big table, their plot hidden).
  bool residualsWait_ = false;
  // The host's row results when the last drawing was asked for at a run's end (nullptr for
  // a drawing of a working run's point): compared with the host's at each drawing.
  std::shared_ptr<const std::vector<TRowResult>> runResults_;
  // Where each chart's plot area starts with the base left margin, from its last layout.
  double naturalLeft_[2] = {0.0, 0.0};
};

}  // namespace sa
