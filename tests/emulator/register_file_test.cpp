/*
 * Checks how RegisterFile maps register numbers onto a Drive: parameters, their range limits, the
 * error history, capture trace arming and status, the step response and watch values. Each test
 * writes registers through the file and moves the drive's tick clock with AdvanceTo. It then reads
 * the results back through the same file. Several checks depend on the count passed to Read, not
 * only the start register: ten registers from 16 give the history, and 600 from 20 give the trace
 * buffer.
 */
#include "emulator/register_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "emulator/drive.h"
#include "emulator/register_numbers.h"

namespace kelvara::emulator {
namespace {

using Values = std::vector<std::uint16_t>;

class RegisterFileTest : public ::testing::Test {
 protected:
  std::uint16_t ReadOne(std::uint16_t r) { return file_.Read(r, 1).at(0); }
  // Joins two registers, high word first, into a signed value; for example, 0xFFFF then 0xFFFE
  // gives -2.
  std::int32_t ReadWatch(std::uint16_t r) {
    const Values v = file_.Read(r, 2);
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(v[0]) << 16) | v[1]);
  }
  // Runs the capture armed by the last write to register 20 to its end.
  void RunCapture(std::uint16_t period_code) { drive_.AdvanceTo(drive_.ticks() + 200u * period_code); }

  Drive drive_;
  RegisterFile file_{drive_};
};

TEST_F(RegisterFileTest, FactoryParametersReadSingly) {
  struct Case {
    std::uint16_t reg;
    std::uint16_t value;
  };
  // Registers 14 and 15 start at 1; registers 7, 13 and 28 start at 0.
  for (const Case& c : {Case{0, 2000}, Case{1, 100}, Case{6, 600}, Case{7, 0}, Case{8, 200}, Case{13, 0},
                        Case{14, 1}, Case{15, 1}, Case{18, 10000}, Case{19, 4000}, Case{28, 0}}) {
    EXPECT_EQ(ReadOne(c.reg), c.value) << "register " << c.reg;
  }
}

TEST_F(RegisterFileTest, WrittenParametersReadBack) {
  for (std::uint16_t r : {0, 1, 6, 7, 8, 13, 18, 19}) {
    EXPECT_EQ(file_.Write(r, static_cast<std::uint16_t>(1000 + r)), WriteEffect::kNone);
    EXPECT_EQ(ReadOne(r), 1000 + r) << "register " << r;
  }
}

TEST_F(RegisterFileTest, GearAndEncoderLinesStayInTheirRanges) {
  struct Case {
    std::uint16_t reg;
    std::uint16_t written;
    std::uint16_t read;
  };
  // Values are clamped into range: 14 raises 0 to 1, 15 caps 300 at 255, and 19 raises 3 to 4 but
  // keeps 65535.
  for (const Case& c : {Case{14, 0, 1}, Case{14, 255, 255}, Case{15, 300, 255}, Case{19, 3, 4}, Case{19, 65535, 65535}}) {
    file_.Write(c.reg, c.written);
    EXPECT_EQ(ReadOne(c.reg), c.read) << "register " << c.reg << " written " << c.written;
  }
}

TEST_F(RegisterFileTest, ReadOfTenFrom16IsTheHistoryNotTheParameters) {
  drive_.history().Raise(error_bit::kOverCurrent);
  const auto& records = drive_.history().records();
  // A ten-register read from 16 returns all ten history records.
  EXPECT_EQ(file_.Read(16, 10), Values(records.begin(), records.end()));
  // Registers 18 and 19 read singly are parameters, whatever records 2 and 3 hold.
  EXPECT_NE(records[2], 10000);
  EXPECT_EQ(ReadOne(18), 10000);
  EXPECT_EQ(ReadOne(19), 4000);
  // Register 16 read singly is history record 0.
  EXPECT_EQ(ReadOne(16), records[0]);
}

