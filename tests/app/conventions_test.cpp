/*
 * Checks the busy and link-lost helpers against a fake application. BeginBusy and EndBusy flip
 * CommIdle and the lamp picture, and a missing picture leaves the panel as it was. The lamp looks
 * in the working folder before the program's folder. ReportLinkLost shows its message before it
 * disables the window, stops the timer and frees CommIdle, unless its last argument is false.
 */
#include "app/conventions.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include "support/fake_app.h"

namespace kelvara {
namespace {

class ConventionsTest : public ::testing::Test, protected test::FakeApp {
 protected:
  ConventionsTest() {
    // The fixture's lamp draws onto this label, so the tests can check the label's pixmap.
    lamp.Attach(&panel);
  }
  QLabel panel;
};

TEST_F(ConventionsTest, BusyOperationTurnsTheLampAndCommIdle) {
  // The lamp pictures sit beside the test program, as beside the tool.
  BeginBusy(ctx);
  EXPECT_EQ(state.CommIdle, kFalse);
  EXPECT_EQ(lamp.current(), "lamp02.bmp");
  EXPECT_FALSE(panel.pixmap().isNull());
  EndBusy(ctx);
  EXPECT_EQ(state.CommIdle, kTrue);
  EXPECT_EQ(lamp.current(), "lamp01.bmp");
}

TEST_F(ConventionsTest, MissingLampPictureLeavesThePanelAsItWas) {
  QTemporaryDir empty;
  QPixmap marker(5, 5);
  marker.fill(Qt::blue);
  panel.setPixmap(marker);
  // A lamp that searches only an empty temporary folder finds no picture at all.
  LinkLamp lonely(QStringList{empty.path()});
  lonely.Attach(&panel);
  lonely.SetBusy();
  EXPECT_EQ(panel.pixmap().size(), QSize(5, 5));
  EXPECT_TRUE(lonely.current().isEmpty());
}

TEST_F(ConventionsTest, LampIsLookedForInTheWorkingFolderFirst) {
  const QStringList paths = lamp.SearchPaths("lamp01.bmp");
  ASSERT_GE(paths.size(), 2);
  EXPECT_EQ(paths[0], QDir::current().filePath("lamp01.bmp"));
  EXPECT_EQ(paths[1], QDir(QCoreApplication::applicationDirPath()).filePath("lamp01.bmp"));
}

TEST_F(ConventionsTest, LinkLostDisablesTheWindowStopsItsTimerAndFreesCommIdle) {
  QWidget window;
  QTimer timer;
  timer.start(1000);
  BeginBusy(ctx);
  bool disabledBeforeMessage = true;
  // The handler notes whether the window was still enabled when the message came.
  notes.onShow = [&](const Message&) { disabledBeforeMessage = !window.isEnabled(); };
  QCoro::waitFor(ReportLinkLost(ctx, &window, &timer, text::kConnectionAndRestart));
  ASSERT_EQ(notes.shown.size(), 1u);
  EXPECT_EQ(notes.shown[0].text, QString::fromUtf8("Please connection and restart！"));
  EXPECT_EQ(notes.shown[0].title, QString::fromUtf8("Com Error！"));
  EXPECT_FALSE(disabledBeforeMessage) << "the message comes first";
  EXPECT_FALSE(window.isEnabled());
  EXPECT_FALSE(timer.isActive());
  EXPECT_EQ(state.CommIdle, kTrue);
  EXPECT_EQ(lamp.current(), "lamp01.bmp");
}

TEST_F(ConventionsTest, LinkLostWithoutCommIdleLeavesFlagAndLamp) {
  QWidget window;
  // CommIdle is taken without BeginBusy, so the lamp never got a picture.
  ctx.arbiter.SetCommIdle(false);
  QCoro::waitFor(ReportLinkLost(ctx, &window, nullptr, text::kConnectionAndRestart, false));
  EXPECT_EQ(state.CommIdle, kFalse);
  EXPECT_TRUE(lamp.current().isEmpty());
  EXPECT_FALSE(window.isEnabled());
}

}  // namespace
}  // namespace kelvara
