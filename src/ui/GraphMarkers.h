// The marks of the graph page's points and the colours of data sets: the cross of an
// observed value, the hollow marks of excluded rows, one fixed colour per data set.
#pragma once

#include <QColor>
#include <QImage>

namespace sa {

// The colour of the rows the outlier test excluded, in a table of one data set.
QColor OutlierColor();

// Markers 9 pixels square, drawn as the chart shows them: the cross of an observed point,
// the hollow circle of a row excluded from the fit, and the hollow diamond of a row of a
// data set that the outlier test excluded (a set's colour no longer tells it apart).
QImage CrossMarker(const QColor& color);
QImage HollowMarker(const QColor& color);
QImage HollowDiamondMarker(const QColor& color);

// The colour of data set `set` (its index in the table's set names), so a set keeps its
// colour whatever else changes. Ten colours of middle lightness, each readable on the
// chart's white and beside a dark window; the eleventh set takes the first again.
inline constexpr int SetColorCount = 10;
QColor SetColor(int set);

}  // namespace sa
