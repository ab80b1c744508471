#pragma once
// Status bar panels 3 and 4: which line is open, and how the exchanges on it are going, so
// that a person sees at a glance why a drive seems lost (no port, a slow adapter, a noisy
// cable, a silent drive).
#include <QObject>
#include <QString>
#include <QStringList>

class QLabel;

namespace kelvara {

class DriveLink;
class SerialPortIo;
struct LinkHealth;
struct LineInfo;

QString LineText(const LineInfo& line, bool open);
QString HealthText(const LinkHealth& health);
// The texts for a narrow panel, longest first: the panel shows the first that fits, and its
// tool tip always tells everything.
QStringList LineTexts(const LineInfo& line, bool open);
QStringList HealthTexts(const LinkHealth& health);
QString HealthToolTip(const LinkHealth& health);

class LineStatus : public QObject {
 public:
  LineStatus(QLabel* linePanel, QLabel* healthPanel, DriveLink& link, SerialPortIo& port,
             QObject* parent);
  // Re-reads the port's state (it can close by itself when an adapter is pulled).
  void Refresh();

 private:
  QLabel* linePanel_;
  QLabel* healthPanel_;
  DriveLink& link_;
  SerialPortIo& port_;
};

}  // namespace kelvara
