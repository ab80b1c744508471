/*
 * Checks how serial ports are listed and found. Device names are sorted USB adapters first, then
 * ACM devices, then built-in ports, each group in numeric order, and other names are dropped. A
 * COM number resolves through a symlink in the user's ports folder, and port settings text is
 * parsed along with its baud in thousands.
 */
#include "link/port_naming.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "link/port_settings.h"

namespace kelvara {
namespace {

// ttyAMA0 and tty1 are expected to be left out, and ttyUSB10 to sort after ttyUSB1 rather than
// before it.
TEST(PortNaming, UsbAdaptersFirstThenBuiltInPortsEachInNumericOrder) {
  const QStringList names = {"ttyS10", "ttyS2", "ttyACM0", "ttyUSB1", "ttyUSB0", "ttyS0",
                             "ttyAMA0", "tty1", "ttyUSB10"};
  EXPECT_EQ(OrderSerialDevices(names),
            (QStringList{"ttyUSB0", "ttyUSB1", "ttyUSB10", "ttyACM0", "ttyS0", "ttyS2", "ttyS10"}));
}

TEST(PortNaming, ASymlinkInThePortsFolderWins) {
  QTemporaryDir config;
  // Points the config home at a temporary folder, so the ports folder lives inside it; the
  // variable is unset at the end.
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  ASSERT_TRUE(QDir().mkpath(PortLinkFolder()));
  EXPECT_EQ(PortLinkFolder(), config.path() + "/kelvara/ports");
  ASSERT_TRUE(QFile::link("/dev/null", PortLinkFolder() + "/com3"));
  EXPECT_EQ(ResolveComPort(3), PortLinkFolder() + "/com3");
  EXPECT_TRUE(ResolveComPort(0).isEmpty());
  EXPECT_TRUE(ResolveComPort(99).isEmpty());
  qunsetenv("XDG_CONFIG_HOME");
}

struct SettingsCase {
  const char* text;
  bool valid;
  int baud, stopBits, baudK;
};

// BaudK is the baud divided by 1000, rounded down (9600 gives 9). It comes from the first field
// even when the rest is invalid, and is 0 for a baud that is not a number.
TEST(PortSettingsText, ParsedAndBaudK) {
  const SettingsCase cases[] = {
      {"38400,n,8,2", true, 38400, 2, 38}, {"9600,n,8,2", true, 9600, 2, 9},
      {"19200,n,8,2", true, 19200, 2, 19}, {"19200,x,8,2", false, 0, 0, 19},
      {"abc,n,8,2", false, 0, 0, 0},       {"9600,n,8", false, 0, 0, 9},
      {"9600,n,8,3", false, 0, 0, 9},
  };
  for (const auto& c : cases) {
    const auto s = ParsePortSettings(QString::fromLatin1(c.text));
    EXPECT_EQ(s.has_value(), c.valid) << c.text;
    if (s) {
      EXPECT_EQ(s->baud, c.baud) << c.text;
      EXPECT_EQ(s->stopBits, c.stopBits) << c.text;
      EXPECT_EQ(s->parity, 'n');
      EXPECT_EQ(s->dataBits, 8);
    }
    EXPECT_EQ(BaudKFromSettings(QString::fromLatin1(c.text)), c.baudK) << c.text;
  }
}

}  // namespace
}  // namespace kelvara
