// Low latency on USB adapters: what is tried, and when the user is told.
#include "link/adapter_latency.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(LatencyTimerPath, OnlyPlainTtyNamesHaveOne) {
  EXPECT_EQ(LatencyTimerPath("/dev/ttyUSB0", "/sys"), "/sys/class/tty/ttyUSB0/device/latency_timer");
  EXPECT_EQ(LatencyTimerPath("/dev/ttyACM12", "/s"), "/s/class/tty/ttyACM12/device/latency_timer");
  EXPECT_EQ(LatencyTimerPath("/dev/pts/3", "/sys"), "");
  EXPECT_EQ(LatencyTimerPath("/dev/../etc/passwd", "/sys"), "");
  EXPECT_EQ(LatencyTimerPath("", "/sys"), "");
}

// An adapter's latency timer as a file in a stand-in for sysfs; whether it can be written is
// up to the test (root can write any file).
struct TimerCase {
  const char* name;
  const char* before;  // the attribute's content; nullptr: the adapter has none
  bool writable;
  std::optional<int> after;
  bool notice;
};

void PrintTo(const TimerCase& c, std::ostream* os) { *os << c.name; }

class LatencyTimer : public ::testing::TestWithParam<TimerCase> {};

TEST_P(LatencyTimer, IsLoweredWhereAllowedAndOtherwiseExplainedOnce) {
  const auto& c = GetParam();
  QTemporaryDir sys;
  const QString dir = sys.path() + "/class/tty/ttyUSB0/device";
  QDir().mkpath(dir);
  if (c.before) {
    QFile f(dir + "/latency_timer");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.before);
  }
  LatencyTimerAccess access = LatencyTimerAccess::Files();
  if (!c.writable) access.write = [](const QString&, int) { return false; };
  const AdapterLatency a = LowerAdapterLatency(-1, "/dev/ttyUSB0", sys.path(), access);
  EXPECT_FALSE(a.lowLatencyMode) << "no handle, no ioctl";
  EXPECT_EQ(a.timerMs, c.after);
  EXPECT_EQ(!a.notice.isEmpty(), c.notice);
  if (c.notice) {
    EXPECT_TRUE(a.notice.contains(QStringLiteral("every %1 ms").arg(*c.after)));
    EXPECT_TRUE(a.notice.contains("echo 1 | sudo tee " + dir + "/latency_timer"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, LatencyTimer,
    ::testing::Values(TimerCase{"FtdiLowered", "16\n", true, 1, false},
                      TimerCase{"FtdiLockedAt16", "16\n", false, 16, true},
                      TimerCase{"FtdiAlreadyFast", "1\n", false, 1, false},
                      TimerCase{"NoLatencyTimer", nullptr, true, std::nullopt, false},
                      TimerCase{"Unreadable", "fast", true, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A pseudo-terminal (the emulator) has no serial driver settings: nothing to do, no notice.
TEST(LowerAdapterLatency, APseudoTerminalNeedsNothing) {
  const AdapterLatency a = LowerAdapterLatency(-1, "/dev/pts/4");
  EXPECT_FALSE(a.lowLatencyMode);
  EXPECT_FALSE(a.timerMs.has_value());
  EXPECT_TRUE(a.notice.isEmpty());
}

}  // namespace
}  // namespace kelvara
