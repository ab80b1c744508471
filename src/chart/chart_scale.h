#pragma once
// The chart's user coordinate system: x in samples from `left` over `width`, y in a group's
// unit from `top` over a negative `height` (values grow upwards). Positions are carried as
// fractions of the chart area (0 = left/top edge, 1 = right/bottom edge), which do not depend
// on the widget's size, so a resize or a HiDPI screen only changes the last step to pixels.
#include <QPointF>
#include <QSizeF>

namespace kelvara {

struct ChartScale {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;

  // A scale of zero width or height has no extent: every position maps to its left/top edge
  // and back to its left/top value (the chart's state before its first set-up).
  bool HasWidth() const { return width != 0 && width == width; }
  bool HasHeight() const { return height != 0 && height == height; }

  QPointF ToFraction(double x, double y) const {
    return {HasWidth() ? (x - left) / width : 0.0, HasHeight() ? (y - top) / height : 0.0};
  }
  QPointF FromFraction(QPointF f) const { return {left + f.x() * width, top + f.y() * height}; }
};

// Fractions to logical pixels and back. Fraction 0 lies on the centre of the first pixel and 1
// on the centre of the last, so the frame and the first and last samples are fully visible
// and a one-pixel line on them is crisp.
inline QPointF FractionToPixel(QPointF f, QSizeF area) {
  return {0.5 + f.x() * (area.width() - 1), 0.5 + f.y() * (area.height() - 1)};
}

// A mouse position (the pixel's top-left corner, as Qt reports it) to a fraction: the
// inverse of FractionToPixel for that pixel's centre.
inline QPointF PixelToFraction(QPointF p, QSizeF area) {
  return {area.width() > 1 ? p.x() / (area.width() - 1) : 0.0,
          area.height() > 1 ? p.y() / (area.height() - 1) : 0.0};
}

}  // namespace kelvara
