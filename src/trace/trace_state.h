#pragma once
// The trace channels and the values that describe the last decoded trace. One instance per
// program, owned by the shared state.
#include <array>
#include <cstdint>
#include <vector>

#include "common/vb_bool.h"
#include "trace/channel_table.h"

namespace kelvara {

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

  // A channel's range slot, by its group and slot.
  float& RangeTop(Channel c) { return GroupTops(kChannels[c].group)[kChannels[c].slot]; }
  float& RangeSpan(Channel c) { return GroupSpans(kChannels[c].group)[kChannels[c].slot]; }
  float RangeTop(Channel c) const { return GroupTops(kChannels[c].group)[kChannels[c].slot]; }
  float RangeSpan(Channel c) const { return GroupSpans(kChannels[c].group)[kChannels[c].slot]; }

  std::array<float, 3>& GroupTops(ChannelGroup g) {
    return g == ChannelGroup::kPosition ? PosTop : g == ChannelGroup::kVelocity ? VelTop : CurTop;
  }
  std::array<float, 3>& GroupSpans(ChannelGroup g) {
    return g == ChannelGroup::kPosition ? PosSpan
           : g == ChannelGroup::kVelocity ? VelSpan
                                          : CurSpan;
  }
  const std::array<float, 3>& GroupTops(ChannelGroup g) const {
    return const_cast<TraceState*>(this)->GroupTops(g);
  }
  const std::array<float, 3>& GroupSpans(ChannelGroup g) const {
    return const_cast<TraceState*>(this)->GroupSpans(g);
  }

  // The group range that the chart computes from the channels that are on.
  float& GroupTop(ChannelGroup g) {
    return g == ChannelGroup::kPosition   ? PosGroupTop
           : g == ChannelGroup::kVelocity ? VelGroupTop
                                          : CurGroupTop;
  }
  float& GroupSpan(ChannelGroup g) {
    return g == ChannelGroup::kPosition   ? PosGroupSpan
           : g == ChannelGroup::kVelocity ? VelGroupSpan
                                          : CurGroupSpan;
  }
  float GroupTop(ChannelGroup g) const { return const_cast<TraceState*>(this)->GroupTop(g); }
  float GroupSpan(ChannelGroup g) const { return const_cast<TraceState*>(this)->GroupSpan(g); }

  // Exactly the channels every capture selects (p_err, v_bak, i_bak) on, the others off.
  void SelectCapturedChannels() {
    ChannelOn.fill(kFalse);
    ChannelOn[kIBak] = kTrue;
    ChannelOn[kVBak] = kTrue;
    ChannelOn[kPErr] = kTrue;
  }

  // Startup values: the captured channels shown, constants as a drive leaves the factory.
  void SetStartupValues() {
    SelectCapturedChannels();
    EncoderLines = 4000;
    TraceTime = 10;
    PosWrap = 20000;
    PosWrapSpeed = 7;
  }
};

}  // namespace kelvara
