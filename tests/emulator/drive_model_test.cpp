// The drive's physics as the tool experiences it through the registers: the position loop on a
// test move, the current step test, the units of the trace, and the errors it trips on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "emulator/drive.h"
#include "emulator/register_file.h"

namespace kelvara::emulator {
namespace {

using Values = std::vector<std::uint16_t>;

// Direction reversals of a signal that move it by at least `hysteresis`: the number of swings
// of a ringing or oscillating signal, blind to quantisation flicker.
int Reversals(const std::vector<double>& x, double hysteresis) {
  int reversals = 0;
  int direction = 0;
  double extreme = x.front();
  for (double v : x) {
    if (direction == 0) {
      if (std::abs(v - extreme) >= hysteresis) direction = v > extreme ? 1 : -1, extreme = v;
    } else if ((v - extreme) * direction > 0) {
      extreme = v;
    } else if ((extreme - v) * direction >= hysteresis) {
      ++reversals, direction = -direction, extreme = v;
    }
  }
  return reversals;
}

// A drive and its registers, with the tool's default test move at hand.
struct TestDrive {
  struct Record {
    std::vector<double> error;     // counts, as the loop sees it, every tick
    std::vector<double> velocity;  // counts per tick
    double peak_error = 0;
  };

  void Write(int r, int v) { file.Write(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(v)); }
  // The test move of the tool's boxes at open: 1000 r/min, 100 r/s/s, 40000 counts, 50 ms.
  void WriteProfile(int repetitions, int trace_period = 12) {
    for (auto [r, v] : {std::pair{22, 3333}, {21, 10}, {23, 0}, {24, 40000}, {27, 100}}) Write(r, v);
    Write(25, repetitions);
    Write(26, trace_period);
  }
  Record RunTicks(int ticks) {
    Record r;
    for (int i = 0; i < ticks; ++i) {
      drive.Tick();
      const ServoFeedback& fb = drive.servo().feedback();
      r.error.push_back(static_cast<double>(fb.p_ref - fb.p_bak));
      r.velocity.push_back(fb.velocity);
      r.peak_error = std::max(r.peak_error, std::abs(r.error.back()));
    }
    return r;
  }
  // One forward and back move with the given position Kp; 4 s covers it and the settling.
  Record OneMove(int kp) {
    Write(6, kp);
    WriteProfile(1);
    Write(9, 2);
    return RunTicks(8000);
  }
  // Ticks until the drive rests, or -1.
  int TicksToRest(int limit) {
    for (int i = 0; i < limit; ++i) {
      if (drive.Quiescent()) return i;
      drive.Tick();
    }
    return -1;
  }
  Values Read(int r, int n) { return file.Read(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(n)); }
  std::uint16_t ReadOne(int r) { return Read(r, 1).at(0); }
  std::int32_t ReadWatch(int r) {
    const Values v = Read(r, 2);
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(v[0]) << 16) | v[1]);
  }

  Drive drive;
  RegisterFile file{drive};
};

class DriveModelTest : public ::testing::Test, public TestDrive {};

// --- Position loop -----------------------------------------------------------------------

TEST(PositionLoopTest, DefaultGainsFollowTheMoveAndSettle) {
  TestDrive d;
  const TestDrive::Record r = d.OneMove(600);
  EXPECT_FALSE(d.drive.tripped());
  EXPECT_GT(r.peak_error, 50) << "accelerating the load takes a following error";
  EXPECT_LT(r.peak_error, 1000);
  // Slightly underdamped: the speed overshoots the top speed a little after accelerating.
  const double top = 3333 / 100.0;
  const double fastest = *std::max_element(r.velocity.begin(), r.velocity.end());
  EXPECT_GT(fastest, top * 1.01);
  EXPECT_LT(fastest, top * 1.2);
  // Back at the start, at rest within the few counts that friction holds against the loop.
  EXPECT_GE(d.TicksToRest(4000), 0);
  EXPECT_LE(std::abs(r.error.back()), 15);
  EXPECT_LE(std::abs(d.ReadWatch(102)), 15) << "position back at the start";
}

TEST(PositionLoopTest, MuchLargerKpRingsMoreThanTheDefault) {
  const int calm = Reversals(TestDrive().OneMove(600).error, 4);
  const int ringing = Reversals(TestDrive().OneMove(12000).error, 4);
  EXPECT_GT(calm, 0) << "every change of acceleration makes the error swing";
  EXPECT_GE(ringing, 3 * calm) << "default " << calm << " swings, Kp 12000 " << ringing;
}

