// The graph page's markers, drawn once per colour, and the palette of the data sets.

#include "ui/GraphMarkers.h"

#include <QPainter>
#include <QPolygonF>
#include <array>

namespace sa {
namespace {

// A transparent square image of the markers' size, to draw one marker into.
QImage BlankMarker() {
  QImage image(9, 9, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A hollow marker: the shape draw paints, outlined in color.
template <class TDraw>
QImage Outline(const QColor& color, TDraw draw) {
  QImage image = BlankMarker();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(color, 1.2));
  painter.setBrush(Qt::NoBrush);
  draw(painter);
  return image;
}

// The ten colours of the data sets, by set index modulo their number: the categorical
// palette most plotting programs default to, whose lightness lies between white and the
// dark palette's window colour, so none fades on either.
constexpr std::array<QRgb, SetColorCount> SetPalette = {
    qRgb(31, 119, 180),  qRgb(255, 127, 14), qRgb(44, 160, 44),  qRgb(214, 39, 40),
    qRgb(148, 103, 189), qRgb(140, 86, 75),  qRgb(227, 119, 194), qRgb(127, 127, 127),
    qRgb(188, 189, 34),  qRgb(23, 190, 207),
};

}  // namespace

QColor OutlierColor() {
  return QColor(230, 110, 0);
}

QImage CrossMarker(const QColor& color) {
  QImage image = BlankMarker();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(color, 1.5));
  painter.drawLine(QPointF(1, 1), QPointF(8, 8));
  painter.drawLine(QPointF(1, 8), QPointF(8, 1));
  return image;
}

QImage HollowMarker(const QColor& color) {
  return Outline(color, [](QPainter& painter) { painter.drawEllipse(QRectF(1, 1, 7, 7)); });
}

QImage HollowDiamondMarker(const QColor& color) {
  return Outline(color, [](QPainter& painter) {
    painter.drawPolygon(QPolygonF(
        {QPointF(4.5, 0.5), QPointF(8.5, 4.5), QPointF(4.5, 8.5), QPointF(0.5, 4.5)}));
  });
}

QColor SetColor(int set) {
  const int slot = ((set % SetColorCount) + SetColorCount) % SetColorCount;
  return QColor(SetPalette[static_cast<std::size_t>(slot)]);
}

}  // namespace sa
