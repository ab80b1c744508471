#include "chart/chart_renderer.h"

#include <QFontMetrics>
#include <QPen>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>

#include "chart/chart_background.h"
#include "chart/polyline_clip.h"

namespace kelvara {

QColor CurveColor(Channel channel) {
  switch (kChannels[channel].group) {
    case ChannelGroup::kPosition:
      return channel == kPErr ? QColor(0, 0, 255)
             : channel == kPBak ? QColor(0, 128, 255)
                                : QColor(255, 255, 255);
    case ChannelGroup::kVelocity: return {0, 255, 0};
    case ChannelGroup::kCurrent: break;
  }
  return {255, 0, 0};
}

const QImage& ChartRenderer::Picture(qreal dpr) {
  if (picture_.isNull() || picture_.devicePixelRatio() != dpr) {
    picture_ = ChartBackgroundImage(dpr);
  }
  return picture_;
}

void ChartRenderer::PaintLayer(QPainter& p, QSizeF area, const ChartScene& scene) {
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRectF(QPointF(0, 0), area), options_.fill);
  if (options_.backgroundPicture) p.drawImage(QPointF(0, 0), Picture(dpr));
  if (options_.drawGrid) {
    // The quarters of the current scale are the quarters of the area, whatever the scale.
    p.setPen(QPen(kGridColor, 1.0));
    for (double f : {0.5, 0.25, 0.75}) {
      p.drawLine(FractionToPixel({0, f}, area), FractionToPixel({1, f}, area));
    }
    for (double f : {0.5, 0.25, 0.75}) {
      p.drawLine(FractionToPixel({f, 0}, area), FractionToPixel({f, 1}, area));
    }
  }

  // Curves: clipped well outside the area, so that their visible slopes stay exact. The pen is
  // a whole number of device pixels wide and every point sits where such a pen covers whole
  // pixels: flat stretches stay crisp under antialiasing, and a later curve fully covers an
  // earlier one where they run together.
  p.setRenderHint(QPainter::Antialiasing, true);
  const int penPixels = std::max(1, qRound(dpr));
  const auto snap = [dpr, odd = penPixels % 2 == 1](double v) {
    return (odd ? std::floor(v * dpr) + 0.5 : std::round(v * dpr)) / dpr;
  };
  const QRectF bounds(-1.0, -1.0, 3.0, 3.0);
  const double sx = area.width() - 1;
  const double sy = area.height() - 1;
  // Separate segments with square caps: in a polyline the raster engine covers the pixel where
  // two thin segments meet only partly, a dotted seam along flat stretches (stroked outlines
  // avoid it too, at ten times the cost).
  QPen pen(Qt::black, penPixels / dpr);
  pen.setCapStyle(Qt::SquareCap);
  std::vector<QLineF> segments;
  auto collect = [&](const CurvePath& curve) {
    segments.clear();
    for (const std::vector<QPointF>& part : ClipPolyline(curve.points, bounds)) {
      QPointF from(snap(0.5 + part[0].x() * sx), snap(0.5 + part[0].y() * sy));
      for (std::size_t i = 1; i < part.size(); ++i) {
        const QPointF to(snap(0.5 + part[i].x() * sx), snap(0.5 + part[i].y() * sy));
        segments.emplace_back(from, to);
        from = to;
      }
    }
  };
  for (const CurvePath& curve : scene.ghost) {
    collect(curve);
    QColor faint = CurveColor(curve.channel);
    faint.setAlpha(kGhostAlpha);
    pen.setColor(faint);
    p.setPen(pen);
    p.drawLines(segments.data(), static_cast<int>(segments.size()));
  }
  std::vector<std::vector<QPointF>> drawn;  // in pixels, for placing the text blocks
  for (const CurvePath& curve : scene.curves) {
    collect(curve);
    for (const std::vector<QPointF>& part : ClipPolyline(curve.points, bounds)) {
      std::vector<QPointF>& out = drawn.emplace_back();
      for (const QPointF& f : part) out.emplace_back(0.5 + f.x() * sx, 0.5 + f.y() * sy);
    }
    const QColor colour = CurveColor(curve.channel);
    if (NeedsOutline(colour)) {
      // A thin dark edge on both sides keeps a pale curve visible on the light fill.
      QPen edge(kOutlineColor, (penPixels + 2) / dpr);
      edge.setCapStyle(Qt::SquareCap);
      p.setPen(edge);
      p.drawLines(segments.data(), static_cast<int>(segments.size()));
    }
    pen.setColor(colour);
    p.setPen(pen);
    p.drawLines(segments.data(), static_cast<int>(segments.size()));
  }
  p.restore();
  if (!scene.annotations.empty()) PaintAnnotations(p, area, scene.annotations, drawn);
}

