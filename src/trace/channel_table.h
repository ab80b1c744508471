#pragma once
// The nine trace channels: their group, where the drive puts them in a capture and which range
// slot of their group they use.
#include <array>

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

// A group shares one vertical scale. The values are the chart's reference-group numbers.
enum class ChannelGroup : int { kPosition = 0, kVelocity = 1, kCurrent = 2 };
inline constexpr int kGroupCount = 3;

enum class Conversion { kCopy, kVelocity, kCurrent, kPositionUnwrap };

struct ChannelInfo {
  const char* name;
  ChannelGroup group;
  int bufferPosition;  // bit number in the channel mask, and the block order in a capture
  Conversion conversion;
  int slot;  // 0 err, 1 bak, 2 ref: index into the group's range arrays
};

inline constexpr std::array<ChannelInfo, kChannelCount> kChannels{{
    {"i_err", ChannelGroup::kCurrent, 6, Conversion::kCurrent, 0},
    {"i_bak", ChannelGroup::kCurrent, 7, Conversion::kCurrent, 1},
    {"i_ref", ChannelGroup::kCurrent, 8, Conversion::kCurrent, 2},
    {"v_err", ChannelGroup::kVelocity, 3, Conversion::kVelocity, 0},
    {"v_bak", ChannelGroup::kVelocity, 4, Conversion::kVelocity, 1},
    {"v_ref", ChannelGroup::kVelocity, 5, Conversion::kVelocity, 2},
    {"p_err", ChannelGroup::kPosition, 0, Conversion::kCopy, 0},
    {"p_bak", ChannelGroup::kPosition, 1, Conversion::kPositionUnwrap, 1},
    {"p_ref", ChannelGroup::kPosition, 2, Conversion::kCopy, 2},
}};

// Ascending buffer position. The chart draws in the same order, so a current curve covers a
// velocity curve, which covers a position curve.
inline constexpr std::array<Channel, kChannelCount> kBufferOrder{
    kPErr, kPBak, kPRef, kVErr, kVBak, kVRef, kIErr, kIBak, kIRef};

// The group's channels in slot order (err, bak, ref).
inline constexpr std::array<Channel, 3> GroupChannels(ChannelGroup group) {
  switch (group) {
    case ChannelGroup::kPosition: return {kPErr, kPBak, kPRef};
    case ChannelGroup::kVelocity: return {kVErr, kVBak, kVRef};
    case ChannelGroup::kCurrent: break;
  }
  return {kIErr, kIBak, kIRef};
}

inline constexpr int MaskBit(Channel channel) { return 1 << kChannels[channel].bufferPosition; }

// What every capture of this tool selects: p_err, v_bak and i_bak, 200 samples each.
inline constexpr int kStandardTraceMask = 145;
inline constexpr int kStandardSamples = 200;
inline constexpr int kStandardChannelsLeft = 3;

}  // namespace kelvara
