// Save to drive on the fake port: it waits its turn for the link and never mixes its request
// into another sequence's exchange.
#include "app/save_to_drive.h"

#include <QTest>

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/link_lamp.h"
#include "app/window_host.h"
#include "link/drive_link.h"
#include "support/fake_port.h"
#include "support/manual_clock.h"
#include "support/recording_notifier.h"

namespace kelvara {
namespace {

class NoWindows : public WindowHost {
 public:
  QWidget* ShowChild(WindowKind) override { return nullptr; }
  QWidget* FindChild(WindowKind) const override { return nullptr; }
};

class SaveToDriveTest : public ::testing::Test {
 protected:
  SaveToDriveTest() : link(port, clock, notes), ctx{state, link, notes, port, lamp, windows} {
    port.SetOpen(true);
    link.SetBaudK(38);
    port.onRequest = [this](const QByteArray& r) { port.Deliver(r); };  // echo at once
  }
  test::ManualClock clock;
  test::FakePort port{&clock};
  test::RecordingNotifier notes;
  DriveLink link;
  SharedState state;
  LinkLamp lamp;
  NoWindows windows;
  AppContext ctx;
};

QCoro::Task<> HoldLink(DriveLink& link, bool& release) {
  LinkLease lease = co_await link.Acquire();
  while (!release) co_await link.WaitMs(5);
}

TEST_F(SaveToDriveTest, WaitsWhileAnotherSequenceHoldsTheLink) {
  bool release = false;
  auto holder = HoldLink(link, release);
  auto save = SaveToDrive(ctx);
  QTest::qWait(20);
  EXPECT_TRUE(port.requests.empty()) << "nothing goes out while the link is held";
  EXPECT_TRUE(notes.shown.empty());
  release = true;
  QCoro::waitFor(std::move(save));
  ASSERT_EQ(port.requests.size(), 1u);
  EXPECT_EQ(notes.texts(), QStringList{"Download successfully!"});
  EXPECT_FALSE(link.busy());
}

TEST_F(SaveToDriveTest, WaitsTheStoreTimeBeforeLookingForTheReply) {
  const quint32 start = clock.Now();
  QCoro::waitFor(SaveToDrive(ctx));
  // 8 byte waits, TurnaroundWait 7 and 120 ms, one good poll's PollWait, TurnaroundWait again.
  EXPECT_EQ(clock.Now() - start, 8u * 2 + 8 + 121 + 2 + 8);
  EXPECT_EQ(port.polls, 1);
}

TEST_F(SaveToDriveTest, DoesNotTouchTheLampOrCommIdle) {
  state.CommIdle = kFalse;
  QCoro::waitFor(SaveToDrive(ctx));
  EXPECT_EQ(state.CommIdle, kFalse);
  EXPECT_TRUE(lamp.current().isEmpty());
}

}  // namespace
}  // namespace kelvara