bool NeedsOutline(const QColor& curve) {
  // The curves too pale for the light fill: white and the light blue.
  return curve == QColor(255, 255, 255) || curve == QColor(0, 128, 255);
}

namespace {

constexpr int kBlockPad = 3;
constexpr double kBlockMargin = 2;

QFont BlockFont(const QPainter& p) {
  QFont font = p.font();
  font.setPixelSize(10);
  return font;
}

// A line's height: room for an underscore's descent.
int BlockLine(const QFontMetrics& fm) { return fm.height() + 1; }

// The length of the curves inside `r`, in pixels: what a box there would cover.
double CoveredLength(const QRectF& r, const std::vector<std::vector<QPointF>>& curves) {
  if (r.isEmpty()) return 0;
  double length = 0;
  for (const std::vector<QPointF>& curve : curves) {
    for (const std::vector<QPointF>& part : ClipPolyline(curve, r)) {
      for (std::size_t i = 1; i < part.size(); ++i) length += QLineF(part[i - 1], part[i]).length();
      if (part.size() == 1) length += 1;
    }
  }
  return length;
}

// The first of `candidates` that covers the least, avoiding `taken`.
QRectF LeastCovering(const std::vector<QRectF>& candidates, const std::vector<QRectF>& taken,
                     QSizeF area, const std::vector<std::vector<QPointF>>& curves) {
  QRectF best;
  double least = 0;
  const QRectF inside(QPointF(0, 0), area);
  for (const QRectF& c : candidates) {
    bool clash = !inside.contains(c);
    for (const QRectF& t : taken) clash = clash || (!t.isEmpty() && c.intersects(t));
    if (clash) continue;
    const double covered = CoveredLength(c, curves);
    if (best.isEmpty() || covered < least - 0.5) {
      best = c;
      least = covered;
    }
  }
  return best.isEmpty() && !candidates.empty() ? candidates.front() : best;
}

}  // namespace

QSizeF TextBlockSize(const QPainter& p, const QStringList& lines, bool swatches) {
  if (lines.isEmpty()) return {};
  const QFontMetrics fm(BlockFont(p));
  const int line = BlockLine(fm);
  int w = 0;
  for (const QString& t : lines) w = std::max(w, fm.horizontalAdvance(t));
  return QSizeF(w + (swatches ? line : 0) + 2 * kBlockPad, lines.size() * line + 2 * kBlockPad);
}

