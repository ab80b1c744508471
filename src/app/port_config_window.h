#pragma once
// "Com Config": choose the serial port and baud rate, and open or close the port that every
// exchange uses. Opening sets BaudK, on which all link timing rests.
#include <QString>
#include <QWidget>

class QComboBox;
class QPushButton;

namespace kelvara {

class DriveLink;
class Notifier;
class SerialPortIo;

class PortConfigWindow : public QWidget {
 public:
  static inline const QString kOpenFailed =
      QStringLiteral("Com Not found! Please confirm connection and reconnect!");
  static inline const QString kOpenFailedTitle = QStringLiteral("Com Err!");

  PortConfigWindow(SerialPortIo& port, DriveLink& link, Notifier& notifier,
                   QWidget* parent = nullptr);

  int PortNumber() const { return portNumber_; }
  const QString& PortSettings() const { return portSettings_; }

 private:
  void OnPortSelected(int index);
  void OnBaudSelected(int index);
  void OnOpenPort();

  SerialPortIo& port_;
  DriveLink& link_;
  Notifier& notifier_;
  QComboBox* portList_ = nullptr;
  QComboBox* baudList_ = nullptr;
  QPushButton* openPort_ = nullptr;
  int portNumber_ = 1;
  QString portSettings_;
};

}  // namespace kelvara
