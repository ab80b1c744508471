#pragma once
// The gains the assistant proposes, in the drive's register values, and the bounds every
// proposal keeps: the windows' clamps, and at most x2 or /2 per cycle for a loop gain.
#include <QString>

namespace kelvara::tuning {

inline constexpr int kGainMax = 65535;

struct CurrentGains {
  int kp = 1;  // register 0, 1..65535
  int ki = 0;  // register 1, 0..65535
  bool operator==(const CurrentGains&) const = default;
};

struct PositionGains {
  int kp = 1;    // register 6, 1..65535
  int ki = 0;    // register 7, 0..65535
  int kd = 0;    // register 8, 0..65535
  int kaff = 0;  // register 13 (acceleration feed-forward), 0..65535
  bool operator==(const PositionGains&) const = default;
};

// A computed gain as a register value: rounded, and held to 0..kGainMax first, so that an
// estimate far out of range (a scale identified as next to nothing) cannot wrap around.
int GainFrom(double value);

// The values the windows' boxes accept.
CurrentGains ClampToWindow(CurrentGains g);
PositionGains ClampToWindow(PositionGains g);

// The range a loop gain may take in the next cycle from `from`: within x2 and /2 of it, and
// the window's clamp [low, kGainMax]. A gain that is 0 has no scale to double; it may be
// switched on at a value the engine chose for it (a probe), so the range is then [0, max].
struct GainRange {
  int low = 0;
  int high = kGainMax;
  int Clamp(int v) const { return v < low ? low : v > high ? high : v; }
};
GainRange StepRange(int from, int windowLow);

// "Kp 2000, Ki 100" and "Kp 600, Ki 0, Kd 200, Kaff 0".
QString GainsText(const CurrentGains& g);
QString GainsText(const PositionGains& g);

}  // namespace kelvara::tuning
