#pragma once
// The drive's parameters, one row each: the registers that hold it, its name in files and
// comparisons, its label in the windows, its unit, the clamps a window applies to a typed value,
// how its engineering value maps onto the registers, and so the register values the tool sends
// for it. The position tuning window, the current tuning window's clamps, parameter files, the
// service report and the command line all read this one table; nothing else lists the rows.
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "drive/move_profile.h"
#include "drive/registers.h"

namespace kelvara {

enum class ParameterGroup { kPositionLoop, kTestMove, kCurrentLoop };

enum class ParameterId {
  kPositionKp,
  kPositionKi,
  kPositionKd,
  kKaff,
  kGearNumerator,
  kGearDenominator,
  kFollowErrLimit,
  kEncoderLines,
  kTopSpeed,
  kAccel,
  kLength,
  kInterval,
  kRepeat,
  kCurrentKp,
  kCurrentKi,
};
inline constexpr int kParameterCount = 15;

// How the engineering value maps onto the registers.
enum class Scaling {
  kPlain,     // the register holds the whole number itself
  kTopSpeed,  // r/min x EncoderLines / 1200
  kAccel,     // r/s/s x EncoderLines / 2000 / 20
  kLength,    // counts as two words: high = counts div 65536, low = the rest
  kDwell,     // ms x 2
};

// What a window makes of a typed value before it sends it: a value at least `upper` becomes
// `upper`; then a value not above `lowerLimit` (a NaN too) becomes `fallback`.
struct BoxClamp {
  float upper = 0;
  float lowerLimit = 0;
  float fallback = 0;

  constexpr float Apply(float value) const {
    if (value >= upper) value = upper;
    if (!(value > lowerLimit)) value = fallback;
    return value;
  }
  // The whole register values it lets through: the fallback and everything above the lower
  // limit, up to the upper bound.
  constexpr std::int64_t SmallestWhole() const {
    const auto aboveLimit = static_cast<std::int64_t>(lowerLimit) + 1;
    const auto taken = static_cast<std::int64_t>(fallback);
    return taken < aboveLimit ? taken : aboveLimit;
  }
  constexpr std::int64_t LargestWhole() const { return static_cast<std::int64_t>(upper); }
};

struct ParameterInfo {
  ParameterId id;
  const char* key;    // the name in files and comparisons
  const char* label;  // the window's label, without its colon
  ParameterGroup group;
  const char* unit;  // "" for a plain number
  Scaling scaling;
  std::array<int, 2> registers;  // the second is -1 unless the value takes two words
  // A gain's or position parameter's box: its clamp on Enter, and on Start (the current
  // tuning window's Start takes a Ki of 0; everywhere else the two are the same). The test
  // move has none: the move profile validates its values instead.
  BoxClamp onEnter, onStart;
  // The register values the windows send: for a box the whole numbers its clamps let
  // through, for a test-move value what the move profile lets through once converted (for
  // the length: the whole count, high word at most 32767).
  std::int64_t rawMin, rawMax;

  int RegisterCount() const { return registers[1] < 0 ? 1 : 2; }
  // The label as a window shows it, with its colon: "Kp:".
  QString LabelText() const { return QString::fromLatin1(label) + QLatin1Char(':'); }
};

// Table order: the position loop's parameters (the position tuning window's boxes, indexed
// like the tool's parameter shadows), the test move, then the current loop's gains. Indexed
// by ParameterId.
const std::array<ParameterInfo, kParameterCount>& ParameterTable();
const ParameterInfo& Info(ParameterId id);
std::optional<ParameterId> ParameterByKey(const QString& key);

// The position loop's eight parameters in the order the position tuning window reads and
// sends them; the tool's parameter shadows are indexed the same way.
inline constexpr std::array<ParameterId, 8> kPositionLoopRows = {
    ParameterId::kPositionKp,     ParameterId::kPositionKi,      ParameterId::kPositionKd,
    ParameterId::kKaff,           ParameterId::kGearNumerator,   ParameterId::kGearDenominator,
    ParameterId::kFollowErrLimit, ParameterId::kEncoderLines};

// The parameters the position tuning window reads or writes (its boxes and the test move),
// and the current loop's gains, which only the current tuning window may touch.
std::vector<ParameterId> PositionParameters();
std::vector<ParameterId> CurrentLoopParameters();

// The engineering value of a register value (the whole count for the length); empty for a
// scaled value without encoder lines to scale by.
std::optional<double> EngineeringValue(const ParameterInfo& info, std::int64_t raw,
                                       std::optional<double> encoderLines);

}  // namespace kelvara
