// The test move's start sequence on a fake drive and the manual clock, without the window:
// what it sends and in which order, where an unsuitable entry, a stop, a silent drive, a gone
// window or a capture that never completes ends it, and what it asks of the window.
#include "windows/position/test_move_sequence.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/shared_state.h"
#include "link/notifier.h"
#include "support/drive_link_test_peer.h"
#include "support/event_wait.h"
#include "support/fake_app.h"
#include "support/fake_drive.h"

namespace kelvara {
namespace {

using Request = test::FakeDrive::Request;
using Requests = std::vector<std::string>;

// "W22 3333": a write of 3333 to register 22; "R28 1": a read of one register from 28.
std::string Show(const Request& r) {
  return (r.code == 6 ? "W" : r.code == 3 ? "R" : "?" + std::to_string(r.code) + ":") +
         std::to_string(r.reg) + " " + std::to_string(r.value);
}

// The texts the window opens with, with 4000 encoder lines.
constexpr TestMoveEntries kOpening{1000, 100, 40000, 50, 32767, 10};
// What the opening texts send up to the start command.
const Requests kOpeningProfile = {"W22 3333", "W21 10",  "W23 0",  "W24 40000", "W27 100",
                                  "W25 32767", "W26 10", "W17 145", "W20 200",   "W9 2"};

Requests Concat(Requests a, const Requests& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The window's side: its parameter boxes as typed, and a record of what it was asked.
class FakeHost : public TestMoveHost {
 public:
  std::array<double, 8> params{1, 0, 0, 0, 1, 1, 0, 4000};
  bool stopPressed = false;  // the buttons read "Start?" again
  bool gone = false;         // the window has closed: nothing may reach it any more

  std::map<std::size_t, float> shownParams;
  std::vector<std::pair<MoveEntry, QString>> fallbacks;
  int stopChecks = 0;
  std::optional<quint32> startedAt;
  std::vector<std::vector<float>> traces;
  int running = 0;
  int ended = 0;

  double ParamEntry(std::size_t row) const override {
    Touch();
    return params[row];
  }
  void ShowParam(std::size_t row, float value) override {
    Touch();
    shownParams[row] = value;
  }
  void ShowFallback(MoveEntry entry, const QString& fallback) override {
    Touch();
    fallbacks.emplace_back(entry, fallback);
  }
  QCoro::Task<bool> StopCheck() override {
    Touch();
    ++stopChecks;
    co_return stopPressed;
  }
  void MoveStarted(quint32 clockMs) override {
    Touch();
    startedAt = clockMs;
  }
  void TraceDelivered(const std::vector<float>& values) override {
    Touch();
    traces.push_back(values);
  }
  void Running() override {
    Touch();
    ++running;
  }
  void Ended() override {
    Touch();
    ++ended;
  }

 private:
  void Touch() const {
    if (gone) ADD_FAILURE() << "the sequence reached a window that has gone";
  }
};

class TestMoveSequenceTest : public ::testing::Test, protected test::FakeApp {
 protected:
  TestMoveSequenceTest() {
    DriveLinkTestPeer::SetBaudK(link, 38);
    state.SetStartupValues();  // 4000 encoder lines
    for (std::size_t i = 0; i < host.params.size(); ++i)
      state.ParamShadow[i] = static_cast<float>(host.params[i]);
    ctx.arbiter.SetCommIdle(false);  // as the window leaves it before the sequence
    // A trace to read back: words 1..599 of the buffer (word 0 is the arming write).
    for (int i = 1; i < 600; ++i) drive.registers[20 + i] = (i * 37) % 2000 - 1000;
    drive.registers[28] = 1;  // each capture complete at its first poll
    drive.onRequest = [this](const Request& r) {
      at.push_back(clock.Now());
      if (hook) hook(r);
    };
  }

  // Runs the sequence to its end.
  void Run(TestMoveEntries entries = kOpening) {
    const TestMoveStart start{steps, host};
    QCoro::Task<> task = RunTestMoveStart(start, entries);
    ASSERT_TRUE(test::WaitFor([&] { return task.isReady(); }, 20000)) << "the sequence hangs";
  }
  Requests Seen() const {
    Requests out;
    for (const Request& r : drive.requests) out.push_back(Show(r));
    return out;
  }
  // Presses "Stop?" when the drive sees `request`, while that exchange is on the line.
  void StopAt(const std::string& request) {
    hook = [this, request](const Request& r) {
      if (Show(r) == request) host.stopPressed = true;
    };
  }
  QCoro::Task<> React(QString message) {
    reactions << message;
    co_return;
  }

  test::FakeDrive drive{port};
  std::vector<quint32> at;  // clock time of each request
  std::function<void(const Request&)> hook;
  std::unique_ptr<QObject> window = std::make_unique<QObject>();
  ToolScope steps{window.get(), ctx, [this](QString m) { return React(std::move(m)); }};
  QStringList reactions;  // the window's link-lost reaction
  FakeHost host;
};

// --- A good start -------------------------------------------------------------------------

struct GoodStart {
  const char* name;
  TestMoveEntries entries;
  std::map<std::size_t, double> typed;  // parameter boxes changed without Enter, by row
  Requests requests;
  std::map<std::size_t, float> shown;   // parameter boxes that show a clamped value
  float encoderLines;
};

void PrintTo(const GoodStart& c, std::ostream* os) { *os << c.name; }

class GoodStartTest : public TestMoveSequenceTest, public ::testing::WithParamInterface<GoodStart> {};

TEST_P(GoodStartTest, SendsTheDriveSequenceThenHandsOverTheTrace) {
  const GoodStart& c = GetParam();
  for (const auto& [row, value] : c.typed) host.params[row] = value;
  Run(c.entries);

  EXPECT_EQ(Seen(), c.requests);
  EXPECT_EQ(host.shownParams, c.shown);
  EXPECT_EQ(state.trace.EncoderLines, c.encoderLines);
  for (const auto& [row, value] : c.typed) {
    EXPECT_EQ(state.ParamShadow[row], c.shown.count(row) ? c.shown.at(row) : value) << "row " << row;
  }
  EXPECT_EQ(state.trace.TraceTime, static_cast<float>(c.entries.traceTime));
  EXPECT_EQ(state.trace.TraceMask, 145.0f);

  // The words of the buffer as they stood when read, signed: the move registers written
  // above overlap it (word 4 is the low length word, 40000 reads -25536).
  ASSERT_EQ(host.traces.size(), 1u);
  ASSERT_EQ(host.traces[0].size(), 600u);
  EXPECT_EQ(host.traces[0][0], 200.0f);
  for (int i = 1; i < 600; ++i) {
    const auto word = static_cast<std::int16_t>(drive.registers[20 + i]);
    ASSERT_EQ(host.traces[0][static_cast<std::size_t>(i)], static_cast<float>(word)) << "word " << i;
  }
  EXPECT_TRUE(IsTrue(state.CommIdle));
  EXPECT_EQ(host.running, 1);
  EXPECT_EQ(host.ended, 1);
  EXPECT_TRUE(notes.shown.empty());
  EXPECT_TRUE(reactions.isEmpty());

  // The start time is taken when the start command is answered, before the first poll.
  const auto startCommand = std::find(drive.requests.begin(), drive.requests.end(), Request{6, 9, 2});
  ASSERT_NE(startCommand, drive.requests.end());
  const std::size_t i = static_cast<std::size_t>(startCommand - drive.requests.begin());
  ASSERT_TRUE(host.startedAt.has_value());
  EXPECT_GE(*host.startedAt, at[i]);
  EXPECT_LE(*host.startedAt, at[i + 1]);
}

INSTANTIATE_TEST_SUITE_P(
    TestMoveSequence, GoodStartTest,
    ::testing::Values(
        GoodStart{"OpeningTexts", kOpening, {},
                  Concat(kOpeningProfile, {"R28 1", "R20 600"}), {}, 4000},
        // The high word is the quotient, the low word the rest.
        GoodStart{"LengthAboveOneWord", {1000, 100, 70000, 50, 32767, 10}, {},
                  {"W22 3333", "W21 10", "W23 1", "W24 4464", "W27 100", "W25 32767", "W26 10",
                   "W17 145", "W20 200", "W9 2", "R28 1", "R20 600"}, {}, 4000},
        GoodStart{"LengthOfExactlyOneWord", {1000, 100, 65536, 50, 3, 2}, {},
                  {"W22 3333", "W21 10", "W23 1", "W24 0", "W27 100", "W25 3", "W26 2",
                   "W17 145", "W20 200", "W9 2", "R28 1", "R20 600"}, {}, 4000},
        // Changed boxes go first, in box order, clamped; the new encoder lines already count
        // for the move profile (1000 r/min x 2000 / 1200 = 1666.7, 100 x 2000 / 40000 = 5).
        GoodStart{"ChangedParametersFirst", kOpening, {{0, 50}, {4, 300}, {7, 2000}},
                  {"W6 50", "W14 255", "W19 2000", "W22 1667", "W21 5", "W23 0", "W24 40000",
                   "W27 100", "W25 32767", "W26 10", "W17 145", "W20 200", "W9 2", "R28 1",
                   "R20 600"},
                  {{4, 255.0f}}, 2000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestMoveSequenceTest, PollsTheCaptureAtTheLengthOfOneTraceUntilItIsComplete) {
  drive.registers[28] = 0;
  int polls = 0;
  hook = [&](const Request& r) {
    if (r == Request{3, 28, 1} && ++polls == 4) drive.registers[28] = 1;
  };
  TestMoveEntries entries = kOpening;
  entries.traceTime = 3;  // 300 ms a trace
  Run(entries);

  const Requests polled(4, "R28 1");
  const Requests profile = {"W22 3333", "W21 10",  "W23 0",   "W24 40000", "W27 100",
                            "W25 32767", "W26 3", "W17 145", "W20 200",   "W9 2"};
  EXPECT_EQ(Seen(), Concat(Concat(profile, polled), {"R20 600"}));
  for (std::size_t i = 11; i < 14; ++i) {
    EXPECT_GE(at[i] - at[i - 1], 300u) << "poll " << i - 10;
    EXPECT_LT(at[i] - at[i - 1], 350u) << "poll " << i - 10;
  }
  EXPECT_EQ(host.traces.size(), 1u);
  EXPECT_EQ(host.running, 1);
  EXPECT_TRUE(reactions.isEmpty());
}

// The encoder lines are read at each step that uses them: an Enter in their box while the
// speed is on the line sets the acceleration's scale.
TEST_F(TestMoveSequenceTest, EachProfileStepTakesTheEncoderLinesAsTheyAreThen) {
  hook = [this](const Request& r) {
    if (Show(r) == "W22 3333") state.trace.EncoderLines = 8000;  // an Enter meanwhile
  };
  Run();
  ASSERT_GE(drive.requests.size(), 2u);
  EXPECT_EQ(Seen()[1], "W21 20") << "100 x 8000 / 2000 / 20";
}

// --- An unsuitable entry ------------------------------------------------------------------

struct Unsuitable {
  const char* name;
  double TestMoveEntries::*entry;
  double value;
  MoveEntry which;
  const char* fallback;
  const char* message;
  Requests sentBefore;
};

void PrintTo(const Unsuitable& c, std::ostream* os) { *os << c.name; }

class UnsuitableEntryTest : public TestMoveSequenceTest,
                            public ::testing::WithParamInterface<Unsuitable> {};

TEST_P(UnsuitableEntryTest, HoldsBeforeSendingItWithTheMessageAndTheFallback) {
  const Unsuitable& c = GetParam();
  TestMoveEntries entries = kOpening;
  entries.*c.entry = c.value;
  Run(entries);

  EXPECT_EQ(Seen(), c.sentBefore) << "nothing for the refused value, nothing after it";
  ASSERT_EQ(notes.shown.size(), 1u);
  EXPECT_EQ(notes.shown[0].text, QString::fromLatin1(c.message));
  EXPECT_EQ(notes.shown[0].title, QStringLiteral("Prompt!"));
  ASSERT_EQ(host.fallbacks.size(), 1u);
  EXPECT_EQ(host.fallbacks[0].first, c.which);
  EXPECT_EQ(host.fallbacks[0].second, QString::fromLatin1(c.fallback));
  // Held: nothing undone, nothing started.
  EXPECT_FALSE(IsTrue(state.CommIdle));
  EXPECT_FALSE(host.startedAt.has_value());
  EXPECT_EQ(host.running, 0);
  EXPECT_EQ(host.ended, 1);
  EXPECT_TRUE(reactions.isEmpty());
  EXPECT_FALSE(steps.dead());
}

INSTANTIATE_TEST_SUITE_P(
    TestMoveSequence, UnsuitableEntryTest,
    ::testing::Values(
        Unsuitable{"VTopZero", &TestMoveEntries::speed, 0, MoveEntry::Speed, "1",
                   "Please insert suitable v_top!", {}},
        // 20000 x 4000 / 1200 is above 65535.
        Unsuitable{"VTopAboveAWord", &TestMoveEntries::speed, 20000, MoveEntry::Speed, "1",
                   "Please insert suitable v_top!", {}},
        // 4 x 4000 / 2000 / 20 = 0.4, not above 1.
        Unsuitable{"AccelFour", &TestMoveEntries::accel, 4, MoveEntry::Accel, "10",
                   "Please insert suitable accel!", {"W22 3333"}},
        Unsuitable{"LengthZero", &TestMoveEntries::length, 0, MoveEntry::Length, "40000",
                   "Please insert suitable length!", {"W22 3333", "W21 10"}},
        Unsuitable{"LengthAtTheLongLimit", &TestMoveEntries::length, 2147483647.0,
                   MoveEntry::Length, "40000", "Please insert suitable length!",
                   {"W22 3333", "W21 10"}},
        // 20000 ms is 40000 half milliseconds, above 32767.
        Unsuitable{"IntervalTooLong", &TestMoveEntries::interval, 20000, MoveEntry::Interval,
                   "50", "Please insert suitable interval!",
                   {"W22 3333", "W21 10", "W23 0", "W24 40000"}},
        Unsuitable{"RepeatZero", &TestMoveEntries::repeat, 0, MoveEntry::Repeat, "5",
                   "Please insert suitable repeat_time!",
                   {"W22 3333", "W21 10", "W23 0", "W24 40000", "W27 100"}},
        Unsuitable{"RepeatAboveTheLimit", &TestMoveEntries::repeat, 32768, MoveEntry::Repeat,
                   "5", "Please insert suitable repeat_time!",
                   {"W22 3333", "W21 10", "W23 0", "W24 40000", "W27 100"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A stop pressed while the sequence waits ----------------------------------------------

struct StopCase {
  const char* name;
  std::map<std::size_t, double> typed;
  int status;            // what the capture status reads
  const char* stopAt;    // the request on the line when "Stop?" is pressed
  Requests requests;     // everything sent; the stop check ends it after the last
  std::size_t traces;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTest : public TestMoveSequenceTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, EndsTheSequenceAtItsNextStopCheck) {
  const StopCase& c = GetParam();
  for (const auto& [row, value] : c.typed) host.params[row] = value;
  drive.registers[28] = c.status;
  StopAt(c.stopAt);
  Run();

  EXPECT_EQ(Seen(), c.requests);
  EXPECT_EQ(host.traces.size(), c.traces);
  EXPECT_EQ(host.running, 0) << "the capture timer never starts";
  EXPECT_FALSE(IsTrue(state.CommIdle)) << "left to the stop check";
  EXPECT_EQ(host.ended, 1);
  EXPECT_TRUE(notes.shown.empty());
  EXPECT_TRUE(reactions.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    TestMoveSequence, StopTest,
    ::testing::Values(
        StopCase{"DuringAParameterWrite", {{0, 50}, {1, 7}}, 1, "W6 50", {"W6 50"}, 0},
        StopCase{"DuringTheSpeedWrite", {}, 1, "W22 3333", {"W22 3333"}, 0},
        StopCase{"BetweenTheLengthWords", {}, 1, "W23 0", {"W22 3333", "W21 10", "W23 0"}, 0},
        StopCase{"DuringTheStartCommand", {}, 1, "W9 2", kOpeningProfile, 0},
        StopCase{"DuringAStatusPoll", {}, 0, "R28 1", Concat(kOpeningProfile, {"R28 1"}), 0},
        StopCase{"DuringTheTraceRead", {}, 1, "R20 600",
                 Concat(kOpeningProfile, {"R28 1", "R20 600"}), 1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A silent drive -----------------------------------------------------------------------

struct SilentCase {
  const char* name;
  const char* silentFrom;  // the drive stops answering at this request
  Requests answered;       // what was answered before
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class SilentDriveTest : public TestMoveSequenceTest,
                        public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentDriveTest, TwelveAttemptsThenTheLinkLostReactionOnce) {
  const SilentCase& c = GetParam();
  hook = [this, &c](const Request& r) {
    if (Show(r) == c.silentFrom) drive.silent = true;
  };
  Run();

  EXPECT_EQ(Seen(), Concat(c.answered, Requests(12, c.silentFrom)));
  EXPECT_EQ(reactions, QStringList{QStringLiteral("Please connection and restart\uFF01")});
  EXPECT_TRUE(steps.dead());
  EXPECT_EQ(host.running, 0);
  EXPECT_TRUE(host.traces.empty());
  EXPECT_EQ(host.ended, 1);
}

INSTANTIATE_TEST_SUITE_P(
    TestMoveSequence, SilentDriveTest,
    ::testing::Values(SilentCase{"FromTheFirstRequest", "W22 3333", {}},
                      SilentCase{"AtTheStartCommand", "W9 2",
                                 Requests(kOpeningProfile.begin(), kOpeningProfile.end() - 1)},
                      // Twelve failed status polls in one capture.
                      SilentCase{"AtTheStatusPolls", "R28 1", kOpeningProfile},
                      SilentCase{"AtTheTraceRead", "R20 600", Concat(kOpeningProfile, {"R28 1"})}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A capture that never completes -------------------------------------------------------

TEST_F(TestMoveSequenceTest, ACaptureThatNeverCompletesEndsAfterSeventeenPolls) {
  drive.registers[28] = 0;
  TestMoveEntries entries = kOpening;
  entries.traceTime = 2;  // 200 ms a trace
  Run(entries);

  ASSERT_EQ(drive.requests.size(), 10u + 17u);
  EXPECT_EQ(Seen().back(), "R28 1") << "no trace read";
  // Each not-complete reply is followed by a wait of one trace, the last one too.
  for (std::size_t i = 11; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 200u) << "poll " << i - 9;
  EXPECT_GE(clock.Now() - at[10], 17u * 200u);
  EXPECT_EQ(reactions, QStringList{QStringLiteral("Receive figure data failed!")});
  EXPECT_TRUE(steps.dead());
  EXPECT_TRUE(host.traces.empty());
  EXPECT_EQ(host.running, 0);
  EXPECT_EQ(host.ended, 1);
}

// --- A window that closes meanwhile -------------------------------------------------------

class GoneWindowTest : public TestMoveSequenceTest,
                       public ::testing::WithParamInterface<const char*> {};

TEST_P(GoneWindowTest, EndsTheSequenceWithoutReachingTheWindow) {
  const std::string closeAt = GetParam();
  drive.registers[28] = 0;
  hook = [this, closeAt](const Request& r) {
    if (Show(r) != closeAt) return;
    window.reset();
    host.gone = true;
  };
  Run();

  ASSERT_FALSE(drive.requests.empty());
  EXPECT_EQ(Seen().back(), closeAt) << "nothing sent after the window closed";
  EXPECT_EQ(host.ended, 0);
  EXPECT_TRUE(reactions.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(TestMoveSequence, GoneWindowTest,
                         ::testing::Values("W21 10", "W9 2", "R28 1"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace kelvara
