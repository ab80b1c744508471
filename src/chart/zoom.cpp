#include "chart/zoom.h"

#include <algorithm>
#include <cmath>

namespace kelvara {

namespace {

// Whole samples, ties to even (the default rounding mode), kept in 16 bits.
int RoundSamples(float value) {
  const double r = std::nearbyint(static_cast<double>(value));
  return static_cast<int>(std::clamp(r, -32768.0, 32767.0));
}

float ToFloat(double value) { return static_cast<float>(value); }

// The ratios are never 0 once a reference has been chosen; a stack that was never set up has
// them 0, and then the other group simply keeps its scale.
double Over(double value, float ratio) { return ratio == 0 ? 0.0 : value / ratio; }

}  // namespace

void ZoomPressLeft(ViewStack& stack, float x, float y) {
  stack.BoxX1 = x;
  stack.BoxY1 = y;
}

void ZoomPressRight(ViewStack& stack) { stack.ZoomLevel = 0; }

void ZoomDrag(ViewStack& stack, float x, float y) {
  stack.BoxX2 = x;
  stack.BoxY2 = y;
}

ZoomOutcome ZoomRelease(ViewStack& s, float x, float y, float scaleTop, std::int16_t traceLen) {
  const int level = s.Level();
  s.ZoomLevel = static_cast<std::int16_t>(level);

  const int viewLeft = s.ViewLeft[level];
  const int viewRight = viewLeft + s.ViewWidth[level];
  s.BoxX2 = x >= static_cast<float>(viewRight)  ? static_cast<float>(viewRight)
            : x > static_cast<float>(viewLeft) ? x
                                               : static_cast<float>(viewLeft);
  const float top = s.RefViewTop[level];
  const float bottom = top + s.RefViewHeight[level];
  s.BoxY2 = y <= bottom ? bottom : y >= top ? top : y;

  const float dx = s.BoxX1 - s.BoxX2;
  const float dy = s.BoxY1 - s.BoxY2;
  if (!(std::fabs(dx) >= kMinZoomWidth && std::fabs(dy) >= kMinZoomHeight)) {
    if (level == 0) return ZoomOutcome::kUnchanged;
    s.ZoomLevel = static_cast<std::int16_t>(level - 1);
    return ZoomOutcome::kSteppedOut;
  }
  if (level == kMaxZoomLevel) return ZoomOutcome::kUnchanged;

  // The rounded box may end one sample past the current view; that is harmless unless it is
  // past the last sample, which the drawing must never read.
  const int left = std::max(0, RoundSamples(std::min(s.BoxX1, s.BoxX2)));
  int width = RoundSamples(std::fabs(s.BoxX2 - s.BoxX1));
  width = std::min(width, traceLen - 1 - left);
  if (width < 1) return ZoomOutcome::kUnchanged;

  const int n = level + 1;
  s.ZoomLevel = static_cast<std::int16_t>(n);
  s.ViewWidth[n] = static_cast<std::int16_t>(width);
  s.ViewLeft[n] = static_cast<std::int16_t>(left);
  s.RefViewHeight[n] = -std::fabs(s.BoxY2 - s.BoxY1);
  s.RefViewTop[n] = std::max(s.BoxY1, s.BoxY2);

  const double delta = static_cast<double>(s.RefViewTop[n]) - scaleTop;
  const double height = s.RefViewHeight[n];
  switch (s.RefGroup) {
    case 0:
      s.CurViewTop[n] = ToFloat(s.CurViewTop[level] + delta * s.CurPerPos);
      s.CurViewHeight[n] = ToFloat(height * s.CurPerPos);
      s.VelViewTop[n] = ToFloat(s.VelViewTop[level] + delta * s.VelPerPos);
      s.VelViewHeight[n] = ToFloat(height * s.VelPerPos);
      s.PosViewTop[n] = s.RefViewTop[n];
      s.PosViewHeight[n] = s.RefViewHeight[n];
      break;
    case 1:
      s.CurViewTop[n] = ToFloat(s.CurViewTop[level] + delta * s.CurPerVel);
      s.CurViewHeight[n] = ToFloat(height * s.CurPerVel);
      s.PosViewTop[n] = ToFloat(Over(delta, s.VelPerPos) + s.PosViewTop[level]);
      s.PosViewHeight[n] = ToFloat(Over(height, s.VelPerPos));
      s.VelViewTop[n] = s.RefViewTop[n];
      s.VelViewHeight[n] = s.RefViewHeight[n];
      break;
    default:
      s.VelViewTop[n] = ToFloat(Over(delta, s.CurPerVel) + s.VelViewTop[level]);
      s.VelViewHeight[n] = ToFloat(Over(height, s.CurPerVel));
      s.PosViewTop[n] = ToFloat(Over(delta, s.CurPerPos) + s.PosViewTop[level]);
      s.PosViewHeight[n] = ToFloat(Over(height, s.CurPerPos));
      s.CurViewTop[n] = s.RefViewTop[n];
      s.CurViewHeight[n] = s.RefViewHeight[n];
      break;
  }
  return ZoomOutcome::kZoomedIn;
}

}  // namespace kelvara
