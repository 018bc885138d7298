// The picture is formed at the end, once every shape has widened the ranges; ticks lie at
// 1, 2 or 5 times a power of ten, about five per axis.

#include "report/SvgPlot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/NumberText.h"

namespace sa {
namespace {

// Collects points, lines, bands and bars as data and turns them into SVG text on request. Each
// adding method passes its coordinates to Extend, which keeps one shared x range and y range, and
// stores a copy of the shape. Svg then pads these ranges, derives one mapping from data to pixels,
// and draws grid, frame, titles and shapes in that order. It changes no member, so it may be
// called again after more shapes are added, and earlier shapes are then rescaled too.
constexpr int MarginLeft = 62, MarginRight = 12, MarginTop = 10, MarginBottom = 42;

std::string Px(double v) { return FormatDouble("%.2f", v); }

// A round step for about `count` intervals over span.
double TickStep(double span, int count) {
  // Needs span > 0 for a finite logarithm. A span of 12 over 5 intervals gives raw 2.4 and power
  // 1; 1 and 2 are too small, so the step is 5. Rounding up means no more intervals than asked
  // for, but sometimes fewer.
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double f : {1.0, 2.0, 5.0, 10.0})
    if (f * power >= raw) return f * power;
  return 10.0 * power;
}

}  // namespace

// One pass over the input, so the & of an entity just written is not escaped again. The apostrophe
// stays as it is: an attribute holding this text needs double quotes.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The ranges start inside out, so the first finite point sets both ends of each axis.
TSvgPlot::TSvgPlot(int width, int height, std::string xTitle, std::string yTitle)
    : width_(width),
      height_(height),
      xTitle_(std::move(xTitle)),
      yTitle_(std::move(yTitle)),
      xMin_(std::numeric_limits<double>::infinity()),
      xMax_(-std::numeric_limits<double>::infinity()),
      yMin_(std::numeric_limits<double>::infinity()),
      yMax_(-std::numeric_limits<double>::infinity()) {}

// A point counts only as a whole: with one coordinate not finite, the other does not widen its
// axis either, matching the points Svg skips.
void TSvgPlot::Extend(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  xMin_ = std::min(xMin_, x);
  xMax_ = std::max(xMax_, x);
  yMin_ = std::min(yMin_, y);
  yMax_ = std::max(yMax_, y);
}

void TSvgPlot::Points(const std::vector<double>& x, const std::vector<double>& y,
                      const std::string& color) {
  for (std::size_t i = 0; i < x.size(); ++i) Extend(x[i], y[i]);
  shapes_.push_back({TShape::Kind::Points, x, y, {}, color});
}

void TSvgPlot::Line(const std::vector<double>& x, const std::vector<double>& y,
                    const std::string& color, bool dashed) {
  for (std::size_t i = 0; i < x.size(); ++i) Extend(x[i], y[i]);
  shapes_.push_back({dashed ? TShape::Kind::DashedLine : TShape::Kind::Line, x, y, {}, color});
}

void TSvgPlot::Band(const std::vector<double>& x, const std::vector<double>& low,
                    const std::vector<double>& high, const std::string& fill) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Each edge is tested by itself, so a low that is not finite does not keep high out of the
    // range.
    Extend(x[i], low[i]);
    Extend(x[i], high[i]);
  }
  shapes_.push_back({TShape::Kind::Band, x, low, high, fill});
}

void TSvgPlot::Bars(const std::vector<double>& edges, const std::vector<double>& heights,
                    const std::string& fill) {
  for (std::size_t i = 0; i < heights.size(); ++i) {
    // The baseline 0 joins the range, so bars stand on a visible foot even when all heights are
    // far from 0.
    Extend(edges[i], 0.0);
    Extend(edges[i + 1], heights[i]);
  }
  shapes_.push_back({TShape::Kind::Bars, edges, heights, {}, fill});
}

