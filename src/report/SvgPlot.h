// A small chart as SVG text, for the fit report: points, lines, shaded bands and bars on
// linear axes with ticks at round numbers, scaled to what they hold.
#pragma once

#include <string>
#include <vector>

namespace sa {

class TSvgPlot {
 public:
  // Width and height in pixels (CSS px, the units of the whole picture).
  TSvgPlot(int width, int height, std::string xTitle, std::string yTitle);

  // Each adds to the picture and widens the axes' ranges to what it holds; values that are
  // not finite are left out. Colours are CSS colours.
  void Points(const std::vector<double>& x, const std::vector<double>& y, const std::string& color);
  void Line(const std::vector<double>& x, const std::vector<double>& y, const std::string& color,
            bool dashed = false);
  // The area between low and high along x.
  void Band(const std::vector<double>& x, const std::vector<double>& low,
            const std::vector<double>& high, const std::string& fill);
  // Bars between successive edges (edges.size() == heights.size() + 1), from 0 up.
  void Bars(const std::vector<double>& edges, const std::vector<double>& heights,
            const std::string& fill);

  // The picture: an <svg> element with its own width, height and viewBox.
  std::string Svg() const;
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  struct TShape {
    enum class Kind { Points, Line, DashedLine, Band, Bars } kind;
    std::vector<double> x, y, y2;
    std::string color;
  };
  void Extend(double x, double y);

  int width_, height_;
  std::string xTitle_, yTitle_;
  std::vector<TShape> shapes_;
  double xMin_, xMax_, yMin_, yMax_;
};

// Text as it may stand in XML and HTML: &, <, > and " escaped.
std::string XmlEscape(const std::string& text);

}  // namespace sa
