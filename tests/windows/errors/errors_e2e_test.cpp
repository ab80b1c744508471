// The error check window against the emulator over a pty, its history preset with --errors.
#include "windows/errors/error_check_window.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>

#include <set>

#include <gtest/gtest.h>

#include "e2e/emulator_process.h"
#include "e2e/tool_on_emulator.h"
#include "support/event_wait.h"
#include "support/frames.h"
#include "windows/errors/lamp_watch.h"

namespace kelvara {
namespace {

using Request = test::EmulatorProcess::Request;
// The history read the window sends when it opens. Its three fields match the 0x03, 0x0010 and
// 0x000A of the read checked on the line in the erase test: ten registers, one for each sixteen of
// the 160 lamps.
const Request kReadHistory{3, 16, 10};

using test::LampWatch;

class ErrorsE2E : public test::ToolOnEmulatorTest {
 protected:
  // Opens the window through its menu action and starts the clock that LampWatch stamps changes
  // with, so every `at` is in milliseconds since opening. With waitForLoad it waits for the first
  // history load and puts any shown messages into the failure output. Pass false when no load will
  // finish.
  void Open(const QStringList& args, bool waitForLoad = true) {
    ASSERT_NO_FATAL_FAILURE(Connect(args));
    tool->window->action(QStringLiteral("ErrCheck"))->trigger();
    window = static_cast<ErrorCheckWindow*>(tool->window->FindChild(WindowKind::ErrorCheck));
    ASSERT_NE(window, nullptr);
    QElapsedTimer since;
    since.start();
    watch = std::make_unique<LampWatch>(window, [since] { return since.elapsed(); });
    if (waitForLoad) {
      ASSERT_TRUE(test::WaitFor([&] { return window->loads() == 1; }, 5000))
          << Messages().join('|').toStdString();
    }
  }
  // Lamps filled exactly pure red or pure green; any other shade falls in neither set.
  std::set<int> RedLamps() const { return test::LampsColoured(*window, QColor(255, 0, 0)); }
  std::set<int> GreenLamps() const { return test::LampsColoured(*window, QColor(0, 255, 0)); }
  QPushButton* Button(int i) const {
    return window->findChild<QPushButton*>(QStringLiteral("Command1(%1)").arg(i));
  }
  // The MDI frame around the window; closing goes through it, not through the window itself.
  QMdiSubWindow* Frame() const { return qobject_cast<QMdiSubWindow*>(window->parentWidget()); }

