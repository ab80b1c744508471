#pragma once
// Paints a chart: background (picture, or fill and grid), the curves of a scene, and the four
// box lines. Sizes are logical pixels; the painter's device decides the resolution.
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QStringList>

#include <vector>

#include "chart/box_lines.h"
#include "chart/chart_options.h"
#include "chart/chart_scene.h"

namespace kelvara {

QColor CurveColor(Channel channel);
inline constexpr QColor kGridColor{177, 177, 177};
inline constexpr QColor kOutlineColor{40, 40, 40};
// Translucent: a curve that runs under a box still shows through it.
inline constexpr QColor kAnnotationBox{255, 255, 255, 150};
inline constexpr QColor kAnnotationText{0, 0, 0};
inline constexpr int kGhostAlpha = 80;
// Whether a curve colour gets a dark outline on the light chart fill.
bool NeedsOutline(const QColor& curve);
// Lines of text on a light box with its top-left corner at `at`, each after a swatch of its
// colour when `swatches` are given.
void PaintTextBlockAt(QPainter& p, QPointF at, const QStringList& lines,
                      const std::vector<QColor>& swatches);
// The size of such a block in the painter's font.
QSizeF TextBlockSize(const QPainter& p, const QStringList& lines, bool swatches);

// Where the chart's text blocks go: the ranges at the top and at the bottom edge (left or
// right), the legend in any free corner or beside a range block; each where it hides the
// least of the curves (pixel polylines), the usual corner when that is as good.
struct AnnotationPlaces {
  QRectF top, bottom, legend;  // empty for a block without lines
};
AnnotationPlaces PlaceAnnotations(QSizeF area, QSizeF top, QSizeF bottom, QSizeF legend,
                                  const std::vector<std::vector<QPointF>>& curves);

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
  void PaintAnnotations(QPainter& p, QSizeF area, const ChartAnnotations& a,
                        const std::vector<std::vector<QPointF>>& curves) const;

  ChartOptions options_;
  QImage picture_;  // made once per device pixel ratio
};

}  // namespace kelvara
