#pragma once
// The few serial port operations the link needs. QSerialPort in the program, an in-memory
// fake in tests.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace kelvara {

struct PortOpenResult {
  bool ok = false;
  QString reason;  // the operating system's reason when the open failed
  QString device;  // the device actually opened (a symlink followed)
  QString notice;  // something the user should know about an opened port, in plain words
};

class SerialPortIo {
 public:
  virtual ~SerialPortIo() = default;
  // `device` is a device path; `settings` a text like "38400,n,8,2".
  virtual PortOpenResult Open(const QString& device, const QString& settings) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual void ClearOutput() = 0;
  virtual void ClearInput() = 0;
  // Bytes waiting in the input buffer, including those the OS holds but has not handed over.
  virtual qint64 BytesWaiting() = 0;
  // Reads every byte counted by the last BytesWaiting().
  virtual QByteArray ReadAll() = 0;
  // Bytes waiting, for a look that is not one of the exchange's counted polls.
  virtual qint64 PeekWaiting() { return BytesWaiting(); }
  virtual bool WriteByte(quint8 byte) = 0;
};

}  // namespace kelvara
