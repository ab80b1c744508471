#pragma once
// A 200-sample capture of p_err, v_bak and i_bak with features in known places, decoded into a
// trace, and the pixel under a chart position.
#include <QPoint>
#include <algorithm>
#include <cmath>
#include <vector>

#include "chart/chart_widget.h"
#include "trace/split_trace.h"

namespace kelvara::testing {

// p_err 40 counts on samples 0..49, else 0 (top 44).
// v_bak -1000 raw (-3000 r/min) on samples 50..99, else 0 (top 3300, the widest span).
// i_bak 50 raw (2034.5 mA) on samples 150..199, else 0 (top 2238).
inline std::vector<float> SyntheticCapture() {
  std::vector<float> b(600, 0.0f);
  for (int k = 0; k < 50; ++k) b[k] = 40;
  for (int k = 50; k < 100; ++k) b[200 + k] = -1000;
  for (int k = 150; k < 200; ++k) b[400 + k] = 50;
  return b;
}

// A test move as the drive reports it: a small, ringing position error, a velocity
// trapezoid and a noisy current.
inline std::vector<float> TestMoveCapture() {
  std::vector<float> b(600);
  for (int k = 0; k < 200; ++k) {
    const double t = k / 199.0;
    b[k] = static_cast<float>(std::round(30 * std::sin(12 * t) * std::exp(-3 * t)));
    const double ramp = std::min({1.0, t * 5, (1 - t) * 5});
    b[200 + k] = static_cast<float>(std::round(900 * ramp));
    b[400 + k] = static_cast<float>(std::round(40 * std::sin(40 * t) + 10 * std::sin(173 * t)));
  }
  return b;
}

inline void LoadSyntheticTrace(TraceState& trace,
                               const std::vector<float>& capture = SyntheticCapture()) {
  trace.SetStartupValues();
  std::int16_t left = kStandardChannelsLeft;
  SplitTrace(trace, capture, left, kStandardSamples);
}

// The pixel whose centre is nearest to (x, y) in the chart's current scale.
inline QPoint PixelAt(const ChartWidget& chart, double x, double y) {
  const QPointF f = chart.Scale().ToFraction(x, y);
  return {qRound(f.x() * (chart.width() - 1)), qRound(f.y() * (chart.height() - 1))};
}

}  // namespace kelvara::testing
