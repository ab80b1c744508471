#pragma once
// Records for the history tests: a capture like the position tuning window's, its figures.
#include <QDateTime>

#include <cmath>
#include <vector>

#include "trace/capture_csv.h"
#include "trace/figure_text.h"

namespace kelvara::test {

// A step response of 200 samples per channel: p_err in whole counts, v_bak and i_bak with
// fractions, as the decoder leaves them.
inline CaptureRecord SampleCapture(const QDateTime& taken, float gain = 1.0f) {
  CaptureRecord r;
  r.taken = taken;
  r.window = QStringLiteral("Position Tuning");
  r.traceTime = QStringLiteral("1.2s");
  r.samplePeriodMs = 6;
  r.parameters = {{QStringLiteral("PositionKp"), QStringLiteral("600")},
                  {QStringLiteral("V_top"), QStringLiteral("999.9 r/min")}};
  CaptureChannel p{QStringLiteral("p_err"), QStringLiteral("counts"), {}};
  CaptureChannel v{QStringLiteral("v_bak"), QStringLiteral("r/min"), {}};
  CaptureChannel i{QStringLiteral("i_bak"), QStringLiteral("mA"), {}};
  for (int k = 0; k < 200; ++k) {
    const double t = k * 0.006;
    p.samples.push_back(std::round(static_cast<float>(120.0 * std::exp(-t * 8) * std::sin(t * 30)) * gain));
    v.samples.push_back(static_cast<float>(1000.0 * (1 - std::exp(-t * 12))) * gain + 0.3f * static_cast<float>(k % 7));
    i.samples.push_back(static_cast<float>(850.0 * std::exp(-t * 5) * std::cos(t * 25) / 3.0) * gain);
  }
  r.channels = {p, v, i};
  return r;
}

inline std::vector<FigureLine> SampleFigures(double overshoot, double peakError) {
  return {
      {QStringLiteral("Velocity overshoot"), QStringLiteral("%"), 1, overshoot, false},
      {QStringLiteral("Peak following error"), QStringLiteral("counts"), 0, peakError, false},
      {QStringLiteral("Settling"), QStringLiteral("ms"), 1, std::nullopt, false},
  };
}

}  // namespace kelvara::test
