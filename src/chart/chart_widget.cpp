/*
 * Holds the view stack and the chart's state between paints: RedrawChart rebuilds the scene from
 * the trace and sets the mouse scale, paintEvent caches the scene as an image layer and draws the
 * box lines over it, and the mouse handlers feed the zoom functions in user units before
 * redrawing. SetupChartScales also keeps a copy of each new capture and moves the previous one
 * into the ghost.
 */
#include "chart/chart_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "chart/chart_scales.h"
#include "chart/readout.h"
#include "chart/zoom.h"

namespace kelvara {

ChartWidget::ChartWidget(TraceState& trace, const ChartOptions& options, ChartHooks hooks,
                         QWidget* parent)
    : QWidget(parent),
      trace_(trace),
      options_(options),
      hooks_(std::move(hooks)),
      renderer_(options) {
  setObjectName(QStringLiteral("Picture1"));
  // The cached layer covers the whole widget, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves without a button are needed for the read-out.
  setMouseTracking(true);
  if (options_.fixedSize.isValid()) {
    setFixedSize(options_.fixedSize);
  } else {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(16, 16);
  }
  if (options_.crossCursor) setCursor(Qt::CrossCursor);
}

namespace {

// Whether two traces hold the same samples: the same capture set up again.
bool SameSamples(const TraceState& a, const TraceState& b) {
  // Unequal lengths end the comparison before any channel array is compared.
  if (a.TraceLen != b.TraceLen) return false;
  for (int c = 0; c < kChannelCount; ++c) {
    if (a.ChannelData[c] != b.ChannelData[c]) return false;
  }
  return true;
}

}  // namespace

void ChartWidget::SetupChartScales() {
  kelvara::SetupChartScales(trace_, stack_);
  // The stack is set up every time; only different samples move the shown capture to the ghost and
  // emit CaptureShown.
  if (hasShown_ && SameSamples(shown_, trace_)) return;
  // A stored ghost stays in place, and the previous capture is then dropped.
  if (hasShown_ && !ghostStored_) {
    ghost_ = std::move(shown_);
    hasGhost_ = true;
  }
  shown_ = trace_;
  hasShown_ = true;
  Q_EMIT CaptureShown();
}

void ChartWidget::SetAnnotated(bool on) {
  annotated_ = on;
  RedrawChart();
}

void ChartWidget::ShowStoredGhost(const TraceState& ghost) {
  ghost_ = ghost;
  hasGhost_ = true;
  ghostStored_ = true;
  ghostShown_ = true;
  RedrawChart();
}

void ChartWidget::SetGhostShown(bool shown) {
  ghostShown_ = shown;
  RedrawChart();
}

// Before the first SetupChartScales the stack is zero: the chart then shows its background,
// grid and frame, and no curve (a view of zero width has no segment; a zero height no scale).
void ChartWidget::RedrawChart() {
  // Clearing the layer makes the next paint render it again; the update is queued before the early
  // return so a chart without curves still repaints its background.
  lines_ = ParkedBoxLines();
  scene_ = {};
  layer_ = {};
  update();
  if (!CurvesShown()) return;

  const int level = stack_.Level();
  scale_.left = stack_.ViewLeft[level];
  scale_.width = stack_.ViewWidth[level];
  scene_ = BuildChartScene(trace_, stack_);
  if (hasGhost_ && ghostShown_) {
    // In the current view's scales and with the curves now shown.
    ghost_.ChannelOn = trace_.ChannelOn;
    scene_.ghost = BuildChartScene(ghost_, stack_).curves;
  }
  if (annotated_) scene_.annotations = BuildChartAnnotations(trace_, stack_, 0.5 * trace_.TraceTime);
  UseReferenceScale();
}

void ChartWidget::UseReferenceScale() {
  const int level = stack_.Level();
  scale_.top = stack_.RefViewTop[level];
  scale_.height = stack_.RefViewHeight[level];
}

QImage ChartWidget::RenderImage(qreal dpr) {
  return renderer_.Render(size(), dpr, scene_, lines_);
}

void ChartWidget::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  const QSize pixels(static_cast<int>(std::ceil(width() * dpr)),
                     static_cast<int>(std::ceil(height() * dpr)));
  // Rebuilt when its size or pixel ratio differs, which includes after RedrawChart cleared it; a
  // box drag reuses it.
  if (layer_.size() != pixels || layer_.devicePixelRatio() != dpr) {
    layer_ = QImage(pixels, QImage::Format_RGB32);
    layer_.setDevicePixelRatio(dpr);
    QPainter lp(&layer_);
    renderer_.PaintLayer(lp, size(), scene_);
  }
  QPainter p(this);
  p.drawImage(QPointF(0, 0), layer_);
  renderer_.PaintBoxLines(p, size(), lines_);
}

void ChartWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  RedrawChart();
}

// Qt's position goes to a fraction of the area and then to the reference group's unit at the
// current level.
QPointF ChartWidget::ToUser(QPointF position) const {
  return scale_.FromFraction(PixelToFraction(position, size()));
}

void ChartWidget::mousePressEvent(QMouseEvent* event) {
  if (!MouseEnabled()) return;
  const QPointF u = ToUser(event->position());
  switch (event->button()) {
    case Qt::LeftButton:
      ZoomPressLeft(stack_, static_cast<float>(u.x()), static_cast<float>(u.y()));
      break;
    case Qt::RightButton:
      ZoomPressRight(stack_);
      break;
    default:
      // The middle button only pauses: no redraw.
      if (options_.pauseOnPress) Pause();
      return;
  }
  // Done before RedrawChart, which returns early without curves, so the mouse follows the new
  // level's reference scale in either case.
  UseReferenceScale();
  RedrawChart();
  if (options_.pauseOnPress) Pause();
}

void ChartWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!MouseEnabled()) return;
  const QPointF u = ToUser(event->position());
  // Exact comparisons: a drag with two buttons held does neither.
  if (event->buttons() == Qt::NoButton) {
    ShowReadOut(u);
  } else if (event->buttons() == Qt::LeftButton) {
    ZoomDrag(stack_, static_cast<float>(u.x()), static_cast<float>(u.y()));
    // Only the strips under the old and the new box are painted again.
    QRegion dirty = ChartRenderer::BoxLinesRegion(size(), lines_);
    lines_ = RubberBandLines(scale_, stack_.BoxX1, stack_.BoxY1, stack_.BoxX2, stack_.BoxY2);
    dirty += ChartRenderer::BoxLinesRegion(size(), lines_);
    update(dirty);
  }
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (!MouseEnabled() || event->button() != Qt::LeftButton) return;
  const QPointF u = ToUser(event->position());
  // scale_.top is the reference top of the level the box was drawn in.
  ZoomRelease(stack_, static_cast<float>(u.x()), static_cast<float>(u.y()), scale_.top,
              trace_.TraceLen);
  UseReferenceScale();
  RedrawChart();
}

void ChartWidget::ShowReadOut(QPointF u) {
  // Without the hook there is nowhere to write, so nothing is computed.
  if (!hooks_.setPanelText) return;
  const ReadOut r = ComputeReadOut(stack_, static_cast<float>(u.x()), static_cast<float>(u.y()),
                                   scale_.top, trace_.TraceTime);
  const ReadOutTexts t = FormatReadOut(r);
  hooks_.setPanelText(options_.panels.current, t.current);
  hooks_.setPanelText(options_.panels.velocity, t.velocity);
  hooks_.setPanelText(options_.panels.position, t.position);
  hooks_.setPanelText(options_.panels.time, t.time);
}

}  // namespace kelvara
