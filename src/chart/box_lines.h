#pragma once
// The four zoom-box lines Line1(0..3), as fractions of the chart area. Between drags they lie
// on the frame of the chart.
#include <QLineF>
#include <array>

#include "chart/chart_scale.h"

namespace kelvara {

using BoxLines = std::array<QLineF, 4>;

// Line1(0) left side upwards, (1) top, (2) right side downwards, (3) bottom.
inline BoxLines ParkedBoxLines() {
  return {QLineF(0, 1, 0, 0), QLineF(0, 0, 1, 0), QLineF(1, 0, 1, 1), QLineF(0, 1, 1, 1)};
}

// The sides of the box with corners (x1, y1) and (x2, y2) in `scale`.
inline BoxLines RubberBandLines(const ChartScale& scale, float x1, float y1, float x2,
                                float y2) {
  const QPointF a = scale.ToFraction(x1, y1);
  const QPointF b = scale.ToFraction(x2, y2);
  return {QLineF(a.x(), a.y(), b.x(), a.y()), QLineF(b.x(), b.y(), a.x(), b.y()),
          QLineF(a.x(), a.y(), a.x(), b.y()), QLineF(b.x(), a.y(), b.x(), b.y())};
}

}  // namespace kelvara
