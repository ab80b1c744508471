#pragma once
// Paints a chart: background (picture, or fill and grid), the curves of a scene, and the four
// box lines. Sizes are logical pixels; the painter's device decides the resolution.
#include <QImage>
#include <QPainter>
#include <QRegion>

#include "chart/box_lines.h"
#include "chart/chart_options.h"
#include "chart/chart_scene.h"

namespace kelvara {

QColor CurveColor(Channel channel);
inline constexpr QColor kGridColor{177, 177, 177};

class ChartRenderer {
 public:
  explicit ChartRenderer(const ChartOptions& options) : options_(options) {}

  // Everything below the box lines.
  void PaintLayer(QPainter& p, QSizeF area, const ChartScene& scene);
  void PaintBoxLines(QPainter& p, QSizeF area, const BoxLines& lines) const;
  // The pixels the box lines cover (with a margin): what a rubber-band step must repaint.
  static QRegion BoxLinesRegion(QSizeF area, const BoxLines& lines);
  // Both, into a new image of `area` logical pixels.
  QImage Render(QSize area, qreal devicePixelRatio, const ChartScene& scene,
                const BoxLines& lines);

 private:
  const QImage& Picture(qreal devicePixelRatio);

  ChartOptions options_;
  QImage picture_;  // made once per device pixel ratio
};

}  // namespace kelvara