TEST_F(RegisterFileTest, MoveAndTraceSettingsDoNotOverwriteTheHistory) {
  const auto before = drive_.history().records();
  for (std::uint16_t r = 17; r <= 27; ++r) {
    if (r == reg::kTrace) continue;  // arms a capture, tested on its own
    file_.Write(r, 77);
  }
  const auto after = drive_.history().records();
  EXPECT_EQ(after, before);
  EXPECT_EQ(ReadOne(18), 77);  // 18 and 19 are parameters and do change
  EXPECT_EQ(ReadOne(19), 77);
}

TEST_F(RegisterFileTest, WritingSixteenErasesTheCurrentRecordOrAll) {
  drive_.history().Raise(error_bit::kFollowing);
  const auto before = drive_.history().records();
  ASSERT_NE(before[0], 0);

  // Value 0 clears only record 0 and leaves records 1 to 9 as they were.
  file_.Write(16, 0);
  Values history = file_.Read(16, 10);
  EXPECT_EQ(history[0], 0);
  EXPECT_EQ(Values(history.begin() + 1, history.end()), Values(before.begin() + 1, before.end()));

  // Value 1 clears all ten records.
  file_.Write(16, 1);
  EXPECT_EQ(file_.Read(16, 10), Values(10, 0));
}

TEST_F(RegisterFileTest, UnknownAndWriteOnlyRegistersReadZero) {
  struct Case {
    std::uint16_t start;
    std::uint16_t count;
  };
  // Includes a block at the very top of the address space, 65535.
  for (const Case& c : {Case{3, 1}, Case{10, 2}, Case{21, 5}, Case{29, 4}, Case{100, 1}, Case{500, 8}, Case{65535, 1}}) {
    EXPECT_EQ(file_.Read(c.start, c.count), Values(c.count, 0)) << "read " << c.count << " from " << c.start;
  }
}

TEST_F(RegisterFileTest, WritesToUnknownRegistersChangeNothing) {
  // Registers 0 to 29 are a snapshot of every register in the low range.
  const Values before = file_.Read(0, 30);
  file_.Write(3, 5);
  file_.Write(100, 5);
  EXPECT_EQ(file_.Read(0, 30), before);
}

TEST_F(RegisterFileTest, StoreCommandAsksForTheParametersToBeSaved) {
  // Only value 1 asks for a save; 0 has no effect.
  EXPECT_EQ(file_.Write(12, 1), WriteEffect::kStoreParameters);
  EXPECT_EQ(file_.Write(12, 0), WriteEffect::kNone);
}

TEST_F(RegisterFileTest, TraceBecomesReadyAfterTwoHundredPeriods) {
  for (std::uint16_t code : {1, 3, 30}) {
    SCOPED_TRACE(code);
    // Register 26 sets the period code; writing register 20 arms the capture and clears status
    // register 28.
    file_.Write(26, code);
    file_.Write(20, 200);
    EXPECT_EQ(ReadOne(28), 0);
    // One tick short of 200·code, the status must still read 0.
    drive_.AdvanceTo(drive_.ticks() + 200u * code - 1);
    EXPECT_EQ(ReadOne(28), 0);
    drive_.AdvanceTo(drive_.ticks() + 1);
    EXPECT_EQ(ReadOne(28), 1);
    // Once the capture is ready, the 600-register read returns the full buffer.
    EXPECT_EQ(file_.Read(20, 600).size(), 600u);
  }
}

TEST_F(RegisterFileTest, RearmingClearsTheTraceStatus) {
  file_.Write(20, 200);
  RunCapture(10);
  ASSERT_EQ(ReadOne(28), 1);
  file_.Write(20, 200);
  EXPECT_EQ(ReadOne(28), 0);
}

