#pragma once
// The main window's status bar: "Status:", the link lamp, the line and its health, the
// company, the date and the time, each a sunken panel ("Panel1" .. "Panel9").
#include <QObject>

class QLabel;
class QStatusBar;
class QTimer;

namespace kelvara {

class DriveLink;
class LineStatus;
class LinkLamp;
class SerialPortIo;

class StatusPanels : public QObject {
 public:
  // Fills `bar`; the lamp is attached to its panel, and the clock and the line's panels are
  // refreshed every second.
  StatusPanels(QStatusBar* bar, LinkLamp& lamp, DriveLink& link, SerialPortIo& port);

 private:
  void UpdateClock();

  LineStatus* lineStatus_ = nullptr;
  QLabel* date_ = nullptr;
  QLabel* time_ = nullptr;
  QTimer* clock_ = nullptr;
};

}  // namespace kelvara
