#pragma once
// The zoom box: a left drag pushes the box as the next level of the view stack, a plain click
// steps one level out, a right click returns to the full view. Coordinates are in the chart's
// current scale: x in samples, y in the reference group's unit.
#include <cstdint>

#include "chart/view_stack.h"

namespace kelvara {

// A box counts as a zoom box from this size on, in samples and in reference units.
inline constexpr float kMinZoomWidth = 5.0f;
inline constexpr float kMinZoomHeight = 0.005f;

// Left press: the fixed corner of the box.
void ZoomPressLeft(ViewStack& stack, float x, float y);
// Right press: back to the full view.
void ZoomPressRight(ViewStack& stack);
// Left drag: the moving corner.
void ZoomDrag(ViewStack& stack, float x, float y);

enum class ZoomOutcome {
  kZoomedIn,    // a new level was pushed
  kSteppedOut,  // too small a box at a level above 0: one level out
  kUnchanged,   // too small a box at level 0, or a box refused (level 14, no room)
};

// Left release at (x, y). `scaleTop` is the chart's current top (the reference top of the
// current level), `traceLen` the samples of the trace shown. The released corner is clamped
// into the current view. A new level never reaches past the last sample: when rounding the box
// to whole samples makes it end at TraceLen, its width loses that sample.
ZoomOutcome ZoomRelease(ViewStack& stack, float x, float y, float scaleTop,
                        std::int16_t traceLen);

}  // namespace kelvara