TEST(PositionLoopTest, FarTooLargeKpOscillatesAndNeverSettles) {
  const double calm_peak = TestDrive().OneMove(600).peak_error;
  TestDrive wild;
  EXPECT_GT(wild.OneMove(60000).peak_error, calm_peak);
  wild.drive.AdvanceTo(wild.drive.ticks() + 4000);
  EXPECT_FALSE(wild.drive.Quiescent()) << "still oscillating two seconds after the move";
}

TEST(PositionLoopTest, LowerKpLetsTheFollowingErrorGrow) {
  double previous = 0;
  for (int kp : {6000, 600, 200, 60}) {
    const double peak = TestDrive().OneMove(kp).peak_error;
    EXPECT_GT(peak, previous * 1.5) << "Kp " << kp;
    previous = peak;
  }
}

TEST(PositionLoopTest, ElectronicGearScalesTheTravel) {
  TestDrive d;
  d.Write(14, 3);
  d.Write(15, 2);
  d.WriteProfile(1);
  d.Write(9, 2);
  d.RunTicks(1600 + 72 + 60);  // the forward move done, in the dwell at the far end
  EXPECT_NEAR(d.ReadWatch(102), 39995.9 * 3 / 2, 20);
}

TEST(PositionLoopTest, NewEncoderLineCountKeepsThePosition) {
  TestDrive d;
  d.WriteProfile(1);
  d.Write(9, 2);
  d.RunTicks(600);
  const std::int32_t before = d.ReadWatch(102);
  d.Write(19, 10000);
  d.drive.Tick();
  EXPECT_NEAR(d.ReadWatch(102), before, 80) << "one tick of motion, no jump";
  EXPECT_FALSE(d.drive.tripped());
}

// --- Trace units --------------------------------------------------------------------------

TEST(TraceUnitsTest, MatchTheToolsConversions) {
  struct Case {
    int lines;
    int period;
  };
  for (const Case& c : {Case{4000, 12}, Case{10000, 12}, Case{4000, 30}}) {
    SCOPED_TRACE(::testing::Message() << c.lines << " lines, period " << c.period);
    TestDrive d;
    d.Write(19, c.lines);
    // 1000 r/min, 100 r/s/s and 15 revolutions in the drive's units for these lines.
    const int length = 15 * c.lines;
    for (auto [r, v] : {std::pair{22, static_cast<int>(std::lround(1000.0 * c.lines / 1200))},
                        {21, static_cast<int>(std::lround(100.0 * c.lines / 2000 / 20))}, {23, length / 65536},
                        {24, length % 65536}, {27, 100}, {25, 1}, {26, c.period}, {17, 145}, {20, 200}, {9, 2}}) {
      d.Write(r, v);
    }
    d.drive.AdvanceTo(200u * c.period);
    ASSERT_EQ(d.ReadOne(28), 1);
    const Values trace = d.Read(20, 600);
    const auto sample = [&](int block, int i) { return static_cast<double>(static_cast<std::int16_t>(trace[block * 200 + i])); };
    // Cruising (the acceleration takes 333 ticks): the tool's velocity conversion.
    const int cruise = 6 + 800 / c.period;
    double rpm = 0;
    for (int i = cruise; i < cruise + 10; ++i) rpm += sample(1, i) * 60000 / (c.lines * c.period * 0.5) / 10;
    EXPECT_NEAR(rpm, 1000, 10);
    // Accelerating: the motor lags (positive error) and the current is what the load takes.
    const int accelerating = 6 + 200 / c.period;
    EXPECT_GT(sample(0, accelerating), 0);
    const double amps = sample(2, accelerating) / kRawCurrentPerAmp;
    const MotorConstants motor;
    const double needed = (motor.inertia * 100 * 2 * std::numbers::pi + motor.coulomb_friction) / motor.torque_constant;
    EXPECT_NEAR(amps, needed, needed * 0.25);
  }
}

// --- Current step test ----------------------------------------------------------------------

struct StepResult {
  std::vector<double> amps;
  int samples_to_half = -1;
  double peak = 0;
  double final = 0;
};

