/*
 * Splits a polyline into the runs that lie inside a rectangle, clipping each segment on its own
 * and joining consecutive clipped segments that meet unbroken.
 */
#include "chart/polyline_clip.h"

#include <cmath>

namespace kelvara {

namespace {

bool Finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Liang-Barsky: shrinks [t0, t1] of the segment a + t (b - a) to the part inside the bounds.
bool ClipSegment(QPointF a, QPointF b, const QRectF& r, double& t0, double& t1) {
  const double dx = b.x() - a.x();
  const double dy = b.y() - a.y();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(),
                       r.bottom() - a.y()};
  t0 = 0;
  t1 = 1;
  for (int i = 0; i < 4; ++i) {
    // A segment parallel to this edge is either wholly outside it (q < 0) or gets no limit from
    // it.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    // Entering edges raise t0 and leaving edges lower t1; once they cross, nothing of the segment
    // is inside.
    if (p[i] < 0) {
      if (t > t1) return false;
      if (t > t0) t0 = t;
    } else {
      if (t < t0) return false;
      if (t < t1) t1 = t;
    }
  }
  return true;
}

}  // namespace

std::vector<std::vector<QPointF>> ClipPolyline(std::span<const QPointF> points,
                                               const QRectF& bounds) {
  std::vector<std::vector<QPointF>> parts;
  bool open = false;  // the last part ends at the previous point, unclipped
  for (std::size_t i = 1; i < points.size(); ++i) {
    const QPointF a = points[i - 1];
    const QPointF b = points[i];
    double t0 = 0;
    double t1 = 1;
    if (!Finite(a) || !Finite(b) || !ClipSegment(a, b, bounds, t0, t1)) {
      open = false;
      continue;
    }
    const QPointF start = t0 == 0 ? a : a + (b - a) * t0;
    const QPointF end = t1 == 1 ? b : a + (b - a) * t1;
    // A new part starts when the previous segment left the rectangle or this one enters from
    // outside: points inside, outside, inside give two parts. Fewer than two points give none.
    if (!open || t0 != 0) parts.push_back({start});
    parts.back().push_back(end);
    open = t1 == 1;
  }
  return parts;
}

}  // namespace kelvara
