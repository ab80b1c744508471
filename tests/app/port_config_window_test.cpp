/*
 * Tests the port configuration window on a fake port inside a temporary config home, along with
 * DescribeOpenFailure's hint text. The window tests cover its default choices, its Open/Close
 * button, how the baud choice reaches the link's BaudK, and what a failed open reports. The
 * fixture points XDG_CONFIG_HOME at a temporary directory and creates links com1 and com2 in the
 * port link folder, so COM1 and COM2 resolve to paths under it. Every window in a test is built on
 * the same port, link and notifier, so a port opened by one window is seen by the next.
 */
#include "app/port_config_window.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "link/drive_link.h"
#include "link/port_naming.h"
#include "link/qt_serial_port.h"
#include "support/drive_link_test_peer.h"
#include "support/fake_port.h"
#include "support/manual_clock.h"
#include "support/recording_notifier.h"

namespace kelvara {
namespace {

class PortWindowTest : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME is set before PortLinkFolder is first called, so the folder lands inside the
  // temporary directory. The links point at existing devices, and the fake port records the opened
  // path. The destructor unsets the variable.
  PortWindowTest() : link(port, clock, notes) {
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QDir().mkpath(PortLinkFolder());
    QFile::link("/dev/null", PortLinkFolder() + "/com1");
    QFile::link("/dev/zero", PortLinkFolder() + "/com2");
  }
  ~PortWindowTest() override { qunsetenv("XDG_CONFIG_HOME"); }

  std::unique_ptr<PortConfigWindow> Open() {
    return std::make_unique<PortConfigWindow>(port, link, notes);
  }
  // Widgets are found by object name. Combo 0 is the port choice and combo 1 the baud rate.
  static QPushButton* Button(QWidget* w) { return w->findChild<QPushButton*>("openPort"); }
  static QComboBox* Combo(QWidget* w, int i) {
    return w->findChild<QComboBox*>(QStringLiteral("combo1(%1)").arg(i));
  }

  // Members are initialized in declaration order: the clock comes before the port, which takes its
  // address, and the port and notifier come before the link that is built from them.
  QTemporaryDir config;
  test::ManualClock clock;
  test::FakePort port{&clock};
  test::RecordingNotifier notes;
  DriveLink link;
};

// Combo 0 holds 12 ports whose item data is the port number, so item 11 carries 12. The first
// press opens the com1 link at "38400,n,8,2" and sets BaudK to 38. The second press closes the
// port without any message.
TEST_F(PortWindowTest, OpensComOneAtTheDefaultSettingsAndClosesOnTheSecondPress) {
  auto w = Open();
  EXPECT_EQ(w->windowTitle(), "Com Config");
  EXPECT_EQ(Combo(w.get(), 0)->count(), 12);
  EXPECT_EQ(Combo(w.get(), 0)->currentText(), "COM1");
  EXPECT_EQ(Combo(w.get(), 0)->itemData(11).toInt(), 12);
  EXPECT_EQ(Combo(w.get(), 1)->currentText(), "38400");
  EXPECT_EQ(Button(w.get())->text(), "Open");

  QTest::mouseClick(Button(w.get()), Qt::LeftButton);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.openedDevice, PortLinkFolder() + "/com1");
  EXPECT_EQ(port.openedSettings, "38400,n,8,2");
  EXPECT_EQ(DriveLinkTestPeer::BaudK(link), 38);
  EXPECT_EQ(Button(w.get())->text(), "Close");

  QTest::mouseClick(Button(w.get()), Qt::LeftButton);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(Button(w.get())->text(), "Open");
  EXPECT_TRUE(notes.shown.empty());
}

TEST_F(PortWindowTest, BaudRateChoiceSetsBaudK) {
  // Baud index 0 gives BaudK 9 and index 1 gives 19. Port index 1 selects the com2 link. The
  // shared port is closed after each round so the next window can open it again.
  for (auto [index, k] : {std::pair{0, 9}, std::pair{1, 19}}) {
    auto w = Open();
    Combo(w.get(), 1)->setCurrentIndex(index);
    Combo(w.get(), 0)->setCurrentIndex(1);
    QTest::mouseClick(Button(w.get()), Qt::LeftButton);
    EXPECT_EQ(DriveLinkTestPeer::BaudK(link), k);
    EXPECT_EQ(port.openedDevice, PortLinkFolder() + "/com2");
    port.Close();
  }
}

