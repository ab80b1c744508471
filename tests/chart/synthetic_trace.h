#pragma once
// A 200-sample capture of p_err, v_bak and i_bak with features in known places, decoded into a
// trace, and the pixel under a chart position.
#include <QPoint>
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

inline void LoadSyntheticTrace(TraceState& trace) {
  trace.SetStartupValues();
  std::int16_t left = kStandardChannelsLeft;
  SplitTrace(trace, SyntheticCapture(), left, kStandardSamples);
}

// The pixel whose centre is nearest to (x, y) in the chart's current scale.
inline QPoint PixelAt(const ChartWidget& chart, double x, double y) {
  const QPointF f = chart.Scale().ToFraction(x, y);
  return {qRound(f.x() * (chart.width() - 1)), qRound(f.y() * (chart.height() - 1))};
}

}  // namespace kelvara::testing
