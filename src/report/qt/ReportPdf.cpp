// Qt's rich text shows no inline SVG, so each picture becomes an image resource of the text
// document under the name the page refers to, drawn at twice its size for the printed page.

#include "report/qt/ReportPdf.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QUrl>

#include "files/FileText.h"

namespace sa {
namespace {

// The document's pictures are drawn at this multiple of their size in pixels.
constexpr int PictureScale = 2;

void EnsureGuiApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "simann-fit";
  static char* argv[] = {name, nullptr};
  static QGuiApplication application(argc, argv);
}

}  // namespace

std::unique_ptr<QTextDocument> ReportTextDocument(const TReportDocument& report) {
  auto document = std::make_unique<QTextDocument>();
  for (const TReportFigure& figure : report.Figures) {
    QSvgRenderer renderer(QByteArray::fromStdString(figure.Svg));
    QImage image(figure.Width * PictureScale, figure.Height * PictureScale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    document->addResource(QTextDocument::ImageResource, QUrl(QString::fromStdString(figure.Name)),
                          image);
  }
  document->setHtml(QString::fromStdString(report.Html));
  return document;
}

std::string WriteReportPdf(const TReportDocument& report, const std::string& fileName) {
  EnsureGuiApplication();
  const std::unique_ptr<QTextDocument> document = ReportTextDocument(report);

  // Formed in memory, then saved as every file of the program is saved.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(150);
    writer.setTitle(QStringLiteral("Fit report"));
    writer.setCreator(QStringLiteral("simann"));
    // The page is the writer's printable area in the document's 96-per-inch pixels, without a
    // margin of the document's own: print's default adds 2 cm a side, which leaves less
    // width than the report's pictures take, and they were cut at the right edge.
    const QRectF area = writer.pageLayout().paintRect(QPageLayout::Point);
    document->setPageSize(QSizeF(area.width() * 96.0 / 72.0, area.height() * 96.0 / 72.0));
    document->setDocumentMargin(0);
    document->print(&writer);
  }
  if (!SaveFileSafely(fileName, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
    return "Cannot write " + fileName;
  return {};
}

}  // namespace sa