  // A QPointer, so it turns null once the window is destroyed, which the closing test waits on.
  QPointer<ErrorCheckWindow> window;
  std::unique_ptr<LampWatch> watch;
};

TEST_F(ErrorsE2E, OverCurrentAndFollowingErrorShowRedInColumnZeroAndBlink) {
  // 0x41 sets bits 0 and 6 of the first word, so lamps 0 and 6 go red. A lamp's index is 16 × word
  // + bit.
  Open({"--errors", "0x41"});
  EXPECT_EQ(Exchanges(), std::vector<Request>{kReadHistory});
  EXPECT_EQ(RedLamps(), (std::set<int>{0, 6}));
  // The red lamps stand on the rows of their names.
  auto label = [&](int i) { return window->findChild<QLabel*>(QStringLiteral("Label1(%1)").arg(i)); };
  EXPECT_EQ(label(0)->text(), "OverCurrent");
  EXPECT_EQ(label(0)->y(), window->lamp(0)->y());
  EXPECT_EQ(label(5)->text(), "FollowingErr");
  // Label 5 stands beside lamp 6, so label and lamp indexes do not match one to one.
  EXPECT_EQ(label(5)->y(), window->lamp(6)->y());
  EXPECT_EQ(window->lamp(0)->x(), window->findChild<QLabel*>("Label2(0)")->x());

  // Each goes dark for about 200 ms in turn, and nothing else blinks.
  ASSERT_TRUE(test::WaitFor([&] { return watch->changes.size() >= 8; }, 5000));
  const auto& c = watch->changes;
  // Even entries are hides and odd ones are shows: lamp 0 goes dark and comes back before lamp 6
  // does, twice over.
  const int order[] = {0, 0, 6, 6, 0, 0, 6, 6};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(c[i].lamp, order[i]) << i;
    EXPECT_EQ(c[i].shown, i % 2 == 1) << i;
  }
  for (std::size_t i = 0; i < 8; i += 2) {
    // Time from a lamp's hide to its show. The 195 to 400 ms window leaves timer slack around 200.
    const qint64 dark = c[i + 1].at - c[i].at;
    EXPECT_GE(dark, 195) << i;
    EXPECT_LT(dark, 400) << i;
  }
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(ErrorsE2E, BitsFiveAndSevenAloneShowAllGreen) {
  // Each word sets only bit 5, bit 7 or the high byte (0xA0 is bits 5 and 7). With that, all 160
  // lamps stay green.
  Open({"--errors", "0xA0,0x20,0x80,0xFF00"});
  EXPECT_EQ(GreenLamps().size(), 160u);
  test::Serve(500);
  EXPECT_TRUE(watch->changes.empty()) << "no red lamp, no blinking";
}

TEST_F(ErrorsE2E, EraseButtonsWriteRegister16ThenReadTheHistory) {
  struct Case {
    int button;
    QString write;  // the request as it goes on the line
    int reads;
    std::set<int> red;
  };
  auto hex = [](std::initializer_list<int> body) { return test::Hex(test::WithCrc(test::Bytes(body))); };
  // Button 1 writes 1 to register 0x10 and is followed by one read that leaves nothing red. Button
  // 0 writes 0 and is followed by two reads that leave lamp 22 (word 1, bit 6) red.
  const Case cases[] = {
      {1, hex({0x01, 0x06, 0x00, 0x10, 0x00, 0x01}), 1, {}},
      {0, hex({0x01, 0x06, 0x00, 0x10, 0x00, 0x00}), 2, {22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Open({"--errors", "0x41,0x40"});
    ASSERT_EQ(RedLamps(), (std::set<int>{0, 6, 22}));
    QTest::mouseClick(Button(c.button), Qt::LeftButton);
    ASSERT_TRUE(test::WaitFor([&] { return window->loads() == 1 + c.reads; }, 5000));
    const QStringList all = emulator->LogLines(QStringLiteral("REQ"));
    // Retried requests are dropped, so each request appears once in the list.
    const auto kept = test::DropRetries(std::vector<QString>(all.begin(), all.end()), Turns());
    const QStringList lines(kept.begin(), kept.end());
    QStringList expected{hex({0x01, 0x03, 0x00, 0x10, 0x00, 0x0A}), c.write};
    // The write is followed by c.reads copies of the opening read.
    for (int i = 0; i < c.reads; ++i) expected << expected.front();
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(RedLamps(), c.red);
    EXPECT_TRUE(Messages().isEmpty());
    test::ExpectNoCrossing(tool->window->context().link, *emulator);
    // Both are released at the end of each pass, before the next case's Open.
    tool.reset();
    emulator.reset();
  }
}

TEST_F(ErrorsE2E, ADisconnectedDriveGetsFiveReadsThenTheWindowIsDisabled) {
  // The emulator stays silent, so no load completes and Open must not wait for one.
  Open({"--silent"}, false);
  ASSERT_TRUE(test::WaitFor([&] { return tool->recorder->shown.size() >= 1; }, 10000));
  EXPECT_EQ(Messages(), QStringList{QString::fromUtf8("Please connection and restart！")});
  EXPECT_EQ(tool->recorder->shown[0].title, QString::fromUtf8("Com Error！"));
  // Five identical history reads, and no more after the window is disabled.
  emulator->WaitForRequests(5);
  EXPECT_EQ(emulator->Requests(), std::vector<Request>(5, kReadHistory));
  ASSERT_TRUE(test::WaitFor([&] { return !window->isEnabled(); }, 1000));
  EXPECT_FALSE(window->findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
  // The other tool window commands are shut out while it stays open.
  tool->recorder->shown.clear();
  tool->window->action(QStringLiteral("P_test"))->trigger();
  tool->window->action(QStringLiteral("ShowFigure"))->trigger();
  // Each of the two actions is refused with the same message.
  EXPECT_EQ(Messages(), QStringList(2, "Please shut down the other window first!"));
  test::Serve(300);
  EXPECT_TRUE(window);
  EXPECT_EQ(emulator->Requests().size(), 5u);
}

TEST_F(ErrorsE2E, ClosingDuringABlinkPassClosesAfterTheCurrentLamp) {
  Open({"--errors", "0x41"});
  bool refused = false;
  // The first time lamp 0 goes dark, the hook removes itself and, 20 ms later, asks the frame to
  // close while the lamp is still dark.
  watch->onChange = [&](const LampWatch::Change& c) {
    if (c.lamp == 0 && !c.shown) {
      watch->onChange = nullptr;
      QTimer::singleShot(20, [&] { refused = !Frame()->close(); });
    }
  };
  ASSERT_TRUE(test::WaitFor([&] { return !window; }, 3000));
  EXPECT_TRUE(refused);
  // The close is refused, yet the window goes once lamp 0 is back. Only that hide and its show are
  // recorded.
  ASSERT_EQ(watch->changes.size(), 2u);
  EXPECT_EQ(watch->changes[1].lamp, 0);
  EXPECT_TRUE(watch->changes[1].shown);
  EXPECT_GE(watch->changes[1].at - watch->changes[0].at, 195) << "lamp 0 is shown again first";
  // Both open flags are cleared once the window is gone.
  EXPECT_FALSE(IsTrue(tool->window->state().ToolWindowOpen));
  EXPECT_FALSE(IsTrue(tool->window->state().WinOpen[kSlotErrorCheck]));
}

}  // namespace
}  // namespace kelvara
