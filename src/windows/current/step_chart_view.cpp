/*
 * Keeps the chart's zoom stack. Reset makes level 0 the whole trace. A left press and release draw
 * a box that becomes the next level, while a box too small or a right press steps back out.
 * MouseUp clamps the release point into the current view before measuring the box.
 */
#include "windows/current/step_chart_view.h"

#include <algorithm>
#include <cmath>

#include "link/frame.h"

namespace kelvara {

namespace {

// A box edge in samples, rounded halves to even and kept inside the 16-bit view fields.
std::int16_t ToSample(float value) {
  // An empty rounding result gives 0, and values past the int16 range are pinned to its ends, so
  // 40000.4 becomes 32767.
  const auto rounded = RoundHalfEven(static_cast<double>(value));
  if (!rounded) return 0;
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(*rounded, -32768, 32767));
}

}  // namespace

std::size_t StepChartView::Level() const {
  return static_cast<std::size_t>(std::clamp<int>(ZoomLevel, 0, kMaxLevel));
}

void StepChartView::Reset(float stepTop, std::int16_t traceLen) {
  ZoomLevel = 0;
  ViewTop[0] = stepTop;
  ViewLeft[0] = 0;
  // With stepTop 2 and traceLen 200, level 0 spans samples 0..199 and 2 A down to -2 A.
  ViewHeight[0] = -2.0f * stepTop;
  ViewWidth[0] = static_cast<std::int16_t>(traceLen - 1);
}

void StepChartView::MouseDown(int button, float x, float y) {
  if (button == kMouseLeft) {
    BoxX1 = x;
    BoxY1 = y;
  } else if (button == kMouseRight) {
    ZoomLevel = 0;  // the deeper views stay; a new box overwrites them
  }
}

void StepChartView::MouseMove(int buttons, float x, float y) {
  if (buttons == kMouseNone) {
    Dragging = kFalse;
  } else if (buttons == kMouseLeft) {
    Dragging = kTrue;
    BoxX2 = x;
    BoxY2 = y;
  }
}

void StepChartView::MouseUp(int button, float x, float y) {
  if (button != kMouseLeft) return;
  const std::size_t level = Level();
  const float left = ViewLeft[level];
  const float right = static_cast<float>(ViewLeft[level] + ViewWidth[level]);
  const float top = ViewTop[level];
  const float bottom = ViewTop[level] + ViewHeight[level];

  // The release point, held inside the current view.
  if (x >= right) {
    BoxX2 = right;
  } else if (x > left) {
    BoxX2 = x;
  } else {
    BoxX2 = left;
  }
  if (bottom >= y) {
    BoxY2 = bottom;
  } else if (y < top) {
    BoxY2 = y;
  } else {
    BoxY2 = top;
  }

  const float dx = std::fabs(BoxX1 - BoxX2);
  const float dy = std::fabs(BoxY1 - BoxY2);
  // A box from x 10 to 30 (dx 20) and 0.5 to 0.4 A (dy 0.1) zooms in. A box narrower than 5
  // samples or 0.005 A steps one level out, or stays at level 0.
  const bool largeEnough = dx >= kMinBoxSamples && dy >= kMinBoxAmps;
  if (!largeEnough) {
    if (level > 0) ZoomLevel = static_cast<std::int16_t>(level - 1);
    return;
  }
  // At the top level a large box only moves BoxX2/BoxY2; the view stays.
  if (level >= static_cast<std::size_t>(kMaxLevel)) return;
  const std::size_t next = level + 1;
  ViewWidth[next] = ToSample(dx);
  ViewLeft[next] = ToSample(std::min(BoxX1, BoxX2));
  ViewHeight[next] = -dy;
  ViewTop[next] = std::max(BoxY1, BoxY2);
  ZoomLevel = static_cast<std::int16_t>(next);
}

}  // namespace kelvara
