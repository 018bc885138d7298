#include "ui/EquationPictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <vector>

namespace sa {
namespace {

// A formula as a tree of boxes: text runs, rows, scripts and fractions, laid out on a
// baseline the way a typeset formula is.
struct TNode {
  enum class TKind { Text, Row, Sup, Sub, Frac };
  TKind Kind = TKind::Text;
  QString Text;         // Text: the run
  bool Italic = false;  // Text: a variable (set in italics) rather than a digit or sign
  std::vector<TNode> Kids;
};

TNode Var(const QString& text) {
  return {TNode::TKind::Text, text, true, {}};
}
TNode Sym(const QString& text) {
  return {TNode::TKind::Text, text, false, {}};
}
TNode Row(std::vector<TNode> kids) {
  return {TNode::TKind::Row, {}, false, std::move(kids)};
}
TNode Sup(TNode base, TNode exponent) {
  return {TNode::TKind::Sup, {}, false, {std::move(base), std::move(exponent)}};
}
TNode Sub(TNode base, TNode index) {
  return {TNode::TKind::Sub, {}, false, {std::move(base), std::move(index)}};
}
TNode Frac(TNode numerator, TNode denominator) {
  return {TNode::TKind::Frac, {}, false, {std::move(numerator), std::move(denominator)}};
}

const QString Alpha = QStringLiteral("\u03B1");
const QString Beta = QStringLiteral("\u03B2");
const QString Minus = QStringLiteral("\u2212");
const QString Dot = QStringLiteral("\u00B7");

// Signs between operands get thin spaces around them.
TNode Op(const QString& sign) {
  return Sym(QStringLiteral("\u2009") + sign + QStringLiteral("\u2009"));
}

TNode AlphaNext() {
  return Sub(Var(Alpha), Row({Var("i"), Op("+"), Sym("1")}));
}
TNode AlphaZero() {
  return Sub(Var(Alpha), Sym("0"));
}
TNode AlphaI() {
  return Sub(Var(Alpha), Var("i"));
}
// (i + 1) and (i + 2)
TNode IPlus(const char* k) {
  return Row({Sym("("), Var("i"), Op("+"), Sym(k), Sym(")")});
}
TNode OneOverN() {
  return Frac(Sym("1"), Var("n"));
}

// The right-hand side of each schedule's rule, by annealing-rate index.
TNode ScheduleRule(int index) {
  switch (index) {
    case ScheduleCauchy:
      return Frac(AlphaZero(), Row({Var("i"), Op("+"), Sym("1")}));
    case ScheduleBoltzmann:
      return Frac(AlphaZero(), Row({Sym("ln"), IPlus("2")}));
    case ScheduleExponential1:
      return Row(
          {AlphaZero(), Op(Dot),
           Sup(Var("e"), Row({Sym("("), Var(Beta), Op(Minus), Sym("1"), Sym(")"), IPlus("1")}))});
    case ScheduleGeometric:
      return Row({Var(Beta), Op(Dot), AlphaI()});
    case ScheduleDecreasing1:
      return Frac(AlphaZero(), Sup(IPlus("1"), OneOverN()));
    case SchedulePower:
      return Sup(Row({Sym("("), Sym("1"), Op(Minus), Var(Beta), Sym(")")}),
                 Row({Var("i"), Op("+"), Sym("1")}));
    case ScheduleDecreasing2:
      return Frac(AlphaZero(), Sup(IPlus("1"), Var(Beta)));
    case ScheduleExponential2:
      return Row({AlphaZero(), Op(Dot),
                  Sup(Var("e"), Row({Sym(Minus), Var(Beta), Sup(IPlus("1"), OneOverN())}))});
    default:
      return Row({});
  }
}

// One laid-out box: its extent around the baseline and what to paint, in coordinates
// relative to its own origin (left end of the baseline).
struct TLayout {
  double Width = 0;
  double Ascent = 0;
  double Descent = 0;
  struct TRun {
    QPointF At;
    QFont Font;
    QString Text;
  };
  std::vector<TRun> Runs;
  std::vector<QLineF> Bars;

