/*
 * Lowers a serial port's receive latency in two ways: the kernel's ASYNC_LOW_LATENCY flag, set on
 * the open handle through TIOCGSERIAL and TIOCSSERIAL, and the adapter's latency_timer attribute
 * under sysfs. The attribute goes through LatencyTimerAccess, so tests can replace the file
 * operations. A step that fails only leaves its part of the result empty, and a timer left above 1
 * ms produces a notice on how to lower it by hand.
 */
#include "link/adapter_latency.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace kelvara {

LatencyTimerAccess LatencyTimerAccess::Files() {
  LatencyTimerAccess access;
  access.read = [](const QString& path) -> std::optional<int> {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    // At most 16 bytes are read, and whitespace and the newline are trimmed before parsing.
    const int ms = file.read(16).trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return ms;
  };
  access.write = [](const QString& path, int ms) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray text = QByteArray::number(ms) + '\n';
    // Counts as written only when every byte went out and the flush succeeded.
    return file.write(text) == text.size() && file.flush();
  };
  return access;
}

QString LatencyTimerPath(const QString& device, const QString& sysRoot) {
  const QString name = QFileInfo(device).fileName();
  // Names such as ttyUSB0 or ttyACM3 pass; any other characters mean no path is returned.
  static const QRegularExpression plain(QStringLiteral("^tty[A-Za-z]+[0-9]+$"));
  if (!plain.match(name).hasMatch()) return {};
  return sysRoot + QStringLiteral("/class/tty/") + name + QStringLiteral("/device/latency_timer");
}

QString LatencyNotice(const QString& device, const QString& timerPath, int ms) {
  return QStringLiteral(
             "The USB serial adapter %1 passes the drive's replies on only every %2 ms (its "
             "latency timer), and Kelvara may not lower it. Kelvara waits for the adapter, so "
             "everything works, but each exchange takes longer.\n\n"
             "To set the timer to 1 ms until the adapter is unplugged, run:\n"
             "    echo 1 | sudo tee %3\n"
             "To have it set every time, install Kelvara's udev rules (see \"Connecting a real "
             "drive\" in the README).")
      .arg(device, QString::number(ms), timerPath);
}

AdapterLatency LowerAdapterLatency(int fd, const QString& device,
                                   const QString& sysRoot, const LatencyTimerAccess& access) {
  AdapterLatency result;
  // A negative fd skips the ioctl step but still tries the sysfs timer.
  if (fd >= 0) {
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
      if (serial.flags & ASYNC_LOW_LATENCY) {
        result.lowLatencyMode = true;
      } else {
        serial.flags |= ASYNC_LOW_LATENCY;
        // True only when the driver accepted the flag.
        result.lowLatencyMode = ioctl(fd, TIOCSSERIAL, &serial) == 0;
      }
    }
  }
  const QString path = LatencyTimerPath(device, sysRoot);
  if (path.isEmpty() || !access.read) return result;
  result.timerMs = access.read(path);
  if (!result.timerMs) return result;  // no latency timer: not an FTDI adapter
  result.timerPath = path;
  if (*result.timerMs > 1 && access.write && access.write(path, 1)) {
    // Read again so the result reports the value the system kept, not the value asked for. For
    // example, 16 written to 1 reads back 1 and no notice follows.
    result.timerMs = access.read(path);
  }
  // A failed re-read empties timerMs, and then no notice is made.
  if (result.timerMs && *result.timerMs > 1) {
    result.notice = LatencyNotice(device, path, *result.timerMs);
  }
  return result;
}

}  // namespace kelvara
