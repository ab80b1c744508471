// When a capture begins, as the tool's position window and digital monitor use it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "emulator/drive.h"
#include "emulator/register_file.h"
#include "tool_replay.h"

namespace kelvara::emulator {
namespace {

using Values = std::vector<std::uint16_t>;
using testing::Profile;

constexpr std::uint16_t kPErr = 1, kPBak = 2, kPRef = 4, kVBak = 16;

class TraceCaptureTest : public ::testing::Test {
 protected:
  void Write(int r, int v) { file_.Write(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(v)); }
  void WriteProfile(const Profile& p, int repetitions) {
    Write(21, static_cast<int>(p.accel));
    Write(22, static_cast<int>(p.speed));
    Write(23, p.length_high);
    Write(24, p.length_low);
    Write(27, static_cast<int>(p.dwell));
    Write(25, repetitions);
    Write(26, static_cast<int>(p.trace_period));
  }
  void Advance(std::uint64_t ticks) { drive_.AdvanceTo(drive_.ticks() + ticks); }
  bool Ready() { return file_.Read(28, 1).at(0) == 1; }
  // Samples of one block of the last capture, signed.
  std::vector<int> Block(int block) {
    const Values all = file_.Read(20, 600);
    std::vector<int> out;
    for (int i = 0; i < 200; ++i) out.push_back(static_cast<std::int16_t>(all[block * 200 + i]));
    return out;
  }

  Drive drive_;
  RegisterFile file_{drive_};
};

const Profile kDefault = {"default", 10, 3333, 0, 40000, 100, 10};

TEST_F(TraceCaptureTest, CaptureArmedBeforeTheStartLinesUpWithTheToolsReplay) {
  for (const Profile& p : {kDefault, Profile{"fine", 10, 3333, 0, 40000, 100, 1},
                           Profile{"slow", 10, 3333, 0, 40000, 100, 30}, Profile{"short", 25, 2000, 0, 3000, 10, 4}}) {
    SCOPED_TRACE(p.name);
    Drive drive;
    RegisterFile file(drive);
    const auto write = [&](int r, int v) { file.Write(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(v)); };
    for (auto [r, v] : {std::pair<int, int>{21, p.accel}, {22, p.speed}, {23, p.length_high}, {24, p.length_low},
                        {27, p.dwell}, {25, 32767}, {26, p.trace_period}, {17, kPErr | kPRef}, {20, 200}}) {
      write(r, v);
    }
    // The tool starts the move a few milliseconds after arming.
    drive.AdvanceTo(drive.ticks() + 17);
    write(9, 2);
    drive.AdvanceTo(drive.ticks() + 200 * p.trace_period);
    ASSERT_EQ(file.Read(28, 1).at(0), 1);
    const Values trace = file.Read(20, 400);
    const std::vector<float> replay = testing::ToolReplay(p, 200);
    for (int i = 0; i < 200; ++i) {
      const double wrapped = std::fmod(replay[i], 20000.0f);
      ASSERT_NEAR(static_cast<std::int16_t>(trace[200 + i]), wrapped, 0.5) << "sample " << i;
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(trace[i], 0) << "at rest before the move, sample " << i;
  }
}

TEST_F(TraceCaptureTest, ArmDuringRepeatedMovesCatchesTheNextMoveStart) {
  WriteProfile(kDefault, 32767);
  Write(17, kPErr | kPRef);
  Write(20, 200);
  Write(9, 2);
  Advance(2000);
  ASSERT_TRUE(Ready());
  const std::vector<int> first = Block(1);

  // As the tool's capture timer does: arm again some time later, in the middle of a cycle.
  for (std::uint64_t later : {1234u, 2500u}) {
    SCOPED_TRACE(later);
    Advance(later);
    Write(20, 200);
    Advance(1000);
    EXPECT_FALSE(Ready()) << "waiting for the next cycle to begin";
    Advance(4500);  // the rest of a whole cycle (about 3300 ticks) and a capture
    ASSERT_TRUE(Ready());
    EXPECT_EQ(Block(1), first) << "the reference of every cycle is the same";
  }
}

TEST_F(TraceCaptureTest, CaptureWaitsForAMoveStartAtMostThreeCaptureLengths) {
  // About fifteen seconds a leg: the next cycle starts far later than the tool would wait.
  WriteProfile(Profile{"long", 10, 3333, 8, 0, 100, 1}, 2);
  Write(17, kVBak);
  Write(9, 2);
  Advance(3000);
  Write(20, 200);
  Advance(3 * 200 - 1);
  EXPECT_FALSE(Ready());
  Advance(201);
  ASSERT_TRUE(Ready());
  for (int v : Block(0)) EXPECT_GT(v, 30) << "began in the middle of the move";
}

TEST_F(TraceCaptureTest, StoppingTheMoveLetsAWaitingCaptureBegin) {
  WriteProfile(Profile{"long", 10, 3333, 8, 0, 100, 1}, 2);
  Write(17, kVBak);
  Write(9, 2);
  Advance(3000);
  Write(20, 200);
  Advance(50);
  Write(9, 0);
  Advance(200);
  ASSERT_TRUE(Ready());
  const std::vector<int> speed = Block(0);
  EXPECT_GT(speed.front(), speed.back()) << "the ramp down";
}

TEST_F(TraceCaptureTest, StartCommandRestartsAnUnfinishedCapture) {
  WriteProfile(kDefault, 1);
  Write(17, kPRef);
  Write(20, 200);
  Advance(1500);  // three quarters of a capture at rest
  Write(9, 2);
  Advance(600);
  EXPECT_FALSE(Ready()) << "begun again with the move";
  Advance(1400);
  ASSERT_TRUE(Ready());
  EXPECT_EQ(Block(0)[10], 128) << "the move's sixth sample, as in the tool's replay (127.5)";
}

TEST_F(TraceCaptureTest, PositionChannelsWrapAtTwentyThousand) {
  WriteProfile(kDefault, 1);
  Write(17, kPBak | kPRef);
  Write(20, 200);
  Write(9, 2);
  Advance(2000);
  ASSERT_TRUE(Ready());
  const std::vector<int> feedback = Block(0);
  const std::vector<int> reference = Block(1);
  EXPECT_EQ(reference[159], 39996 - 20000);
  for (int i = 0; i < 200; ++i) {
    EXPECT_GE(feedback[i], 0);
    EXPECT_LT(feedback[i], 20000);
    EXPECT_GE(reference[i], 0);
    EXPECT_LT(reference[i], 20000);
  }
  // The tool's unwrap (a jump of a few thousand counts means a wrap) recovers the travel.
  double offset = 0;
  double travelled = 0;
  for (int i = 1; i < 200; ++i) {
    if (reference[i] - reference[i - 1] >= 11667) offset -= 20000;
    if (reference[i - 1] - reference[i] >= 11667) offset += 20000;
    travelled = reference[i] + offset;
  }
  EXPECT_NEAR(travelled, testing::ToolReplay(kDefault, 200)[199], 1) << "on the way back after the dwell";
}

}  // namespace
}  // namespace kelvara::emulator
