// The error check window offscreen, against a scripted drive on the in-memory port and the
// manual clock: the lamps, the blink pass, the erase buttons, the close rules and a lost link.
#include "windows/errors/error_check_window.h"

#include <QAction>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "app/link_lamp.h"
#include "support/event_wait.h"
#include "support/fake_drive.h"
#include "support/fake_main_window.h"
#include "support/frames.h"
#include "windows/errors/lamp_shape.h"
#include "windows/errors/lamp_watch.h"
#include "windows/errors/register.h"

namespace kelvara {
namespace {

using test::LampWatch;

QByteArray Request(int code, int reg, int value) {
  return test::WithCrc(test::Bytes({1, code, reg >> 8, reg & 0xFF, value >> 8, value & 0xFF}));
}

class ErrorCheckWindowTest : public ::testing::Test, protected test::FakeMainWindow {
 protected:
  ErrorCheckWindowTest() {
    RegisterErrorCheckWindow(*main);
    main->show();
    OpenLink();
    drive = std::make_unique<test::FakeDrive>(*port);
    drive->history.emplace();  // all records clear
  }

  // Chooses "Err_check"; waits for the history unless told not to.
  void Open(bool waitForLoad = true) {
    main->action(QStringLiteral("ErrCheck"))->trigger();
    window = static_cast<ErrorCheckWindow*>(main->FindChild(WindowKind::ErrorCheck));
    ASSERT_NE(window, nullptr);
    watch = std::make_unique<LampWatch>(window, [this] { return clock->NowNs(); });
    if (waitForLoad) {
      ASSERT_TRUE(test::WaitFor([&] { return window->loads() == 1; }));
    }
  }
  QMdiSubWindow* Frame() const { return qobject_cast<QMdiSubWindow*>(window->parentWidget()); }
  QTimer* Timer() const { return window->findChild<QTimer*>(QStringLiteral("Timer1")); }
  QPushButton* Button(int i) const {
    return window->findChild<QPushButton*>(QStringLiteral("Command1(%1)").arg(i));
  }
  std::set<int> RedLamps() const { return test::LampsColoured(*window, QColor(255, 0, 0)); }
  std::vector<QByteArray> Requests() const { return port->requests; }
  // Waits for the end of the next complete blink pass.
  bool WaitForPassEnd() {
    const int passes = window->passes();
    return test::WaitFor([&] { return window && window->passes() > passes; }, 2000);
  }

  std::unique_ptr<test::FakeDrive> drive;
  QPointer<ErrorCheckWindow> window;
  std::unique_ptr<LampWatch> watch;
};

TEST_F(ErrorCheckWindowTest, LooksAsDescribed) {
  Open();
  EXPECT_EQ(window->objectName(), "Form4");
  EXPECT_EQ(window->windowTitle(), "Err Check");
  EXPECT_EQ(window->size(), QSize(395, 214));  // 5925 x 3210 twips
  EXPECT_EQ(Frame()->minimumSize(), Frame()->maximumSize()) << "a fixed border";
  struct LampAt {
    int index;
    QRect pixels;
  };
  // Column x = 1200 + 480 r twips; rows 120, 480, ... 1920; bit 5 and bits 7.. lie below.
  const LampAt lamps[] = {
      {0, {80, 8, 17, 17}},     {1, {80, 32, 17, 17}},  {4, {80, 104, 17, 17}},
      {6, {80, 128, 17, 17}},   {5, {80, 232, 17, 17}}, {7, {80, 256, 17, 17}},
      {15, {80, 448, 17, 17}},  {16, {112, 8, 17, 17}}, {150, {368, 128, 17, 17}},
      {159, {368, 448, 17, 17}},
  };
  for (const LampAt& l : lamps) {
    EXPECT_EQ(window->lamp(l.index)->geometry(), l.pixels) << l.index;
    EXPECT_EQ(window->lamp(l.index)->objectName(), QStringLiteral("Shape1(%1)").arg(l.index));
  }
  const char* rows[] = {"OverCurrent", "OverVoltage", "LowVoltage",
                        "PhaseErr",    "EncoderErr",  "FollowingErr"};
  const int rowBits[] = {0, 1, 2, 3, 4, 6};
  for (int i = 0; i < 6; ++i) {
    auto* label = window->findChild<QLabel*>(QStringLiteral("Label1(%1)").arg(i));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), rows[i]);
    EXPECT_EQ(label->y(), window->lamp(rowBits[i])->y()) << "level with its lamps";
    EXPECT_EQ(label->x(), 8);
  }
  for (int r = 0; r <= 10; ++r) {
    auto* label = window->findChild<QLabel*>(QStringLiteral("Label2(%1)").arg(r));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), r < 10 ? QString::number(r) : QStringLiteral("ErrCounter:"));
    EXPECT_EQ(label->y(), 152);
    if (r < 10) {
      EXPECT_EQ(label->x(), window->lamp(16 * r)->x()) << "under its column";
    }
  }
  EXPECT_EQ(Button(0)->text(), "Erase Current Err!");
  EXPECT_EQ(Button(0)->geometry(), QRect(72, 184, 113, 25));
  EXPECT_EQ(Button(1)->text(), "Erase All!");
  EXPECT_EQ(Button(1)->geometry(), QRect(256, 184, 113, 25));
  EXPECT_EQ(Timer()->interval(), 200);
}