std::string TSvgPlot::Svg() const {
  double x0 = xMin_, x1 = xMax_, y0 = yMin_, y1 = yMax_;
  // Equal ends would make the mapping divide by 0. Values all at 3 get the range 2 to 4, and 1.9
  // to 4.1 after the padding of the y axis.
  if (!(x1 > x0)) { x0 -= 1.0; x1 += 1.0; }
  if (!(y1 > y0)) { y0 -= 1.0; y1 += 1.0; }
  // A margin inside the frame, so points on the ends of the ranges are drawn whole.
  const double xPad = 0.03 * (x1 - x0), yPad = 0.05 * (y1 - y0);
  x0 -= xPad;
  x1 += xPad;
  y0 -= yPad;
  y1 += yPad;
  const double plotW = width_ - MarginLeft - MarginRight;
  const double plotH = height_ - MarginTop - MarginBottom;
  auto sx = [&](double x) { return MarginLeft + (x - x0) / (x1 - x0) * plotW; };
  // Flipped, because SVG's y grows downwards: y1 lands on the top margin, y0 on the bottom of the
  // frame.
  auto sy = [&](double y) { return MarginTop + (y1 - y) / (y1 - y0) * plotH; };

  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width_) +
                  "\" height=\"" + std::to_string(height_) + "\" viewBox=\"0 0 " +
                  std::to_string(width_) + " " + std::to_string(height_) +
                  "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  // Grid and tick labels.
  for (int axis = 0; axis < 2; ++axis) {
    const double lo = axis == 0 ? x0 : y0, hi = axis == 0 ? x1 : y1;
    const double step = TickStep(hi - lo, 5);
    // Starts at the first multiple of step inside the range: -0.3 to 10.3 has step 5 and ticks 0,
    // 5 and 10. The small tolerance keeps a last tick that repeated adding has pushed just past
    // hi.
    for (double t = std::ceil(lo / step) * step; t <= hi + 1e-9 * step; t += step) {
      // Rounding can leave a tiny remainder, or ceil a negative zero, where 0 is meant; the label
      // would show it.
      const double v = std::fabs(t) < 1e-12 * step ? 0.0 : t;
      const std::string label = FormatDouble("%.6g", v);
      if (axis == 0) {
        s += "<line x1=\"" + Px(sx(v)) + "\" y1=\"" + Px(MarginTop) + "\" x2=\"" + Px(sx(v)) +
             "\" y2=\"" + Px(MarginTop + plotH) + "\" stroke=\"#e0e0e0\"/>\n";
        s += "<text x=\"" + Px(sx(v)) + "\" y=\"" + Px(MarginTop + plotH + 14) +
             "\" text-anchor=\"middle\">" + label + "</text>\n";
      } else {
        s += "<line x1=\"" + Px(MarginLeft) + "\" y1=\"" + Px(sy(v)) + "\" x2=\"" +
             Px(MarginLeft + plotW) + "\" y2=\"" + Px(sy(v)) + "\" stroke=\"#e0e0e0\"/>\n";
        s += "<text x=\"" + Px(MarginLeft - 4) + "\" y=\"" + Px(sy(v) + 4) +
             "\" text-anchor=\"end\">" + label + "</text>\n";
      }
    }
  }
  s += "<rect x=\"" + Px(MarginLeft) + "\" y=\"" + Px(MarginTop) + "\" width=\"" + Px(plotW) +
       "\" height=\"" + Px(plotH) + "\" fill=\"none\" stroke=\"#606060\"/>\n";
  s += "<text x=\"" + Px(MarginLeft + plotW / 2) + "\" y=\"" + Px(height_ - 6) +
       "\" text-anchor=\"middle\">" + XmlEscape(xTitle_) + "</text>\n";
  s += "<text transform=\"translate(14," + Px(MarginTop + plotH / 2) +
       ") rotate(-90)\" text-anchor=\"middle\">" + XmlEscape(yTitle_) + "</text>\n";

  s += "<g clip-path=\"none\">\n";
  // Later shapes cover earlier ones, so the caller's order of adding decides what lies on top.
  for (const TShape& shape : shapes_) {
    switch (shape.kind) {
      case TShape::Kind::Points:
        for (std::size_t i = 0; i < shape.x.size(); ++i)
          if (std::isfinite(shape.x[i]) && std::isfinite(shape.y[i]))
            s += "<circle cx=\"" + Px(sx(shape.x[i])) + "\" cy=\"" + Px(sy(shape.y[i])) +
                 "\" r=\"2.6\" fill=\"" + shape.color + "\"/>\n";
        break;
      case TShape::Kind::Line:
      case TShape::Kind::DashedLine: {
        std::string points;
        // A skipped point leaves no gap: its neighbours are joined by a straight segment.
        for (std::size_t i = 0; i < shape.x.size(); ++i)
          if (std::isfinite(shape.x[i]) && std::isfinite(shape.y[i]))
            points += Px(sx(shape.x[i])) + "," + Px(sy(shape.y[i])) + " ";
        s += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + shape.color +
             "\" stroke-width=\"1.5\"" +
             (shape.kind == TShape::Kind::DashedLine ? " stroke-dasharray=\"5,4\"" : "") + "/>\n";
        break;
      }
      case TShape::Kind::Band: {
        std::string points;
        for (std::size_t i = 0; i < shape.x.size(); ++i)
          if (std::isfinite(shape.y2[i])) points += Px(sx(shape.x[i])) + "," + Px(sy(shape.y2[i])) + " ";
        // The outline runs along high from left to right, then back along low, so the polygon does
        // not cross itself. The test before the decrement ends the loop at 0, which an unsigned
        // index could not do with i >= 0.
        for (std::size_t i = shape.x.size(); i-- > 0;)
          if (std::isfinite(shape.y[i])) points += Px(sx(shape.x[i])) + "," + Px(sy(shape.y[i])) + " ";
        s += "<polygon points=\"" + points + "\" fill=\"" + shape.color + "\" fill-opacity=\"0.22\" stroke=\"none\"/>\n";
        break;
      }
      case TShape::Kind::Bars:
        // Counts heights, one fewer than edges, so x[i + 1] exists. A rect is placed by its top
        // left corner, hence y at the bar's height and the size measured down to sy(0).
        for (std::size_t i = 0; i < shape.y.size(); ++i)
          s += "<rect x=\"" + Px(sx(shape.x[i])) + "\" y=\"" + Px(sy(shape.y[i])) + "\" width=\"" +
               Px(sx(shape.x[i + 1]) - sx(shape.x[i])) + "\" height=\"" +
               Px(sy(0.0) - sy(shape.y[i])) + "\" fill=\"" + shape.color +
               "\" fill-opacity=\"0.35\" stroke=\"#3050a0\"/>\n";
        break;
    }
  }
  s += "</g>\n</svg>\n";
  return s;
}

}  // namespace sa
