/*
 * Draws the recorded current step response and lets the mouse zoom into it. Redraw turns the
 * StepChartView into the ChartScale, collects the samples inside the view into a StepChartScene
 * and schedules a repaint. Paint draws that scene over a cached background, adding the ghost and
 * predicted curves for the same index range, the zoom box, the zero and target lines, and optional
 * annotations. Qt mouse events are converted from pixels to chart units with the last applied
 * scale and forwarded to the view. TakeRecording copies the shared samples into shown_, and the
 * previous recording becomes the ghost unless a stored ghost holds that place.
 */
#include "windows/current/current_chart.h"

#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "chart/chart_annotations.h"
#include "chart/chart_background.h"
#include "chart/chart_renderer.h"
#include "trace/step_figures.h"
#include "chart/polyline_clip.h"
#include "common/twips.h"
#include "windows/current/current_box_values.h"

namespace kelvara {

namespace {

// ButtonCode maps one Qt button to StepChartView's codes. Any other button gets 8, a code outside
// the three.
int ButtonCode(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return kMouseLeft;
    case Qt::RightButton: return kMouseRight;
    case Qt::MiddleButton: return kMouseMiddle;
    default: return 8;  // some other button: no handler acts on it
  }
}

// ButtonsCode ORs the codes of every held button; for example, left plus middle gives kMouseLeft |
// kMouseMiddle. Any extra button adds 8.
int ButtonsCode(Qt::MouseButtons buttons) {
  int code = 0;
  if (buttons & Qt::LeftButton) code |= kMouseLeft;
  if (buttons & Qt::RightButton) code |= kMouseRight;
  if (buttons & Qt::MiddleButton) code |= kMouseMiddle;
  if (buttons & ~(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)) code |= 8;
  return code;
}

// A pixel coordinate held a little outside the picture: zoomed far in, a line can lie
// millions of pixels away, and the painter must never be given such numbers.
double Hold(double value, double extent) { return std::clamp(value, -8.0, extent + 8.0); }

}  // namespace

CurrentChart::CurrentChart(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("Picture1"));
  setFixedSize(TwipsSize(6560, 3090));
  // The widget is marked opaque because Paint always starts by drawing the full background image.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);  // a move with no button ends the zoom box
  setCursor(Qt::CrossCursor);
}

// Until the first ResetView, hasView_ is false and MouseEnabled refuses every mouse event.
void CurrentChart::ResetView(float stepTop) {
  view_.Reset(stepTop, *inputs_.traceLen);
  hasView_ = true;
  ApplyView();
}

void CurrentChart::TakeRecording() {
  const std::vector<float>& samples = *inputs_.samples;
  // The copy is bounded by both the trace length and the buffer. A trace length of 400 over 300
  // samples copies 300; a negative one copies none.
  const auto n = static_cast<std::size_t>(std::clamp<int>(*inputs_.traceLen, 0, static_cast<int>(samples.size())));
  // A stored ghost is kept. Otherwise the outgoing recording moves into ghost_, and shown_ is
  // refilled on the next line.
  if (!ghostStored_) ghost_ = std::move(shown_);
  shown_.assign(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n));
  if (recordingHook_) recordingHook_();
}

void CurrentChart::ShowStoredGhost(std::vector<float> samples) {
  // Setting ghostStored_ stops TakeRecording from replacing this ghost, and the ghost is made
  // visible as well.
  ghost_ = std::move(samples);
  ghostStored_ = true;
  ghostShown_ = true;
  update();
}

void CurrentChart::SetGhostShown(bool shown) {
  ghostShown_ = shown;
  update();
}

void CurrentChart::SetAnnotated(bool on) {
  annotated_ = on;
  update();
}

void CurrentChart::SetPredicted(std::vector<float> curve) {
  predicted_ = std::move(curve);
  update();
}

// ApplyView copies the view into scale_, so ToChart, ToPixel and the next scene all use the same
// coordinates.
void CurrentChart::ApplyView() {
  scale_.left = view_.Left();
  scale_.top = view_.Top();
  scale_.width = view_.Width();
  scale_.height = view_.Height();
}

bool CurrentChart::Minimised() const {
  // MinimisedView walks up through the parents, because the chart sits inside a window or MDI
  // frame that may itself be minimised.
  for (const QWidget* w = this; w; w = w->parentWidget()) {
    if (w->isMinimized()) return true;
  }
  return false;
}