TEST_F(ErrorCheckWindowTest, EachRecordIsAColumnOfItsShownBits) {
  drive->history = {0x41, 0, 0x1F, 0xA0, 0xFF00, 0xFFFF, 0x02, 0x20, 0x80, 0x40};
  Open();
  EXPECT_EQ(Requests(), std::vector<QByteArray>{Request(3, 16, 10)});
  // Bits 5 and 7 and the high byte are never shown.
  const std::set<int> expected = {0, 6, 32, 33, 34, 35, 36, 80, 81, 82, 83, 84, 86, 97, 150};
  EXPECT_EQ(RedLamps(), expected);
  EXPECT_TRUE(IsTrue(main->state().WinOpen[kSlotErrorCheck]));
  EXPECT_TRUE(Timer()->isActive());
  EXPECT_TRUE(recorder->shown.empty());
}

TEST_F(ErrorCheckWindowTest, TheCurrentRecordsRedLampsGoDarkFor200MsInTurn) {
  drive->history = {0x41, 0, 0x01};  // record 2 has a red lamp too: it never blinks
  Open();
  ASSERT_TRUE(WaitForPassEnd());
  ASSERT_TRUE(WaitForPassEnd());
  EXPECT_FALSE(IsTrue(window->BlinkBusy()));
  const auto& c = watch->changes;
  ASSERT_EQ(c.size(), 8u);
  const int order[] = {0, 0, 6, 6, 0, 0, 6, 6};
  for (std::size_t i = 0; i < c.size(); ++i) {
    EXPECT_EQ(c[i].lamp, order[i]) << i;
    EXPECT_EQ(c[i].shown, i % 2 == 1) << i;
  }
  for (std::size_t i = 0; i < c.size(); i += 2) {
    const qint64 dark = c[i + 1].at - c[i].at;
    EXPECT_GT(dark, 200 * kNsPerMs);
    EXPECT_LE(dark, 202 * kNsPerMs);
  }
}

// A tick that comes while a pass still has a lamp dark does not start a second pass.
TEST_F(ErrorCheckWindowTest, PassesNeverOverlap) {
  drive->history = {0x41};
  Open();
  Timer()->setInterval(0);
  ASSERT_TRUE(test::WaitFor([&] { return watch->changes.size() >= 12; }));
  for (std::size_t i = 0; i < watch->changes.size(); ++i) {
    EXPECT_EQ(watch->changes[i].shown, i % 2 == 1) << "two lamps dark at once at " << i;
  }
  // The pass in progress ends before the window goes: nothing is left suspended.
  Timer()->stop();
  EXPECT_TRUE(test::WaitFor([&] { return !IsTrue(window->BlinkBusy()); }));
}

TEST_F(ErrorCheckWindowTest, CloseRules) {
  // During the load: refused, and with no later effect.
  drive->onSeen = [this](const test::FakeDrive::Request&, std::size_t) {
    drive->onSeen = nullptr;
    EXPECT_FALSE(Frame()->close());
  };
  Open(false);
  ASSERT_TRUE(test::WaitFor([&] { return window->loads() == 1; }));
  ASSERT_TRUE(WaitForPassEnd());
  EXPECT_TRUE(window);
  // Once a pass has ended with no red lamp in column 0, a close request closes at once.
  EXPECT_TRUE(Frame()->close());
  test::WaitFor([&] { return !window; }, 1000);
  EXPECT_FALSE(window);
  EXPECT_FALSE(IsTrue(main->state().ToolWindowOpen));
  EXPECT_FALSE(IsTrue(main->state().WinOpen[kSlotErrorCheck]));
  // Right after the history is shown, before the first pass has ended: refused.
  Open();
  EXPECT_FALSE(Frame()->close());
  ASSERT_TRUE(WaitForPassEnd());
  EXPECT_TRUE(window);
  EXPECT_TRUE(IsTrue(main->state().WinOpen[kSlotErrorCheck]));
}

TEST_F(ErrorCheckWindowTest, CloseDuringABlinkPassClosesAfterTheCurrentLamp) {
  drive->history = {0x41};
  Open();
  bool refused = false;
  watch->onChange = [&](const LampWatch::Change& c) {
    if (c.lamp == 0 && !c.shown) {
      watch->onChange = nullptr;
      QTimer::singleShot(0, [&] { refused = !Frame()->close(); });
    }
  };
  ASSERT_TRUE(test::WaitFor([&] { return !window; }, 3000));
  EXPECT_TRUE(refused);
  ASSERT_EQ(watch->changes.size(), 2u) << "lamp 0 shown again, lamp 6 never darkened";
  EXPECT_EQ(watch->changes[1].lamp, 0);
  EXPECT_TRUE(watch->changes[1].shown);
  EXPECT_FALSE(IsTrue(main->state().ToolWindowOpen));
}

