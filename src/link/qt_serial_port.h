#pragma once
#include <QSerialPort>
#include <QSet>
#include <QString>

#include "link/port_holders.h"
#include "link/serial_port_io.h"

namespace kelvara {

// The real serial port. A port that vanishes (a USB adapter pulled out) is closed, so the
// link sees a closed port and fails its exchange instead of waiting on a dead device.
class QtSerialPort : public SerialPortIo {
 public:
  QtSerialPort();
  PortOpenResult Open(const QString& device, const QString& settings) override;
  void Close() override;
  bool IsOpen() const override;
  void ClearOutput() override;
  void ClearInput() override;
  qint64 BytesWaiting() override;
  QByteArray ReadAll() override;
  bool WriteByte(quint8 byte) override;

 private:
  QSerialPort port_;
  qint64 counted_ = 0;
  QSet<QString> noticed_;  // adapters whose slow latency timer the user has been told about
};

// Explains an open failure in the operating system's terms, with the usual remedy. `holders`
// are the other programs known to hold the port; `accessible` whether this user may open the
// device at all. A port that is in use says so first: the `dialout` group only helps a user
// who lacks access.
QString DescribeOpenFailure(QSerialPort::SerialPortError error, const QString& systemText,
                            const QString& device, const QList<PortHolder>& holders, bool accessible);

}  // namespace kelvara