bool CurrentChart::Redraw() {
  if (Minimised()) return false;
  ApplyView();
  StepChartScene scene;
  scene.drawn = true;
  scene.scale = scale_;
  scene.curveWidth = nextCurveWidth_;
  // The first scene uses the field's initial width of 1. Every later scene uses 2.
  nextCurveWidth_ = 2;  // the previous redraw leaves the pen 2 pixels wide
  const std::vector<float>& samples = *inputs_.samples;
  // Never past the recording's last sample, even when a box's rounded edges reach one
  // beyond it.
  const int last = std::min<int>(*inputs_.traceLen, static_cast<int>(samples.size())) - 1;
  // The indices run from first to end inclusive. With Left 10, Width 50 and 300 samples, indices
  // 10 to 60 are drawn. A view reaching past the end stops at last; with no samples, last is -1
  // and nothing is drawn.
  const int first = std::max<int>(view_.Left(), 0);
  const int end = std::min<int>(view_.Left() + view_.Width(), last);
  for (int i = first; i <= end; ++i) {
    scene.curve.emplace_back(i, samples[static_cast<std::size_t>(i)]);
  }
  // The zoom box exists only while dragging, with its corners in chart units as the view holds
  // them.
  if (IsTrue(view_.Dragging)) {
    scene.box = QRectF(QPointF(view_.BoxX1, view_.BoxY1), QPointF(view_.BoxX2, view_.BoxY2));
  }
  scene.target = *inputs_.target;
  scene_ = std::move(scene);
  update();
  // The size labels follow every redraw: the view's height in amperes and its width in samples.
  if (inputs_.showSize) inputs_.showSize(HeightLabel(scale_.height), WidthLabel(scale_.width));
  return true;
}

QPointF CurrentChart::ToPixel(double x, double y) const {
  return FractionToPixel(scale_.ToFraction(x, y), size());
}

QPointF CurrentChart::ToChart(QPointF pixel) const {
  return scale_.FromFraction(PixelToFraction(pixel, size()));
}

bool CurrentChart::MouseEnabled() const {
  // An empty mouseEnabled function counts as enabled. Only hasView_ is then required.
  return hasView_ && (!inputs_.mouseEnabled || inputs_.mouseEnabled());
}

void CurrentChart::ChartMouseDown(int button, float x, float y) {
  if (!MouseEnabled()) return;
  view_.MouseDown(button, x, y);
  // After a right press the picture is redrawn at once instead of on the next tick.
  if (button == kMouseRight) Redraw();
}

void CurrentChart::ChartMouseMove(int buttons, float x, float y) {
  if (!MouseEnabled()) return;
  const VbBool wasDragging = view_.Dragging;
  view_.MouseMove(buttons, x, y);
  // The box follows the mouse at once rather than on the next tick.
  if (IsTrue(view_.Dragging) || wasDragging != view_.Dragging) Redraw();
}

void CurrentChart::ChartMouseUp(int button, float x, float y) {
  if (!MouseEnabled()) return;
  view_.MouseUp(button, x, y);
  // A left release ends the zoom box, so the new view is drawn at once.
  if (button == kMouseLeft) Redraw();
}

void CurrentChart::mousePressEvent(QMouseEvent* event) {
  // The pixel position is converted with scale_, the same scale the last redraw painted with.
  const QPointF u = ToChart(event->position());
  ChartMouseDown(ButtonCode(event->button()), static_cast<float>(u.x()), static_cast<float>(u.y()));
}

void CurrentChart::mouseMoveEvent(QMouseEvent* event) {
  const QPointF u = ToChart(event->position());
  ChartMouseMove(ButtonsCode(event->buttons()), static_cast<float>(u.x()), static_cast<float>(u.y()));
}

void CurrentChart::mouseReleaseEvent(QMouseEvent* event) {
  const QPointF u = ToChart(event->position());
  ChartMouseUp(ButtonCode(event->button()), static_cast<float>(u.x()), static_cast<float>(u.y()));
}

void CurrentChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Paint(p, devicePixelRatioF());
}

// The image size is rounded up to whole device pixels. For example, a width of 437 at a ratio of
// 1.5 gives 656 pixels.
QImage CurrentChart::RenderImage(qreal dpr) {
  QImage image(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr)),
               QImage::Format_RGB32);
  image.setDevicePixelRatio(dpr);
  QPainter p(&image);
  Paint(p, dpr);
  return image;
}