StepResult RunStep(std::uint16_t kp, std::uint16_t ki, std::uint16_t amplitude = 123) {
  Drive drive;
  RegisterFile file(drive);
  file.Write(0, kp);
  file.Write(1, ki);
  file.Write(4, amplitude);
  file.Write(2, 1);
  StepResult r;
  for (std::uint16_t raw : file.Read(5, 200)) r.amps.push_back(static_cast<std::int16_t>(raw) / kRawCurrentPerAmp);
  const double target = amplitude / kRawCurrentPerAmp;
  for (std::size_t k = 0; k < r.amps.size(); ++k) {
    if (r.samples_to_half < 0 && r.amps[k] >= target / 2) r.samples_to_half = static_cast<int>(k);
    r.peak = std::max(r.peak, r.amps[k]);
  }
  for (std::size_t k = 180; k < 200; ++k) r.final += r.amps[k] / 20;
  return r;
}

TEST(StepTestModelTest, DefaultGainsReachTheAmplitudeWithoutOvershoot) {
  const StepResult r = RunStep(2000, 100);
  EXPECT_NEAR(r.final, 5.0, 0.05);
  EXPECT_LT(r.peak, 5.0 * 1.03);
  EXPECT_EQ(r.amps[0], 0.0) << "the first period's voltage comes a period late";
  EXPECT_GT(r.samples_to_half, 1);
  EXPECT_LT(r.samples_to_half, 20);
}

TEST(StepTestModelTest, LargerKpRisesFaster) {
  int previous = 1000;
  for (std::uint16_t kp : {500, 1000, 2000, 4000}) {
    const StepResult r = RunStep(kp, 0);
    EXPECT_LT(r.samples_to_half, previous) << "Kp " << kp;
    previous = r.samples_to_half;
  }
}

TEST(StepTestModelTest, ExcessiveKpOvershootsAndRings) {
  const StepResult moderate = RunStep(8000, 100);
  EXPECT_GT(moderate.peak, 5.0 * 1.05);
  EXPECT_NEAR(moderate.final, 5.0, 0.1);
  const StepResult excessive = RunStep(30000, 100);
  EXPECT_GT(Reversals(excessive.amps, 0.5), 20) << "sustained ringing";
  EXPECT_LE(Reversals(RunStep(2000, 100).amps, 0.5), 2);
}

TEST(StepTestModelTest, IntegralGainRemovesTheSteadyError) {
  const StepResult proportional = RunStep(2000, 0);
  EXPECT_LT(proportional.final, 5.0 * 0.95);
  EXPECT_GT(proportional.final, 5.0 * 0.7);
  EXPECT_NEAR(RunStep(2000, 100).final, 5.0, 0.05);
}

TEST(StepTestModelTest, ThePlantChangesAfterTheGivenNumberOfStarts) {
  // --motor-change 1:heavy: the first start runs on the default plant, every later one on
  // the heavy plant, whose slower winding takes longer to reach half the step.
  DriveOptions options;
  options.change_motor_after = 1;
  options.changed_motor = *MotorPreset("heavy");
  Drive drive(options);
  RegisterFile file(drive);
  auto half = [&] {
    file.Write(2, 1);
    const std::vector<std::uint16_t> raw = file.Read(5, 200);
    file.Write(2, 0);
    for (std::size_t k = 0; k < raw.size(); ++k)
      if (static_cast<std::int16_t>(raw[k]) >= 123 / 2) return static_cast<int>(k);
    return -1;
  };
  file.Write(0, 2000);
  file.Write(1, 100);
  file.Write(4, 123);
  const int before = half(), after = half();
  EXPECT_EQ(before, RunStep(2000, 100).samples_to_half);
  EXPECT_GT(after, before + 5);
  EXPECT_NEAR(half(), after, 1) << "changed once (the noise differs from step to step)";
}

TEST(StepTestModelTest, ZeroAmplitudeIsFlat) {
  for (double a : RunStep(2000, 100, 0).amps) EXPECT_LE(std::abs(a), 1.5 / kRawCurrentPerAmp);
}

TEST_F(DriveModelTest, StepTestLeavesTheRotorWhereItIs) {
  WriteProfile(1);
  Write(9, 2);
  RunTicks(500);
  Write(4, 123);
  Write(2, 1);
  EXPECT_FALSE(drive.moving()) << "the test move stops for the step test";
  ASSERT_GE(TicksToRest(20000), 0) << "the unpowered motor coasts to a stop";
  const std::int32_t position = ReadWatch(102);
  Write(2, 1);
  drive.AdvanceTo(drive.ticks() + 2000);
  EXPECT_EQ(ReadWatch(102), position);
  EXPECT_TRUE(drive.Quiescent());
  // Leaving step-test mode switches the position loop on again, holding where the motor is.
  Write(2, 0);
  EXPECT_TRUE(drive.servo().enabled());
  EXPECT_GE(TicksToRest(2000), 0);
  EXPECT_EQ(ReadWatch(102), position);
}