TEST_F(RegisterFileTest, TraceReadBeforeAnyCaptureIsZeros) {
  // Register 102 lies within the 600 registers from 20; the block must not leak watch values.
  drive_.AdvanceTo(10'000);
  EXPECT_EQ(file_.Read(20, 600), Values(600, 0));
}

TEST(RegisterFileCaptureTest, MaskSelectsBlocksInAscendingBufferPosition) {
  // Two identical drives doing the same move, one tracing p_err, v_bak and i_bak (145), the other
  // only v_bak (bit 4): the second block of the first must be the other's only block.
  auto run = [](std::uint16_t mask) {
    Drive drive;
    RegisterFile file(drive);
    // 145 is bits 0, 4 and 7, so the bit 4 block comes second.
    file.Write(17, mask);
    file.Write(26, 2);
    file.Write(20, 200);
    // Register 9 set to 2 starts the forward move.
    file.Write(9, 2);
    // A period code of 2 means the capture ends after 200·2 = 400 ticks.
    drive.AdvanceTo(drive.ticks() + 400);
    EXPECT_EQ(file.Read(28, 1).at(0), 1);
    return file.Read(20, 600);
  };
  const Values all = run(145);
  const Values velocity_only = run(1u << 4);
  EXPECT_EQ(Values(all.begin() + 200, all.begin() + 400), Values(velocity_only.begin(), velocity_only.begin() + 200));
  // With one bit set, only the first 200-sample block is filled; the other 400 samples read zero.
  EXPECT_EQ(Values(velocity_only.begin() + 200, velocity_only.end()), Values(400, 0));
  // The drive is moving forward: the velocity block is not empty.
  EXPECT_NE(Values(all.begin() + 200, all.begin() + 400), Values(200, 0));
}

TEST(RegisterFileCaptureTest, CaptureNeverCompletesFault) {
  DriveOptions options;
  options.capture_never_completes = true;
  Drive drive(options);
  RegisterFile file(drive);
  file.Write(20, 200);
  // 6000 ticks is three times what the capture would need with a period code of 10, yet the status
  // stays 0 under this option.
  drive.AdvanceTo(200 * 10 * 3);
  EXPECT_EQ(file.Read(28, 1).at(0), 0);
}

TEST_F(RegisterFileTest, StepResponseSettlesAtTheAmplitude) {
  file_.Write(4, 123);
  // Register 4 holds the step amplitude; writing register 2 runs the step.
  file_.Write(2, 1);
  const Values response = file_.Read(5, 200);
  ASSERT_EQ(response.size(), 200u);
  // Samples are signed, so they are cast back to int16 before comparing.
  EXPECT_NEAR(static_cast<std::int16_t>(response.back()), 123, 2);
  EXPECT_LT(static_cast<std::int16_t>(response.front()), 123);
}

TEST_F(RegisterFileTest, WatchValuesFollowTheDrive) {
  const std::int32_t uptime = ReadWatch(204);
  const std::int32_t position = ReadWatch(102);
  file_.Write(9, 2);
  drive_.AdvanceTo(drive_.ticks() + 500);  // a quarter second into the forward move
  EXPECT_GT(ReadWatch(204), uptime);
  EXPECT_GT(ReadWatch(102), position);
  EXPECT_GT(ReadWatch(153), 0);  // moving forward
}

TEST_F(RegisterFileTest, StoppedMoveComesToRest) {
  EXPECT_TRUE(drive_.Quiescent());
  file_.Write(9, 2);
  drive_.AdvanceTo(drive_.ticks() + 1000);
  EXPECT_FALSE(drive_.Quiescent());
  // Register 9 set to 0 ends the move.
  file_.Write(9, 0);
  drive_.AdvanceTo(drive_.ticks() + 20'000);
  EXPECT_TRUE(drive_.Quiescent());
  const std::int32_t rest = ReadWatch(102);
  drive_.AdvanceTo(drive_.ticks() + 20'000);
  // At rest, the position stays the same over another 20 000 ticks.
  EXPECT_EQ(ReadWatch(102), rest);
}

}  // namespace
}  // namespace kelvara::emulator
