#pragma once
// The zoom views of one chart: level 0 is the full view, each zoom box pushes the next level.
// One instance per chart window, all zero until its first SetupChartScales.
#include <array>
#include <cstdint>

#include "trace/channel_table.h"

namespace kelvara {

inline constexpr int kZoomLevels = 15;
inline constexpr int kMaxZoomLevel = kZoomLevels - 1;

struct ViewStack {
  std::int16_t ZoomLevel = 0;
  std::array<std::int16_t, kZoomLevels> ViewLeft{};   // first sample shown
  std::array<std::int16_t, kZoomLevels> ViewWidth{};  // sample steps shown
  // Top and (negative) height of each group's scale, per level.
  std::array<float, kZoomLevels> PosViewTop{}, PosViewHeight{};
  std::array<float, kZoomLevels> VelViewTop{}, VelViewHeight{};
  std::array<float, kZoomLevels> CurViewTop{}, CurViewHeight{};
  // The scale the chart keeps between drawings and the mouse works in.
  std::array<float, kZoomLevels> RefViewTop{}, RefViewHeight{};
  std::int16_t RefGroup = 0;  // 0 position, 1 velocity, 2 current
  // Ratios of the full-view heights: a reference-unit distance times the ratio is the same
  // fraction of the chart in the other group.
  float CurPerPos = 0, CurPerVel = 0, VelPerPos = 0;
  float BoxX1 = 0, BoxY1 = 0, BoxX2 = 0, BoxY2 = 0;

  std::array<float, kZoomLevels>& ViewTop(ChannelGroup g) {
    return g == ChannelGroup::kPosition   ? PosViewTop
           : g == ChannelGroup::kVelocity ? VelViewTop
                                          : CurViewTop;
  }
  std::array<float, kZoomLevels>& ViewHeight(ChannelGroup g) {
    return g == ChannelGroup::kPosition   ? PosViewHeight
           : g == ChannelGroup::kVelocity ? VelViewHeight
                                          : CurViewHeight;
  }
  const std::array<float, kZoomLevels>& ViewTop(ChannelGroup g) const {
    return const_cast<ViewStack*>(this)->ViewTop(g);
  }
  const std::array<float, kZoomLevels>& ViewHeight(ChannelGroup g) const {
    return const_cast<ViewStack*>(this)->ViewHeight(g);
  }

  // ZoomLevel as an index, whatever was stored in it.
  int Level() const {
    return ZoomLevel < 0 ? 0 : ZoomLevel > kMaxZoomLevel ? kMaxZoomLevel : ZoomLevel;
  }
};

}  // namespace kelvara
