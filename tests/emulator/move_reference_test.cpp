/*
 * Checks MoveReference against ToolReplay sample by sample for several profiles, requiring
 * bit-equal floats, then checks its behaviour directly. The direct checks cover the start delay
 * and dwell of the default profile, a fixed number of repetitions ending at the start, Stop
 * ramping down at the profile's acceleration, a new Start that first finishes the old motion, Stop
 * during the start delay, profiles with a zero field that never move, and Abort halting at once.
 */
#include "emulator/move_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tool_replay.h"

namespace kelvara::emulator {
namespace {

using testing::Profile;
using testing::ToolReplay;

MoveProfile ToDrive(const Profile& p) {
  MoveProfile m;
  m.accel = p.accel;
  m.speed = p.speed;
  // Only the low byte of the high word counts, so HighWordTakenModulo256's 257 contributes 1 *
  // 65536, giving a length of 66536.
  m.length = static_cast<float>((p.length_high & 0xFF) * 65536.0 + p.length_low);
  m.dwell_ticks = p.dwell;
  // Repetitions are fixed at 32767 and the start delay at six trace periods, for example 60 ticks
  // for a period of 10.
  m.repetitions = 32767;
  m.start_delay_ticks = 6 * p.trace_period;
  return m;
}

// The generator's position at the end of every trace period, from the start command on.
std::vector<float> DriveSamples(const Profile& p, int samples) {
  MoveReference move;
  move.Start(ToDrive(p));
  std::vector<float> out;
  for (int i = 0; i < samples; ++i) {
    // A sample is the position after a whole trace period, so sample i is taken at tick (i + 1)
    // times the period.
    for (std::uint32_t k = 0; k < p.trace_period; ++k) move.Tick();
    out.push_back(move.position());
  }
  return out;
}

const Profile kProfiles[] = {
    {"DefaultBoxes", 10, 3333, 0, 40000, 100, 10},
    {"DefaultBoxesLongTrace", 10, 3333, 0, 40000, 100, 30},
    {"OneTickSamples", 10, 3333, 0, 40000, 100, 1},
    {"TriangularShortMove", 10, 3333, 0, 3000, 20, 10},
    {"SpeedBelowOneStep", 40, 25, 0, 500, 4, 2},
    {"HighWordTakenModulo256", 400, 20000, 257, 1000, 40, 30},
    {"TinyDwell", 25, 5000, 0, 12000, 1, 5},
};

class ToolReplayTest : public ::testing::TestWithParam<Profile> {};

TEST_P(ToolReplayTest, DriveReferenceEqualsTheToolsReplayToTheBit) {
  const Profile& p = GetParam();
  // Long enough for several cycles of the short profiles.
  const int samples = 1500;
  const std::vector<float> tool = ToolReplay(p, samples);
  const std::vector<float> drive = DriveSamples(p, samples);
  for (int i = 0; i < samples; ++i) {
    // Exact float equality: any change in the generator's arithmetic or its order can break this,
    // and ASSERT stops at the first differing sample.
    ASSERT_EQ(drive[i], tool[i]) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, ToolReplayTest, ::testing::ValuesIn(kProfiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MoveReferenceTest, DefaultProfileWorkedValues) {
  const std::vector<float> s = DriveSamples(kProfiles[0], 200);
  // With a 60-tick start delay and 10-tick samples, samples 0 to 5 end at ticks 10 to 60 and are
  // still at rest.
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(s[i], 0.0f) << i;
  EXPECT_FLOAT_EQ(s[6], 5.5f);
  EXPECT_FLOAT_EQ(s[10], 127.5f);
  // The far end, a little short of the length, from sample 159 for the ten samples of dwell.
  EXPECT_LT(s[158], s[159]);
  EXPECT_LT(s[159], 40000.0f);
  EXPECT_GT(s[159], 39990.0f);
  // A dwell of 100 ticks at ten ticks a sample holds the far end through sample 168; by 169 it is
  // moving back.
  for (int i = 160; i <= 168; ++i) EXPECT_EQ(s[i], s[159]) << i;
  EXPECT_LT(s[169], s[159]);
}

// Runs a generator tick by tick and watches its velocity.
struct Generator {
  explicit Generator(const MoveProfile& profile) { move.Start(profile); }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      const float before = move.velocity();
      if (move.Tick()) starts.push_back(tick);
      // The largest change of velocity in a single tick, used to show that stopping or restarting
      // never jumps.
      largest_step = std::max(largest_step, std::abs(move.velocity() - before));
      ++tick;
    }
  }
  MoveReference move;
  std::vector<int> starts;
  float largest_step = 0;
  int tick = 0;
};

MoveProfile Short(std::uint32_t repetitions) {
  MoveProfile p = ToDrive(kProfiles[3]);
  p.repetitions = repetitions;
  return p;
}

TEST(MoveReferenceTest, RepetitionsEndBackAtTheStart) {
  Generator run(Short(3));
  run.Ticks(20000);
  EXPECT_FALSE(run.move.active());
  EXPECT_EQ(run.move.cycles_done(), 3u);
  EXPECT_EQ(run.starts.size(), 3u);
  EXPECT_EQ(run.starts[0], 60) << "after the start delay of six samples of ten ticks";
  EXPECT_EQ(run.move.position(), 0.0f);
  EXPECT_EQ(run.move.velocity(), 0.0f);
  // Each cycle starts from exactly where the first did: the same spacing every time.
  EXPECT_EQ(run.starts[2] - run.starts[1], run.starts[1] - run.starts[0]);
}

TEST(MoveReferenceTest, StopRampsDownWithoutAJump) {
  Generator run(ToDrive(kProfiles[0]));
  run.Ticks(800);  // cruising
  ASSERT_FLOAT_EQ(run.move.velocity(), 3333.0f);
  run.move.Stop();
  // Stop also drops any further cycle, leaving only the ramp down.
  EXPECT_FALSE(run.move.cycle_pending());
  run.Ticks(400);
  EXPECT_FALSE(run.move.active());
  EXPECT_EQ(run.move.velocity(), 0.0f);
  // A change of at most 10 per tick, the profile's acceleration, means the velocity fell smoothly
  // from 3333.
  EXPECT_LE(run.largest_step, 10.0f);
  const float rest = run.move.position();
  run.Ticks(100);
  EXPECT_EQ(run.move.position(), rest);
}

TEST(MoveReferenceTest, StartWhileMovingFinishesTheOldMotionFirst) {
  Generator run(ToDrive(kProfiles[0]));
  run.Ticks(800);
  const double before = run.move.absolute();
  run.move.Start(ToDrive(kProfiles[0]));
  EXPECT_EQ(run.move.absolute(), before) << "a start never moves the reference";
  run.Ticks(2000);
  EXPECT_LE(run.largest_step, 10.0f);
  ASSERT_EQ(run.starts.size(), 2u);
  // Ramp-down (333 ticks at most), then the start delay.
  EXPECT_GT(run.starts[1], 800 + 60);
  EXPECT_LE(run.starts[1], 800 + 334 + 60);
}

TEST(MoveReferenceTest, StopBetweenCyclesIsImmediate) {
  Generator run(Short(1000));
  // Tick 30 falls inside the 60-tick start delay, so no cycle is under way and Stop makes the
  // generator inactive at once.
  run.Ticks(30);  // still in the start delay
  run.move.Stop();
  EXPECT_FALSE(run.move.active());
  run.Ticks(500);
  EXPECT_TRUE(run.starts.empty());
}

TEST(MoveReferenceTest, ProfilesThatCannotMoveStayIdle) {
  struct Case {
    const char* what;
    float accel, speed, length;
    std::uint32_t repetitions;
  };
  // Each case zeroes one field; any of them leaves the generator inactive right after Start, and
  // it never moves.
  for (const Case& c : {Case{"no acceleration", 0, 3333, 40000, 5}, Case{"no speed", 10, 0, 40000, 5},
                        Case{"no length", 10, 3333, 0, 5}, Case{"no repetitions", 10, 3333, 40000, 0}}) {
    MoveProfile p = ToDrive(kProfiles[0]);
    p.accel = c.accel;
    p.speed = c.speed;
    p.length = c.length;
    p.repetitions = c.repetitions;
    Generator run(p);
    EXPECT_FALSE(run.move.active()) << c.what;
    run.Ticks(1000);
    EXPECT_EQ(run.move.absolute(), 0.0) << c.what;
  }
}

TEST(MoveReferenceTest, AbortHaltsOnTheSpot) {
  Generator run(ToDrive(kProfiles[0]));
  run.Ticks(500);
  const double where = run.move.absolute();
  // Unlike Stop, Abort does not ramp down: absolute stays where it was.
  run.move.Abort();
  run.Ticks(100);
  EXPECT_FALSE(run.move.active());
  EXPECT_EQ(run.move.absolute(), where);
}

}  // namespace
}  // namespace kelvara::emulator
