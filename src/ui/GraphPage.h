// The "Graph" page of a document window: the observed points and the fitted curve of a
// one-variable data set, saved as a picture or printed.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "engine/ThreadIteration.h"
#include "ui/DocumentHost.h"

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QLineSeries;
class QPainter;
class QPrinter;
class QScatterSeries;
class QValueAxis;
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
  // Samples of the fitted curve from the smallest to the largest X.
  static constexpr int CurveSamples = 501;

  TGraphPage(IDocumentHost& host, QWidget* parent = nullptr);
  ~TGraphPage() override;

  // Refills both series from the table and the compiled formula. The chart stays empty for
  // a table of two or more variables and for a formula without names. The formula's first
  // variable is moved over the samples; its other names keep their values.
  void DrawGraph(TFormel& formula);
  // The page became active: with a run thread, draws from a private copy of the model that
  // holds the run's values of one evaluated point.
  void PageActivated(ThreadIteration* runThread);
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
  QLineSeries* GrSugFuncLine = nullptr;
  QValueAxis* AxisX = nullptr;
  QValueAxis* AxisY = nullptr;

 private:
  void ClearSeries();
  // Scales both axes to the points of both series.
  void ScaleAxes();
  // Renders the chart into painter over target (device coordinates), stretched.
  void RenderChart(QPainter& painter, const QRectF& target);
  // The chart's size for the vector formats: the page's, or a default before it is shown.
  QSize PictureSize() const;

  IDocumentHost& host_;
};

}  // namespace sa
