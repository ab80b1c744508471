// The tool behind a slow USB serial adapter: the emulator holds reply bytes for 16 ms (an FTDI
// chip's default latency timer) and paces them at the 11-bit frame the tool sets. Every
// window's sequences succeed without a link-lost message. On an idle machine the link retries
// once per sequence at most while it learns the adapter's latency; a busy machine may add a
// legal retry, so the tests only hold the retries well below what an unlearned link makes
// (every exchange failing its first attempt: at least one retry per good exchange).
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "e2e/emulator_process.h"
#include "e2e/tool_on_emulator.h"
#include "link/drive_link.h"
#include "support/event_wait.h"

namespace kelvara {
namespace {

using Request = test::EmulatorProcess::Request;

class RealLineE2E : public test::ToolOnEmulatorTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Connect({"--adapter-latency-ms", "16"})); }

  const LinkHealth& Health() const { return tool->window->context().link.health(); }
  int Count(const Request& r) const {
    const auto all = emulator->Requests();
    return static_cast<int>(std::count(all.begin(), all.end(), r));
  }
  bool WaitForCount(const Request& r, int n, int timeoutMs = 20000) {
    return test::WaitFor([&] { return Count(r) >= n && CommIdle(); }, timeoutMs);
  }
  // What a person reads when it goes wrong: the messages and the link's own counts.
  std::string Why() const {
    const LinkHealth& h = Health();
    return Messages().join('|').toStdString() + " good " + std::to_string(h.good) + " late " +
           std::to_string(h.late) + " time-outs " + std::to_string(h.timeouts) + " rejected " +
           std::to_string(h.rejected) + " latency " + std::to_string(h.learnedLatencyMs) +
           (tool->window->context().port.IsOpen() ? "" : " port closed");
  }
  void ExpectLearned() {
    const LinkHealth& h = Health();
    EXPECT_LT(h.retries(), h.good) << Why();
    RecordProperty("retries", static_cast<int>(h.retries()));
    RecordProperty("good", static_cast<int>(h.good));
  }
  void ExpectNoLinkLoss() {
    for (const QString& m : Messages()) {
      EXPECT_NE(m, QStringLiteral("Please connection and restart\uFF01")) << Why();
      EXPECT_NE(m, QStringLiteral("Com Error\uFF01")) << Why();
    }
  }
};

TEST_F(RealLineE2E, SaveToDrive) {
  tool->window->action("SaveToEEprogram")->trigger();
  ASSERT_TRUE(tool->WaitForMessages(1)) << Why();
  EXPECT_EQ(Messages(), QStringList{"Download successfully!"});
  ExpectLearned();
}

TEST_F(RealLineE2E, PositionOpeningAndCaptures) {
  tool->window->action("P_test")->trigger();
  QWidget* window = tool->window->FindChild(WindowKind::PositionTuning);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForCount({6, 9, 0}, 1)) << Why();
  // The boxes show the drive's factory values, each from its own register.
  auto box = [&](int i) { return window->findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(i)); };
  EXPECT_EQ(box(8)->text(), "4000") << "encoder lines";
  EXPECT_EQ(box(5)->text(), "1") << "gear numerator";
  window->findChild<QTabWidget*>("SSTab1")->setCurrentIndex(0);
  QTest::mouseClick(window->findChild<QPushButton*>("Command1(1)"), Qt::LeftButton);
  ASSERT_TRUE(WaitForCount({3, 20, 600}, 2, 30000)) << Why();  // the start's capture and a tick's
  window->findChild<QTabWidget*>("SSTab1")->setCurrentIndex(1);
  QTest::mouseClick(window->findChild<QPushButton*>("Command1(0)"), Qt::LeftButton);
  ASSERT_TRUE(test::WaitFor([&] { return Count({6, 9, 0}) >= 2 && CommIdle(); }, 10000));
  ExpectNoLinkLoss();
  EXPECT_TRUE(Messages().isEmpty()) << Why();
  ExpectLearned();
}

TEST_F(RealLineE2E, MonitorRefresh) {
  tool->window->action("ShowFigure")->trigger();
  ASSERT_TRUE(WaitForCount({3, 20, 600}, 2, 30000)) << Why();  // the opening's and a refresh's
  EXPECT_TRUE(Messages().isEmpty()) << Why();
  ExpectLearned();
}

TEST_F(RealLineE2E, ErrorCheck) {
  tool->window->action("ErrCheck")->trigger();
  ASSERT_TRUE(test::WaitFor([&] { return Count({3, 16, 10}) >= 1 && Health().good >= 1; }, 10000))
      << Why();
  test::Serve(300);
  EXPECT_TRUE(Messages().isEmpty()) << Why();
}

TEST_F(RealLineE2E, CurrentStepTest) {
  tool->window->action("I_test")->trigger();
  QWidget* gate = tool->window->FindChild(WindowKind::AccessGate);
  ASSERT_NE(gate, nullptr);
  auto* code = gate->findChild<QLineEdit*>("Text1");
  QTest::keyClicks(code, "907318");
  QTest::keyClick(code, Qt::Key_Return);
  ASSERT_TRUE(test::WaitFor([&] { return tool->window->FindChild(WindowKind::CurrentTuning) != nullptr; }, 10000));
  QWidget* window = tool->window->FindChild(WindowKind::CurrentTuning);
  ASSERT_TRUE(WaitForCount({3, 1, 1}, 1)) << Why();
  ASSERT_TRUE(test::WaitFor([&] { return window->findChild<QPushButton*>("Command1")->isEnabled(); }, 10000));
  window->findChild<QLineEdit*>("Text1(2)")->setText("1");
  QTest::mouseClick(window->findChild<QPushButton*>("Command1"), Qt::LeftButton);
  ASSERT_TRUE(WaitForCount({3, 5, 200}, 1)) << Why();
  ASSERT_TRUE(test::WaitFor([&] { return window->findChild<QPushButton*>("Command1")->isEnabled(); }, 10000));
  ExpectNoLinkLoss();
  ExpectLearned();
}

}  // namespace
}  // namespace kelvara