// --- Errors ----------------------------------------------------------------------------------

TEST_F(DriveModelTest, FollowingErrorBeyondTheLimitTrips) {
  Write(16, 1);
  Write(18, 100);  // the default loop lags about 200 counts while accelerating
  WriteProfile(5);
  Write(17, 1);
  Write(26, 2);
  Write(20, 200);
  Write(9, 2);
  RunTicks(1000);
  EXPECT_TRUE(drive.tripped());
  EXPECT_EQ(Read(16, 10), Values({error_bit::kFollowing, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(drive.moving());
  EXPECT_FALSE(drive.servo().enabled());
  EXPECT_EQ(ReadOne(28), 1) << "the capture armed for the move still completes";
  // The trace shows the error growing past the limit.
  const Values trace = Read(20, 600);
  const auto peak = *std::max_element(trace.begin(), trace.begin() + 200,
                                      [](auto a, auto b) { return static_cast<std::int16_t>(a) < static_cast<std::int16_t>(b); });
  EXPECT_GT(static_cast<std::int16_t>(peak), 90);
  EXPECT_GE(TicksToRest(10000), 0) << "the unpowered motor coasts to a stop";
  for (const auto& event : drive.TakeEvents()) EXPECT_NE(event.text.find("following error"), std::string::npos);

  // A start command switches the drive on again; a limit of 0 switches the check off.
  Write(18, 0);
  Write(6, 20);
  Write(9, 2);
  EXPECT_FALSE(drive.tripped());
  const TestDrive::Record r = RunTicks(3000);
  EXPECT_GT(r.peak_error, 100);
  EXPECT_FALSE(drive.tripped());
  EXPECT_EQ(ReadOne(16), error_bit::kFollowing) << "the record stays until it is erased";
}

TEST_F(DriveModelTest, OverCurrentInTheStepTestTrips) {
  Write(16, 1);
  Write(1, 65535);  // an integral gain that winds the current far past the step
  Write(4, 123);
  Write(2, 1);
  EXPECT_TRUE(drive.tripped());
  EXPECT_EQ(ReadOne(16), error_bit::kOverCurrent);
  const Values response = Read(5, 200);
  EXPECT_EQ(response.back(), 0) << "the power stage went off and the current died away";
  // Leaving step-test mode does not switch a tripped drive on; a new step test does.
  Write(2, 0);
  EXPECT_FALSE(drive.servo().enabled());
  Write(1, 100);
  Write(2, 1);
  EXPECT_FALSE(drive.tripped());
}

TEST_F(DriveModelTest, EachTripStartsANewRecordAndFilesTheLastOne) {
  drive.history() = ErrorHistory({0x41, 0x20, 0, 0, 0, 0, 0, 0, 0, 0x80});
  Write(1, 65535);
  Write(4, 123);
  Write(2, 1);
  EXPECT_EQ(Read(16, 10), Values({error_bit::kOverCurrent, 0x41, 0x20, 0, 0, 0, 0, 0, 0, 0}));
  // The current record erased: the next event files nothing.
  Write(16, 0);
  Write(2, 1);
  EXPECT_EQ(Read(16, 10), Values({error_bit::kOverCurrent, 0x41, 0x20, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(DriveModelTest, RestingDriveSkipsAheadAndKeepsItsState) {
  WriteProfile(1);
  Write(9, 2);
  RunTicks(8000);
  ASSERT_GE(TicksToRest(4000), 0);
  const std::int32_t position = ReadWatch(102);
  const std::int32_t error = ReadWatch(187);
  const std::uint64_t start = drive.ticks();
  drive.AdvanceTo(start + 7'200'000);  // an hour
  EXPECT_EQ(drive.ticks(), start + 7'200'000);
  EXPECT_EQ(ReadWatch(102), position);
  EXPECT_EQ(ReadWatch(187), error);
  EXPECT_EQ(ReadWatch(204), static_cast<std::int32_t>((start + 7'200'000) / 2));
}

}  // namespace
}  // namespace kelvara::emulator