TEST_F(ErrorCheckWindowTest, EraseWritesThenReadsTheHistoryAgain) {
  struct Case {
    int button;
    int value;
    int reads;
    std::set<int> red;
  };
  const Case cases[] = {{0, 0, 2, {22}}, {1, 1, 1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    drive->history = {0x41, 0x40};
    Open();
    ASSERT_EQ(RedLamps(), (std::set<int>{0, 6, 22}));
    port->requests.clear();
    QTest::mouseClick(Button(c.button), Qt::LeftButton);
    ASSERT_TRUE(test::WaitFor([&] { return window->loads() == 1 + c.reads; }));
    std::vector<QByteArray> expected{Request(6, 16, c.value)};
    expected.insert(expected.end(), static_cast<std::size_t>(c.reads), Request(3, 16, 10));
    EXPECT_EQ(Requests(), expected);
    EXPECT_EQ(RedLamps(), c.red);
    EXPECT_TRUE(recorder->shown.empty());
    WaitForPassEnd();
    ASSERT_TRUE(Frame()->close());
    test::WaitFor([&] { return !window; }, 1000);
  }
  EXPECT_EQ(test::Hex(Request(6, 16, 1)), "01 06 00 10 00 01 49 CF");
}

TEST_F(ErrorCheckWindowTest, LostLinkDisablesTheWindowWithoutTouchingCommIdleOrTheLamp) {
  struct Case {
    const char* name;
    bool readsAnswered;
    int button;  // -1: the load fails
    QByteArray request;
  };
  const Case cases[] = {
      {"load", false, -1, Request(3, 16, 10)},
      {"erase current", true, 0, Request(6, 16, 0)},
      {"erase all", true, 1, Request(6, 16, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    main->context().arbiter.SetCommIdle(false);
    // The erase writes are never answered; the reads only where the load is to succeed.
    drive->silentWhen = [reads = c.readsAnswered](const test::FakeDrive::Request& r) {
      return r.code == 6 || !reads;
    };
    drive->history = {0x41};
    Open(c.button >= 0);
    // An erase comes once the first blink pass has ended: the window is no longer busy.
    if (c.button >= 0) {
      ASSERT_TRUE(WaitForPassEnd());
    }
    port->requests.clear();
    if (c.button >= 0) QTest::mouseClick(Button(c.button), Qt::LeftButton);
    ASSERT_TRUE(test::WaitFor([&] { return !recorder->shown.empty(); }));
    EXPECT_EQ(Requests(), std::vector<QByteArray>(5, c.request));
    EXPECT_EQ(recorder->shown[0].text, text::kConnectionAndRestart);
    EXPECT_EQ(recorder->shown[0].title, text::kComErrorTitle);
    ASSERT_TRUE(test::WaitFor([&] { return !window->isEnabled(); }));
    EXPECT_FALSE(Timer()->isActive());
    EXPECT_FALSE(IsTrue(main->state().CommIdle));
    EXPECT_TRUE(main->context().lamp.current().isEmpty());
    // It stays open and keeps the other tool windows out. A failed read leaves it busy, so
    // the first close request is refused; after an erase that failed between two passes,
    // the first closes it.
    EXPECT_TRUE(IsTrue(main->state().ToolWindowOpen));
    test::WaitFor([&] { return !window->passRunning(); }, 1000);
    const bool loadFailed = c.button < 0;
    EXPECT_EQ(IsTrue(window->BlinkBusy()), loadFailed);
    if (loadFailed) {
      EXPECT_FALSE(Frame()->close());
    }
    EXPECT_TRUE(Frame()->close());
    test::WaitFor([&] { return !window; }, 1000);
    EXPECT_FALSE(IsTrue(main->state().ToolWindowOpen));
    recorder->shown.clear();
  }
}

// An erase clicked while another is failing still makes its five attempts and, failing too,
// says so itself.
TEST_F(ErrorCheckWindowTest, AnEraseClickedDuringAFailingOneReportsItsOwnFailure) {
  drive->history = {0x41};
  Open();
  ASSERT_TRUE(WaitForPassEnd());
  drive->silentWhen = [](const test::FakeDrive::Request& r) { return r.code == 6; };
  drive->onSeen = [this](const test::FakeDrive::Request&, std::size_t) {
    drive->onSeen = nullptr;
    QTest::mouseClick(Button(0), Qt::LeftButton);  // while "Erase All!" waits for its reply
  };
  port->requests.clear();
  QTest::mouseClick(Button(1), Qt::LeftButton);
  ASSERT_TRUE(test::WaitFor([&] { return recorder->shown.size() >= 2; }, 3000))
      << recorder->texts().join('|').toStdString();
  std::vector<QByteArray> expected(5, Request(6, 16, 1));
  expected.insert(expected.end(), 5, Request(6, 16, 0));
  EXPECT_EQ(Requests(), expected);
  EXPECT_EQ(recorder->texts(), QStringList(2, text::kConnectionAndRestart));
  EXPECT_FALSE(window->isEnabled());
  EXPECT_FALSE(Timer()->isActive());
}

}  // namespace
}  // namespace kelvara
