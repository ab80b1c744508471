/*
 * Maps a COM number to a device path. An existing comN entry in the ports folder wins; otherwise
 * the system's serial ports are put into a fixed order and the n-th is taken.
 */
#include "link/port_naming.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QtGlobal>

#include <algorithm>

namespace kelvara {

QString PortLinkFolder() {
  // An unset or empty XDG_CONFIG_HOME falls back to ~/.config.
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/kelvara/ports");
}

QStringList OrderSerialDevices(const QStringList& deviceNames) {
  static const QRegularExpression pattern(QStringLiteral("^tty(USB|ACM|S)(\\d+)$"));
  struct Entry {
    int family;
    int index;
    QString name;
  };
  std::vector<Entry> entries;
  for (const QString& name : deviceNames) {
    const auto m = pattern.match(name);
    if (!m.hasMatch()) continue;
    const QString kind = m.captured(1);
    // Ranks the families 0, 1, 2 so that USB adapters come first, then ACM, then plain serial
    // ports.
    const int family = kind == QLatin1String("USB") ? 0 : kind == QLatin1String("ACM") ? 1 : 2;
    entries.push_back({family, m.captured(2).toInt(), name});
  }
  // The numeric sort puts ttyUSB2 before ttyUSB10, the reverse of a string sort.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.family != b.family ? a.family < b.family : a.index < b.index;
  });
  QStringList out;
  for (const auto& e : entries) out << e.name;
  return out;
}

QString ResolveComPort(int number) {
  if (number < 1) return {};
  const QFileInfo link(PortLinkFolder() + QStringLiteral("/com%1").arg(number));
  // isSymLink is tested as well because exists() follows the link and is false for a dangling one;
  // the link's own path is returned, not its target.
  if (link.isSymLink() || link.exists()) return link.absoluteFilePath();
  QStringList names;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) names << info.portName();
  const QStringList ordered = OrderSerialDevices(names);
  // With two ports found, COM3 gives an empty string.
  if (number > ordered.size()) return {};
  // COM numbers start at 1: ordered {ttyUSB0, ttyS0} makes COM2 /dev/ttyS0.
  return QStringLiteral("/dev/") + ordered[number - 1];
}

}  // namespace kelvara
