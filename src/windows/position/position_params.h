#pragma once
// The position loop's parameters on the tab "P_parameter": each row of the drive's parameter
// table (drive/parameter_table.h) in its box Text1(box), in the order the window reads and
// sends them. Registers, labels and clamps are the table's; only the box numbers are the
// window's own.
#include <array>
#include <cstddef>

#include "drive/parameter_table.h"

namespace kelvara {

struct PositionParam {
  int box;  // Text1(box)
  ParameterId id;
  int reg;
  BoxClamp clamp;  // on Enter, and at the start for a box changed without Enter
};

inline constexpr std::size_t kPositionParamCount = kPositionLoopRows.size();

// Indexed like SharedState::ParamShadow.
inline const std::array<PositionParam, kPositionParamCount>& PositionParams() {
  static constexpr std::array<int, kPositionParamCount> kBoxes = {0, 1, 2, 4, 5, 6, 7, 8};
  static const std::array<PositionParam, kPositionParamCount> rows = [] {
    std::array<PositionParam, kPositionParamCount> r{};
    for (std::size_t i = 0; i < kPositionParamCount; ++i) {
      const ParameterInfo& info = Info(kPositionLoopRows[i]);
      r[i] = {kBoxes[i], info.id, info.registers[0], info.onEnter};
    }
    return r;
  }();
  return rows;
}

// What Enter and the test-move start send for `value`: a register takes 0..65535 only, and the
// encoder lines never 0 (the trace conversions divide by them).
inline float ClampParam(const PositionParam& param, float value) { return param.clamp.Apply(value); }

}  // namespace kelvara
