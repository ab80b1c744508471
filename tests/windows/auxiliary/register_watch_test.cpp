// The register watch on a fake drive: five pairs per tick shown as signed 32-bit numbers, one
// message per failed tick, no overlapping ticks and no exchange inside another window's.
#include "windows/auxiliary/register_watch_window.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "drive/registers.h"
#include "support/drive_link_test_peer.h"
#include "support/event_wait.h"
#include "support/fake_app.h"
#include "support/fake_drive.h"
#include "windows/auxiliary/watch_value.h"

namespace kelvara {
namespace {

using Request = test::FakeDrive::Request;

// Each case packs the first register as the upper 16 bits and the second as the lower, then reads
// the 32 bits as two's complement: 0x0001,0x0002 gives 65536 + 2 = 65538, and 0xFFFF,0xFFFE gives
// 0xFFFFFFFE, which is -2. The lowest value is written as -2147483647 - 1 because the literal
// 2147483648 does not fit an int.
TEST(WatchValue, FirstRegisterIsTheHighWordSigned) {
  struct Case {
    std::vector<int> registers;
    std::int32_t value;
  };
  const Case cases[] = {
      {{0x0001, 0x0002}, 65538},
      {{0x0000, 0xFFFF}, 65535},
      {{0xFFFF, 0xFFFE}, -2},
      {{0x8000, 0x0000}, -2147483647 - 1},
      {{0x7FFF, 0xFFFF}, 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(WatchValue(test::ReadReply(c.registers)), c.value);
  // Three bytes hold no register data, so WatchValue must give 0 instead of reading past the end.
  EXPECT_EQ(WatchValue(QByteArray("\x01\x03\x00", 3)), 0) << "a short frame never reads past its end";
}

class RegisterWatchTest : public ::testing::Test, protected test::FakeApp {
 protected:
  RegisterWatchTest() {
    // The link speed is set through the test peer before the window is built, so the window's
    // polls run at that setting.
    DriveLinkTestPeer::SetBaudK(link, 38);
    window = std::make_unique<RegisterWatchWindow>(ctx);
    window->show();
  }
  // Boxes are found by object name, with the index in parentheses; a renamed widget makes Box
  // return null and the test crash instead of passing.
  QLineEdit* Box(int i) const { return window->findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(i)); }
  QPushButton* Button() const { return window->findChild<QPushButton*>("Command1"); }
  QStringList Texts() const {
    QStringList out;
    for (int i = 0; i < 5; ++i) out << Box(i)->text();
    return out;
  }
  // One tick, as the timer gives it; waits until the poll has ended.
  void Tick() {
    // Emitting timeout through invokeMethod runs the window's tick as the timer would, without
    // waiting out the 1200 ms interval or starting the timer.
    QMetaObject::invokeMethod(window->timer(), "timeout");
    // polling() stays true until the tick has read its last pair or given up.
    ASSERT_TRUE(test::WaitFor([&] { return !window->polling(); }));
  }

  test::FakeDrive drive{port};
  std::unique_ptr<RegisterWatchWindow> window;
};

TEST_F(RegisterWatchTest, StartsIdleWithTheRegisterNames) {
  EXPECT_EQ(window->windowTitle(), "110");
  EXPECT_EQ(Texts(), (QStringList{"ox66", "0x99", "0xaa", "0xbb", "0xcc"}));
  EXPECT_EQ(Button()->text(), "Ok?");
  EXPECT_FALSE(window->timer()->isActive());
  EXPECT_EQ(window->timer()->interval(), 1200);
}

TEST_F(RegisterWatchTest, TheButtonStartsAndStopsThePolling) {
  QTest::mouseClick(Button(), Qt::LeftButton);
  EXPECT_EQ(Button()->text(), "Abort?");
  EXPECT_TRUE(window->timer()->isActive());
  QTest::mouseClick(Button(), Qt::LeftButton);
  EXPECT_EQ(Button()->text(), "Ok?");
  EXPECT_FALSE(window->timer()->isActive());
}

TEST_F(RegisterWatchTest, ATickReadsTheFivePairsAndShowsEachAsOneNumber) {
  // The first register of each pair is the high word: 102/103 is 0x000186A0 = 65536 + 34464 =
  // 100000, and 153/154 is 0xFFFFFF38 = -200.
  drive.registers = {{102, 0x0001}, {103, 0x86A0}, {153, 0xFFFF}, {154, 0xFF38},
                     {170, 0x0000}, {171, 0x0000}, {187, 0x0000}, {188, 0x0064},
                     {204, 0x7FFF}, {205, 0xFFFF}};
  Tick();
  // One code 3 request per pair, each naming the pair's first register with a count of 2, sent in
  // the order of the pairs.
  EXPECT_EQ(drive.requests, (std::vector<Request>{{3, 102, 2}, {3, 153, 2}, {3, 170, 2}, {3, 187, 2}, {3, 204, 2}}));
  EXPECT_EQ(Texts(), (QStringList{"100000", "-200", "0", "100", "2147483647"}));
  EXPECT_TRUE(notes.shown.empty());
  EXPECT_TRUE(lamp.current().isEmpty()) << "not a tool window: the lamp is left alone";
  EXPECT_EQ(state.CommIdle, kFalse);
}

TEST_F(RegisterWatchTest, ADisconnectedDriveGivesOneMessagePerTick) {
  drive.silent = true;
  QTest::mouseClick(Button(), Qt::LeftButton);
  for (int tick = 1; tick <= 2; ++tick) {
    Tick();
    // A silent drive makes the first pair's read go out five times per tick, after which the tick
    // gives up without trying the other four pairs; so after tick n there are 5n requests, all to
    // register 102.
    EXPECT_EQ(drive.requests, std::vector<Request>(5u * static_cast<unsigned>(tick), Request{3, 102, 2}));
    // One note per failed tick: the count grows by exactly one each time.
    ASSERT_EQ(notes.shown.size(), static_cast<std::size_t>(tick));
    EXPECT_EQ(notes.shown.back().text, QStringLiteral("Com Error！"));
    EXPECT_EQ(notes.shown.back().title, QStringLiteral("Com Error！"));
  }
  // Failed ticks leave the boxes as they were, showing the register names.
  EXPECT_EQ(Texts(), (QStringList{"ox66", "0x99", "0xaa", "0xbb", "0xcc"}));
  EXPECT_TRUE(window->timer()->isActive()) << "the polling goes on";
}

TEST_F(RegisterWatchTest, AFlakyReplyIsRetriedUpToFiveTimes) {
  drive.registers = {{170, 0x0001}, {171, 0x0000}};
  int dropped = 0;
  // The hook runs before each reply. For register 170 it drops the first four requests (dropped
  // goes 0 to 3) and lets the fifth through; for any other register the && stops before dropped++,
  // so the counter moves only on 170.
  drive.onRequest = [&](const Request& r) { drive.silent = r.reg == 170 && dropped++ < 4; };
  Tick();
  // Registers 102 and 153 are read once, 170 five times, 187 and 204 once: 1 + 1 + 5 + 1 + 1 = 9.
  EXPECT_EQ(drive.requests.size(), 9u);
  EXPECT_EQ(Box(2)->text(), "65536");
  EXPECT_TRUE(notes.shown.empty());
}

TEST_F(RegisterWatchTest, TicksNeverOverlap) {
  // With a 1 ms interval the timer fires many times during one poll; a tick started during another
  // would interleave its reads with the other's.
  window->timer()->setInterval(1);  // ticks arrive while a poll is still running
  QTest::mouseClick(Button(), Qt::LeftButton);
  // 25 requests are at least five ticks' worth.
  ASSERT_TRUE(test::WaitFor([&] { return drive.requests.size() >= 25u; }));
  QTest::mouseClick(Button(), Qt::LeftButton);
  ASSERT_TRUE(test::WaitFor([&] { return !window->polling(); }));
  // A whole number of ticks, and each request i going to pair i mod 5, shows every tick ran from
  // the first pair to the last with no other tick starting in between.
  ASSERT_EQ(drive.requests.size() % 5, 0u);
  for (std::size_t i = 0; i < drive.requests.size(); ++i) {
    EXPECT_EQ(drive.requests[i].reg, reg::kWatchPairs[i % 5]) << i;
  }
}

TEST_F(RegisterWatchTest, WaitsWhileAnotherWindowHoldsTheLink) {
  bool release = false;
  // HoldLink keeps the link claimed by another user until release turns true.
  auto holder = test::HoldLink(link, release);
  QMetaObject::invokeMethod(window->timer(), "timeout");
  // Fifty rounds of the event loop give the tick every chance to send; nothing may go out while
  // the link is held.
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(drive.requests.empty());
  release = true;
  ASSERT_TRUE(test::WaitFor([&] { return !window->polling(); }));
  EXPECT_EQ(drive.requests.size(), 5u);
  // The tick frees the link once it has finished.
  EXPECT_FALSE(link.busy());
}

TEST_F(RegisterWatchTest, ClosingDuringATickEndsItQuietly) {
  drive.onRequest = [&](const Request& r) {
    // The reset is posted on a zero-delay timer, so the window is destroyed from the event loop
    // between exchanges, not inside the drive's request hook.
    if (r.reg == 153) QTimer::singleShot(0, [&] { window.reset(); });
  };
  QMetaObject::invokeMethod(window->timer(), "timeout");
  ASSERT_TRUE(test::WaitFor([&] { return !window && !link.busy(); }));
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
  // Only 102 and 153 were read: the tick stops when the window is destroyed, shows no note and
  // frees the link.
  EXPECT_EQ(drive.requests.size(), 2u);
  EXPECT_TRUE(notes.shown.empty());
}

}  // namespace
}  // namespace kelvara