void CurrentChart::Paint(QPainter& p, qreal dpr) {
  // The background is rebuilt only when missing or when the pixel ratio changes, for example when
  // RenderImage asks for a different ratio than the screen uses.
  if (background_.isNull() || background_.devicePixelRatio() != dpr) {
    background_ = ChartBackgroundImage(dpr);
  }
  // The picture is larger than the chart; the chart shows its top-left part.
  p.drawImage(QPointF(0, 0), background_);
  // Until the first Redraw, only the background is painted.
  if (!scene_.drawn) return;

  const double w = width();
  const double h = height();
  const ChartScale& s = scene_.scale;
  auto pixel = [&](double x, double y) { return FractionToPixel(s.ToFraction(x, y), size()); };

  // The ghost needs two points to form a line. Indices run from floor(left) to ceil(left + width),
  // capped at the ghost's last sample: left 10.4 with width 20 gives indices 10 to 31.
  if (ghostShown_ && ghost_.size() >= 2) {
    std::vector<QPointF> points;
    const int first = std::max<int>(static_cast<int>(std::floor(s.left)), 0);
    const int end = std::min<int>(static_cast<int>(std::ceil(s.left + s.width)), static_cast<int>(ghost_.size()) - 1);
    for (int i = first; i <= end; ++i) points.push_back(pixel(i, ghost_[static_cast<std::size_t>(i)]));
    QColor faint = kStepCurveColor;
    faint.setAlpha(kGhostAlpha);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(faint, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Clipping to an 8-pixel margin keeps coordinates near the picture when a deep zoom would put
    // points far off screen.
    for (const auto& piece : ClipPolyline(points, QRectF(-8, -8, w + 16, h + 16))) {
      if (piece.size() >= 2) p.drawPolyline(piece.data(), static_cast<int>(piece.size()));
    }
    p.restore();
  }

  // The prediction is drawn dashed over the same index range as the ghost, capped at its own
  // length.
  if (predicted_.size() >= 2) {
    std::vector<QPointF> points;
    const int first = std::max<int>(static_cast<int>(std::floor(s.left)), 0);
    const int end =
        std::min<int>(static_cast<int>(std::ceil(s.left + s.width)), static_cast<int>(predicted_.size()) - 1);
    for (int i = first; i <= end; ++i) points.push_back(pixel(i, predicted_[static_cast<std::size_t>(i)]));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kStepPredictedColor, 2, Qt::DashLine, Qt::FlatCap, Qt::RoundJoin));
    for (const auto& piece : ClipPolyline(points, QRectF(-8, -8, w + 16, h + 16))) {
      if (piece.size() >= 2) p.drawPolyline(piece.data(), static_cast<int>(piece.size()));
    }
    p.restore();
  }

  // drawn keeps the clipped pieces of the recording so that PaintAnnotations can place its text
  // blocks clear of the curve.
  std::vector<std::vector<QPointF>> drawn;  // in pixels, for placing the text blocks
  if (scene_.curve.size() >= 2) {
    std::vector<QPointF> points;
    points.reserve(scene_.curve.size());
    for (const QPointF& c : scene_.curve) points.push_back(pixel(c.x(), c.y()));
    drawn = ClipPolyline(points, QRectF(-8, -8, w + 16, h + 16));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kStepCurveColor, scene_.curveWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const auto& piece : ClipPolyline(points, QRectF(-8, -8, w + 16, h + 16))) {
      p.drawPolyline(piece.data(), static_cast<int>(piece.size()));
    }
    p.restore();
  }

  // Antialiasing is turned off so the dotted box and the one-pixel lines stay crisp.
  p.setRenderHint(QPainter::Antialiasing, false);
  if (scene_.box) {
    const QPointF a = pixel(scene_.box->left(), scene_.box->top());
    const QPointF b = pixel(scene_.box->right(), scene_.box->bottom());
    // Each corner is held within 8 pixels of the picture. normalized() handles a drag toward the
    // top or left, where corner 2 lies above or left of corner 1.
    const QRectF r(QPointF(Hold(a.x(), w), Hold(a.y(), h)), QPointF(Hold(b.x(), w), Hold(b.y(), h)));
    p.setPen(QPen(kStepBoxColor, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.normalized());
  }

  // Zero and target lines across the view, one pixel wide.
  const auto across = [&](double value, QColor colour) {
    // The lines are horizontal, so one y computed at the view's left edge serves the whole line.
    const double y = pixel(s.left, value).y();
    if (!(y >= -1.0 && y <= h + 1.0)) return;  // outside the view (or no scale)
    p.setPen(QPen(colour, 1));
    p.drawLine(QPointF(pixel(s.left, value).x(), y), QPointF(pixel(s.left + s.width, value).x(), y));
  };
  across(0.0, kStepZeroColor);
  across(scene_.target, kStepTargetColor);
  if (annotated_) PaintAnnotations(p, drawn);
}

void CurrentChart::PaintAnnotations(QPainter& p, const std::vector<std::vector<QPointF>>& curves) const {
  const ChartScale& s = scene_.scale;
  // No annotations are drawn when the view has zero width or zero height.
  if (!s.HasWidth() || !s.HasHeight()) return;
  const QStringList top = {QStringLiteral("I ") + AxisNumber(s.top) + QStringLiteral(" A")};
  // The time range is the sample index times kCurrentStepSampleMs. For example, at 0.05 ms per
  // sample, a view starting at 100 and 200 samples wide reads "5 – 15 ms".
  const QStringList bottom = {QStringLiteral("I ") + AxisNumber(s.top + s.height) + QStringLiteral(" A   ") +
                              AxisNumber(s.left * kCurrentStepSampleMs) + QStringLiteral(" – ") +
                              AxisNumber((s.left + s.width) * kCurrentStepSampleMs) + QStringLiteral(" ms")};
  const QStringList legend = {QStringLiteral("i (A)")};
  // PlaceAnnotations receives the three block sizes and the drawn curve pieces. The legend is
  // painted in the recording's colour.
  const AnnotationPlaces at =
      PlaceAnnotations(size(), TextBlockSize(p, top, false), TextBlockSize(p, bottom, false),
                       TextBlockSize(p, legend, true), curves);
  PaintTextBlockAt(p, at.top.topLeft(), top, {});
  PaintTextBlockAt(p, at.bottom.topLeft(), bottom, {});
  PaintTextBlockAt(p, at.legend.topLeft(), legend, {kStepCurveColor});
}

}  // namespace kelvara
