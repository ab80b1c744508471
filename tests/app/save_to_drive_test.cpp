// Save to drive on the fake port: it waits its turn for the link and never mixes its request
// into another sequence's exchange.
#include "app/save_to_drive.h"

#include <QTest>

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include "support/drive_link_test_peer.h"
#include "support/fake_app.h"

namespace kelvara {
namespace {

class SaveToDriveTest : public ::testing::Test, protected test::FakeApp {
 protected:
  SaveToDriveTest() {
    port.SetOpen(true);
    DriveLinkTestPeer::SetBaudK(link, 38);
    port.onRequest = [this](const QByteArray& r) { port.Deliver(r); };  // echo at once
  }
};

TEST_F(SaveToDriveTest, WaitsWhileAnotherSequenceHoldsTheLink) {
  bool release = false;
  auto holder = test::HoldLink(link, release);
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
  const qint64 start = clock.NowNs();
  QCoro::waitFor(SaveToDrive(ctx));
  // 8 byte waits, TurnaroundWait 7 and 120 ms, one good poll's PollWait, TurnaroundWait again,
  // each just over its length.
  const qint64 elapsed = clock.NowNs() - start;
  EXPECT_GT(elapsed, (8 + 7 + 120 + 1 + 7) * kNsPerMs);
  EXPECT_LT(elapsed, (8 + 7 + 120 + 1 + 7) * kNsPerMs + 1000);
  EXPECT_EQ(port.polls, 1);
}

TEST_F(SaveToDriveTest, DoesNotTouchTheLampOrCommIdle) {
  ctx.arbiter.SetCommIdle(false);
  QCoro::waitFor(SaveToDrive(ctx));
  EXPECT_EQ(state.CommIdle, kFalse);
  EXPECT_TRUE(lamp.current().isEmpty());
}

}  // namespace
}  // namespace kelvara
