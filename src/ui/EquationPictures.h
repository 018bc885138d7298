// The pictures of the eight annealing-rate formulas (the main window's ImageEquationList):
// each schedule's rule for the new temperature set in mathematical notation.
#pragma once

#include <QImage>
#include <QSize>
#include <array>

#include "engine/settings/RunSettings.h"

namespace sa {

// Every picture is 190 x 52 pixels on a white background.
inline constexpr QSize EquationPictureSize{190, 52};

// Draws the picture of the schedule with the annealing-rate index (0 to 7); a null image
// for any other index.
QImage DrawEquationPicture(int index);

// The eight pictures, drawn once on first use (main thread); picture i shows formula i of
// the annealing-rate list.
const std::array<QImage, ScheduleCount>& ImageEquationList();

}  // namespace sa
