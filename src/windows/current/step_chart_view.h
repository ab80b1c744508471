#pragma once
// The view stack of the current tuning chart: the whole step response at level 0 and up to
// fourteen zoom boxes above it, each a rectangle in samples (x) and amperes (y). Pure code:
// the chart widget feeds it mouse positions already turned into chart units.
#include <array>
#include <cstdint>

#include "common/vb_bool.h"

namespace kelvara {

// Mouse button codes as the chart's handlers receive them; a move carries the sum of the
// buttons held.
enum MouseButtonCode : int { kMouseNone = 0, kMouseLeft = 1, kMouseRight = 2, kMouseMiddle = 4 };

struct StepChartView {
  static constexpr int kLevels = 15;
  static constexpr int kMaxLevel = kLevels - 1;
  // The smallest box that zooms; anything smaller is a click, which steps one level out.
  static constexpr float kMinBoxSamples = 5.0f;
  static constexpr float kMinBoxAmps = 0.005f;

  std::int16_t ZoomLevel = 0;
  std::array<float, kLevels> ViewTop{};
  std::array<float, kLevels> ViewHeight{};  // negative: y grows upwards
  std::array<std::int16_t, kLevels> ViewLeft{};
  std::array<std::int16_t, kLevels> ViewWidth{};
  float BoxX1 = 0, BoxY1 = 0, BoxX2 = 0, BoxY2 = 0;
  VbBool Dragging = kFalse;

  // Level 0 becomes the whole recording: samples 0..traceLen-1, +stepTop down to -stepTop.
  void Reset(float stepTop, std::int16_t traceLen);

  void MouseDown(int button, float x, float y);
  void MouseMove(int buttons, float x, float y);
  void MouseUp(int button, float x, float y);

  float Top() const { return ViewTop[Level()]; }
  float Height() const { return ViewHeight[Level()]; }
  std::int16_t Left() const { return ViewLeft[Level()]; }
  std::int16_t Width() const { return ViewWidth[Level()]; }

 private:
  // ZoomLevel as an index; the field is public, so a stray value never reads out of range.
  std::size_t Level() const;
};

}  // namespace kelvara