// The first window opens COM2 and is destroyed without closing the port. A new window shows the
// default choices and settings string, yet its button reads Close because the port is still open.
// Pressing it closes the port the first window opened.
TEST_F(PortWindowTest, ReopenedWindowShowsDefaultsAndTheOpenPort) {
  {
    auto w = Open();
    Combo(w.get(), 0)->setCurrentIndex(1);
    Combo(w.get(), 1)->setCurrentIndex(0);
    QTest::mouseClick(Button(w.get()), Qt::LeftButton);
  }
  auto w = Open();
  EXPECT_EQ(Combo(w.get(), 0)->currentText(), "COM1");
  EXPECT_EQ(Combo(w.get(), 1)->currentText(), "38400");
  EXPECT_EQ(w->PortSettings(), "38400,n,8,2");
  EXPECT_EQ(Button(w.get())->text(), "Close");
  QTest::mouseClick(Button(w.get()), Qt::LeftButton);
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(PortWindowTest, FailedOpenExplainsAndKeepsTheState) {
  // BaudK is preset to 19 so the test can show that a failed open leaves it unchanged. The port's
  // reason text must come through unaltered as the message details.
  DriveLinkTestPeer::SetBaudK(link, 19);
  port.openResult = {.ok = false, .reason = "/dev/ttyUSB0: Permission denied"};
  auto w = Open();
  QTest::mouseClick(Button(w.get()), Qt::LeftButton);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(Button(w.get())->text(), "Open");
  EXPECT_EQ(DriveLinkTestPeer::BaudK(link), 19);
  ASSERT_EQ(notes.shown.size(), 1u);
  EXPECT_EQ(notes.shown[0].text, "Com Not found! Please confirm connection and reconnect!");
  EXPECT_EQ(notes.shown[0].title, "Com Err!");
  EXPECT_EQ(notes.shown[0].icon, MessageIcon::Exclamation);
  EXPECT_EQ(notes.shown[0].details, "/dev/ttyUSB0: Permission denied");
}

// Uses the real serial port class, and checks only that the reported details name COM12.
TEST_F(PortWindowTest, ANumberWithoutAPortIsReportedWithItsReason) {
  // COM12: no link in the ports folder, and no such system port on a test machine.
  QtSerialPort real;
  PortConfigWindow realWindow(real, link, notes);
  realWindow.findChild<QComboBox*>("combo1(0)")->setCurrentIndex(11);
  QTest::mouseClick(Button(&realWindow), Qt::LeftButton);
  EXPECT_FALSE(real.IsOpen());
  ASSERT_EQ(notes.shown.size(), 1u);
  EXPECT_EQ(notes.shown[0].title, "Com Err!");
  EXPECT_TRUE(notes.shown[0].details.contains("COM12")) << notes.shown[0].details.toStdString();
}

// Each case checks that the reason begins with "device: system text" and that the hint after it
// starts with `lead`. A known holder outranks missing access, as the "held by a known program, no
// access either" case shows. The dialout mention appears just when the port is inaccessible and no
// holder is known.
TEST(OpenFailureReason, LeadsWithWhatIsWrong) {
  const QList<PortHolder> minicom = {{1234, "minicom"}};
  struct Case {
    const char* name;
    QSerialPort::SerialPortError error;
    QList<PortHolder> holders;
    bool accessible;
    const char* lead;  // the first words after the system's reason; empty: no hint
  };
  const Case cases[] = {
      {"no access", QSerialPort::PermissionError, {}, false, "The user may not have access"},
      {"locked by a known program", QSerialPort::PermissionError, minicom, true,
       "The port is in use by another program: minicom (process 1234)."},
      {"held by a known program, no access either", QSerialPort::PermissionError, minicom, false,
       "The port is in use by another program: minicom (process 1234)."},
      {"busy, holder unknown", QSerialPort::PermissionError, {}, true,
       "The port is in use by another program (the system does not say which one)."},
      {"opened by a known program without a lock", QSerialPort::OpenError, minicom, true,
       "The port is in use by another program: minicom (process 1234)."},
      {"no such device", QSerialPort::DeviceNotFoundError, {}, true, "No such device"},
      {"other", QSerialPort::OpenError, {}, true, ""},
  };
  for (const Case& c : cases) {
    const QString reason = DescribeOpenFailure(c.error, "System text", "/dev/ttyUSB0", c.holders, c.accessible);
    ASSERT_TRUE(reason.startsWith("/dev/ttyUSB0: System text")) << c.name;
    const QString hint = reason.mid(QStringLiteral("/dev/ttyUSB0: System text").size()).trimmed();
    EXPECT_TRUE(hint.startsWith(QString::fromUtf8(c.lead))) << c.name << ": " << hint.toStdString();
    // startsWith with an empty lead holds for any hint, so an empty lead is also checked to mean
    // no hint at all.
    if (!*c.lead) {
      EXPECT_TRUE(hint.isEmpty()) << c.name;
    }
    EXPECT_EQ(hint.contains("dialout"), !c.accessible && c.holders.isEmpty()) << c.name;
  }
}

}  // namespace
}  // namespace kelvara
