#include "link/qt_serial_port.h"

#include <cerrno>

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include "link/adapter_latency.h"
#include "link/port_settings.h"

namespace kelvara {

QtSerialPort::QtSerialPort() {
  QObject::connect(&port_, &QSerialPort::errorOccurred, &port_,
                   [this](QSerialPort::SerialPortError error) {
                     // A read that found nothing after all is no lost device.
                     if (error == QSerialPort::ResourceError && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                       port_.clearError();
                       return;
                     }
                     if (error == QSerialPort::ResourceError && port_.isOpen()) {
                       // The device went away (an adapter pulled out): the port is closed
                       // and every exchange from now on fails as on a closed port.
                       qWarning("serial port %s closed: %s", qPrintable(port_.portName()),
                                qPrintable(port_.errorString()));
                       port_.close();
                     }
                   });
}

QString DescribeOpenFailure(QSerialPort::SerialPortError error, const QString& systemText,
                            const QString& device, const QList<PortHolder>& holders, bool accessible) {
  QString reason = QStringLiteral("%1: %2").arg(device, systemText);
  if (!holders.isEmpty()) {
    reason += QStringLiteral("\n\nThe port is in use by another program: %1. Close that program, or "
                             "choose another port.")
                  .arg(DescribeHolders(holders));
  } else if (error == QSerialPort::PermissionError && accessible) {
    // Allowed to open it, yet refused: a lock or another program's exclusive open.
    reason += QStringLiteral(
        "\n\nThe port is in use by another program (the system does not say which one). Close "
        "it, or choose another port.");
  } else if (error == QSerialPort::PermissionError) {
    reason += QStringLiteral(
        "\n\nThe user may not have access to serial ports. On Debian, add the user to the "
        "'dialout' group (sudo adduser $USER dialout), then log out and in again.");
  } else if (error == QSerialPort::DeviceNotFoundError) {
    reason += QStringLiteral("\n\nNo such device: check the cable or USB adapter.");
  }
  return reason;
}

PortOpenResult QtSerialPort::Open(const QString& device, const QString& settings) {
  PortOpenResult result;
  if (device.isEmpty()) {
    result.reason = QStringLiteral("No serial port has this number on this computer.");
    return result;
  }
  const auto parsed = ParsePortSettings(settings);
  if (!parsed) {
    result.reason = QStringLiteral("Settings refused: %1").arg(settings);
    return result;
  }
  if (port_.isOpen()) port_.close();
  // A symlink (the emulator's comN) is followed so that the lock file names the real device.
  const QFileInfo info(device);
  const QString path = info.isSymLink() ? info.symLinkTarget() : device;
  port_.setPortName(path);
  port_.setReadBufferSize(0);  // unlimited: a whole trace reply of 1206 bytes must fit
  if (!port_.open(QIODevice::ReadWrite)) {
    const bool accessible = ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
    result.reason = DescribeOpenFailure(port_.error(), port_.errorString(), device, PortHolders(path), accessible);
    return result;
  }
  // A program that opened the port without a lock or an exclusive open does not stop ours; the
  // two would garble each other's exchanges, so the port counts as in use.
  if (const QList<PortHolder> others = ProcessesWithPortOpen(path); !others.isEmpty()) {
    port_.close();
    result.reason = DescribeOpenFailure(QSerialPort::OpenError, QStringLiteral("in use"), device, others, true);
    return result;
  }
  const bool configured =
      port_.setBaudRate(parsed->baud) &&
      port_.setParity(parsed->parity == 'e'   ? QSerialPort::EvenParity
                      : parsed->parity == 'o' ? QSerialPort::OddParity
                                              : QSerialPort::NoParity) &&
      port_.setDataBits(static_cast<QSerialPort::DataBits>(parsed->dataBits)) &&
      port_.setStopBits(parsed->stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
      port_.setFlowControl(QSerialPort::NoFlowControl);
  if (!configured) {
    result.reason = QStringLiteral("%1: settings %2 refused: %3")
                        .arg(device, settings, port_.errorString());
    port_.close();
    return result;
  }
  port_.clear();
  result.ok = true;
  result.device = path;
  const AdapterLatency latency = LowerAdapterLatency(static_cast<int>(port_.handle()), path);
  // Said once per adapter and run: it is advice, not an error.
  if (!latency.notice.isEmpty() && !noticed_.contains(path)) {
    noticed_.insert(path);
    result.notice = latency.notice;
  }
  return result;
}

void QtSerialPort::Close() {
  if (port_.isOpen()) port_.close();
}

bool QtSerialPort::IsOpen() const { return port_.isOpen(); }

void QtSerialPort::ClearOutput() {
  // Only what this program still holds. Bytes handed to the system are on their way: a real
  // line has sent them long before the next request, but a pty holds them until the other end
  // reads, and a busy emulator would lose whole requests that the link counts as sent.
  if (port_.bytesToWrite() > 0) port_.clear(QSerialPort::Output);
}

void QtSerialPort::ClearInput() {
  // Pull what the OS holds, then drop it. No tcflush: flushing under a read notification
  // that is already pending makes its read fail with EAGAIN, which the port reports as a
  // resource error.
  port_.waitForReadyRead(0);
  port_.readAll();
  counted_ = 0;
}

qint64 QtSerialPort::BytesWaiting() {
  if (!port_.isOpen()) return 0;
  port_.waitForReadyRead(0);
  counted_ = port_.bytesAvailable();
  return counted_;
}

QByteArray QtSerialPort::ReadAll() {
  const QByteArray bytes = port_.read(counted_);
  counted_ = 0;
  return bytes;
}

bool QtSerialPort::WriteByte(quint8 byte) {
  const char c = static_cast<char>(byte);
  if (port_.write(&c, 1) != 1) return false;
  port_.flush();
  return true;
}

}  // namespace kelvara
