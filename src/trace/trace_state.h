#pragma once
// The trace channels and the values that describe the last decoded trace. One instance per
// program, owned by the shared state.
#include <array>
#include <cstdint>
#include <vector>

#include "common/vb_bool.h"

namespace kelvara {

// Channel index = the order of the curve check boxes.
enum Channel : int {
  kIErr = 0,
  kIBak = 1,
  kIRef = 2,
  kVErr = 3,
  kVBak = 4,
  kVRef = 5,
  kPErr = 6,
  kPBak = 7,
  kPRef = 8,
};
inline constexpr int kChannelCount = 9;

struct TraceState {
  std::array<VbBool, kChannelCount> ChannelOn{};
  std::array<std::vector<float>, kChannelCount> ChannelData{};
  std::int16_t TraceLen = 0;

  // Per-channel ranges, slot 0 err, 1 bak, 2 ref of the group.
  std::array<float, 3> PosTop{}, PosSpan{}, VelTop{}, VelSpan{}, CurTop{}, CurSpan{};
  float PosGroupTop = 0, PosGroupSpan = 0, VelGroupTop = 0, VelGroupSpan = 0, CurGroupTop = 0,
        CurGroupSpan = 0;
  float AxisTop = 0, AxisSpan = 0;
  float TraceMask = 0;

  // Drive constants; the main window sets their startup values.
  float TraceTime = 0;
  float EncoderLines = 0;
  float PosWrap = 0;
  float PosWrapSpeed = 0;

  // Startup values: i_bak, v_bak and p_err shown, constants as a drive leaves the factory.
  void SetStartupValues() {
    ChannelOn.fill(kFalse);
    ChannelOn[kIBak] = kTrue;
    ChannelOn[kVBak] = kTrue;
    ChannelOn[kPErr] = kTrue;
    EncoderLines = 4000;
    TraceTime = 10;
    PosWrap = 20000;
    PosWrapSpeed = 7;
  }
};

}  // namespace kelvara