  void Place(const TLayout& box, QPointF offset) {
    for (const TRun& run : box.Runs) Runs.push_back({run.At + offset, run.Font, run.Text});
    for (const QLineF& bar : box.Bars) Bars.push_back(bar.translated(offset));
  }
};

constexpr double BasePixelSize = 15.0;
constexpr double ScriptScale = 0.7;
constexpr double MinPixelSize = 8.0;

QFont FontOf(double pixelSize, bool italic) {
  QFont font(QStringLiteral("DejaVu Serif"));
  font.setStyleHint(QFont::Serif);
  font.setPixelSize(static_cast<int>(std::max(MinPixelSize, pixelSize) + 0.5));
  font.setItalic(italic);
  return font;
}

double ScriptSize(double size) {
  return std::max(MinPixelSize, size * ScriptScale);
}

TLayout Layout(const TNode& node, double size) {
  TLayout out;
  switch (node.Kind) {
    case TNode::TKind::Text: {
      const QFont font = FontOf(size, node.Italic);
      const QFontMetricsF metrics(font);
      out.Width = metrics.horizontalAdvance(node.Text);
      // Italic letters lean past their advance; a little room keeps them off the next box.
      if (node.Italic) out.Width += size * 0.08;
      out.Ascent = metrics.ascent() * 0.8;
      out.Descent = metrics.descent() * 0.6;
      out.Runs.push_back({QPointF(0, 0), font, node.Text});
      break;
    }
    case TNode::TKind::Row: {
      for (const TNode& kid : node.Kids) {
        const TLayout box = Layout(kid, size);
        out.Place(box, QPointF(out.Width, 0));
        out.Width += box.Width;
        out.Ascent = std::max(out.Ascent, box.Ascent);
        out.Descent = std::max(out.Descent, box.Descent);
      }
      break;
    }
    case TNode::TKind::Sup:
    case TNode::TKind::Sub: {
      const TLayout base = Layout(node.Kids[0], size);
      const TLayout script = Layout(node.Kids[1], ScriptSize(size));
      out.Place(base, QPointF(0, 0));
      // A superscript sits with its bottom near the middle of the base's height, a
      // subscript with its baseline below the base's.
      const double shift =
          node.Kind == TNode::TKind::Sup ? -(base.Ascent * 0.55 + script.Descent) : size * 0.3;
      // A subscript tucks under the lean of an italic letter; a superscript clears it.
      const double gap = node.Kind == TNode::TKind::Sup ? size * 0.04 : -size * 0.06;
      out.Place(script, QPointF(base.Width + gap, shift));
      out.Width = base.Width + gap + script.Width;
      out.Ascent = std::max(base.Ascent, script.Ascent - shift);
      out.Descent = std::max(base.Descent, script.Descent + shift);
      break;
    }
    case TNode::TKind::Frac: {
      // In an exponent a stacked fraction would be too small to read: it is set with a
      // slash, as in (i + 1)^(1/n).
      if (size < BasePixelSize * 0.9)
        return Layout(Row({node.Kids[0], Sym(QStringLiteral("/")), node.Kids[1]}), size);
      const TLayout num = Layout(node.Kids[0], size);
      const TLayout den = Layout(node.Kids[1], size);
      const double pad = size * 0.15;
      const double gap = std::max(1.5, size * 0.12);
      out.Width = std::max(num.Width, den.Width) + 2 * pad;
      // The bar lies on the formula's axis, about the height of a minus sign.
      const double axis = -size * 0.3;
      out.Place(num, QPointF((out.Width - num.Width) / 2, axis - gap - num.Descent));
      out.Place(den, QPointF((out.Width - den.Width) / 2, axis + gap + den.Ascent));
      out.Bars.push_back(QLineF(pad * 0.5, axis, out.Width - pad * 0.5, axis));
      out.Ascent = -axis + gap + num.Descent + num.Ascent;
      out.Descent = axis + gap + den.Ascent + den.Descent;
      break;
    }
  }
  return out;
}

}  // namespace

QImage DrawEquationPicture(int index) {
  if (index < 0 || index >= ScheduleCount) return {};
  QImage image(EquationPictureSize, QImage::Format_RGB32);
  image.fill(Qt::white);

  const TNode formula = Row({AlphaNext(), Op("="), ScheduleRule(index)});
  double size = BasePixelSize;
  TLayout box = Layout(formula, size);
  // Shrink the whole formula until it fits with a margin on every side.
  const double margin = 3.0;
  while (size > MinPixelSize && (box.Width > image.width() - 2 * margin ||
                                 box.Ascent + box.Descent > image.height() - 2 * margin)) {
    size -= 0.5;
    box = Layout(formula, size);
  }
  const QPointF origin((image.width() - box.Width) / 2,
                       (image.height() - (box.Ascent + box.Descent)) / 2 + box.Ascent);

  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(QPen(Qt::black, 1.0));
  for (const TLayout::TRun& run : box.Runs) {
    painter.setFont(run.Font);
    painter.drawText(origin + run.At, run.Text);
  }
  for (const QLineF& bar : box.Bars) painter.drawLine(bar.translated(origin));
  return image;
}

const std::array<QImage, ScheduleCount>& ImageEquationList() {
  static const std::array<QImage, ScheduleCount> pictures = [] {
    std::array<QImage, ScheduleCount> list;
    for (int i = 0; i < ScheduleCount; ++i)
      list[static_cast<std::size_t>(i)] = DrawEquationPicture(i);
    return list;
  }();
  return pictures;
}

}  // namespace sa
