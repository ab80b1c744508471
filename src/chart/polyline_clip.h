#pragma once
// Cuts a polyline to a rectangle before it is painted: zoomed far into one group, another
// group's curve can lie millions of pixels away, and non-finite samples cannot be drawn.
#include <QPointF>
#include <QRectF>
#include <span>
#include <vector>

namespace kelvara {

// The parts of the polyline inside `bounds`, each a polyline of its own. A point that is not
// finite breaks the line.
std::vector<std::vector<QPointF>> ClipPolyline(std::span<const QPointF> points,
                                               const QRectF& bounds);

}  // namespace kelvara