void PaintTextBlockAt(QPainter& p, QPointF at, const QStringList& lines,
                      const std::vector<QColor>& swatches) {
  if (lines.isEmpty()) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const QFont font = BlockFont(p);
  p.setFont(font);
  const QFontMetrics fm(font);
  const int line = BlockLine(fm);
  const QSizeF size = TextBlockSize(p, lines, !swatches.empty());
  const int swatch = swatches.empty() ? 0 : line;
  const double w = size.width() - swatch - 2 * kBlockPad;
  const double x = at.x();
  const double y = at.y();
  // A light box under the text so that the curves never hide it; translucent, so that it
  // never quite hides them either.
  p.fillRect(QRectF(at, size), kAnnotationBox);
  p.setPen(kAnnotationText);
  for (int i = 0; i < lines.size(); ++i) {
    const double ty = y + kBlockPad + i * line;
    if (swatch > 0 && static_cast<std::size_t>(i) < swatches.size()) {
      const QColor colour = swatches[static_cast<std::size_t>(i)];
      const QRectF mark(x + kBlockPad, ty + line / 2.0 - 1.5, swatch - 4, 3);
      if (NeedsOutline(colour)) p.fillRect(mark.adjusted(-1, -1, 1, 1), kOutlineColor);
      p.fillRect(mark, colour);
    }
    p.drawText(QRectF(x + kBlockPad + swatch, ty, w, line), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
  }
  p.restore();
}

AnnotationPlaces PlaceAnnotations(QSizeF area, QSizeF top, QSizeF bottom, QSizeF legend,
                                  const std::vector<std::vector<QPointF>>& curves) {
  const double m = kBlockMargin;
  auto left = [&](QSizeF s, double y) { return QRectF(QPointF(m, y), s); };
  auto right = [&](QSizeF s, double y) { return QRectF(QPointF(area.width() - s.width() - m, y), s); };
  auto low = [&](QSizeF s) { return area.height() - s.height() - m; };
  AnnotationPlaces places;
  if (!top.isEmpty()) places.top = LeastCovering({left(top, m), right(top, m)}, {}, area, curves);
  if (!bottom.isEmpty()) {
    places.bottom =
        LeastCovering({left(bottom, low(bottom)), right(bottom, low(bottom))}, {places.top}, area, curves);
  }
  if (!legend.isEmpty()) {
    std::vector<QRectF> candidates = {right(legend, m), left(legend, m), right(legend, low(legend)),
                                      left(legend, low(legend))};
    // Beside a range block: below the top one, above the bottom one, in its corner.
    if (!places.top.isEmpty()) {
      const double y = places.top.bottom() + m;
      candidates.push_back(places.top.left() <= m ? left(legend, y) : right(legend, y));
    }
    if (!places.bottom.isEmpty()) {
      const double y = places.bottom.top() - m - legend.height();
      candidates.push_back(places.bottom.left() <= m ? left(legend, y) : right(legend, y));
    }
    places.legend = LeastCovering(candidates, {places.top, places.bottom}, area, curves);
  }
  return places;
}

void ChartRenderer::PaintAnnotations(QPainter& p, QSizeF area, const ChartAnnotations& a,
                                     const std::vector<std::vector<QPointF>>& curves) const {
  QStringList tops, bottoms;
  for (const AxisRangeText& r : a.ranges) {
    tops << r.top;
    bottoms << r.bottom;
  }
  if (!a.timeSpan.isEmpty()) bottoms << a.timeSpan;
  QStringList names;
  std::vector<QColor> colours;
  for (Channel c : a.legend) {
    names << QString::fromLatin1(kChannels[c].name);
    colours.push_back(CurveColor(c));
  }
  const AnnotationPlaces at =
      PlaceAnnotations(area, TextBlockSize(p, tops, false), TextBlockSize(p, bottoms, false),
                       TextBlockSize(p, names, true), curves);
  PaintTextBlockAt(p, at.top.topLeft(), tops, {});
  PaintTextBlockAt(p, at.bottom.topLeft(), bottoms, {});
  PaintTextBlockAt(p, at.legend.topLeft(), names, colours);
}

void ChartRenderer::PaintBoxLines(QPainter& p, QSizeF area, const BoxLines& lines) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(Qt::black, 1.0));
  const QRectF bounds(-1.0, -1.0, 3.0, 3.0);
  for (const QLineF& line : lines) {
    const std::array<QPointF, 2> ends{line.p1(), line.p2()};
    for (const std::vector<QPointF>& part : ClipPolyline(ends, bounds)) {
      p.drawLine(FractionToPixel(part.front(), area), FractionToPixel(part.back(), area));
    }
  }
  p.restore();
}

QRegion ChartRenderer::BoxLinesRegion(QSizeF area, const BoxLines& lines) {
  QRegion region;
  const QRectF bounds(-1.0, -1.0, 3.0, 3.0);
  for (const QLineF& line : lines) {
    const std::array<QPointF, 2> ends{line.p1(), line.p2()};
    for (const std::vector<QPointF>& part : ClipPolyline(ends, bounds)) {
      const QRectF r = QRectF(FractionToPixel(part.front(), area),
                              FractionToPixel(part.back(), area)).normalized();
      region += r.adjusted(-2, -2, 2, 2).toAlignedRect();
    }
  }
  return region;
}

QImage ChartRenderer::Render(QSize area, qreal dpr, const ChartScene& scene,
                             const BoxLines& lines) {
  QImage image(static_cast<int>(std::ceil(area.width() * dpr)),
               static_cast<int>(std::ceil(area.height() * dpr)), QImage::Format_RGB32);
  image.setDevicePixelRatio(dpr);
  QPainter p(&image);
  PaintLayer(p, area, scene);
  PaintBoxLines(p, area, lines);
  return image;
}

}  // namespace kelvara
