/*
 * Builds the line and health texts of the status bar, each also as a list from longest to shortest
 * for SetFittingText, and keeps both panels current. LineStatus refreshes once when made and again
 * on each HealthChanged from the link. The line panel's tool tip holds the full line text, and the
 * health panel's holds a breakdown of the retries.
 */
#include "app/line_status.h"

#include <QLabel>

#include "app/text_fit.h"
#include "link/drive_link.h"
#include "link/serial_port_io.h"

namespace kelvara {

QString LineText(const LineInfo& line, bool open) {
  // With no port name the text is empty, so the line panel stays blank until a port has been
  // chosen.
  if (line.portName.isEmpty()) return {};
  if (!open) return QStringLiteral("%1 closed").arg(line.portName);
  return QStringLiteral("%1 %2 %3").arg(line.portName, line.device, QString::number(line.baud));
}

QString HealthText(const LinkHealth& h) {
  QString text = QStringLiteral("Good %1  Retries %2  Time-outs %3  Rejected %4")
                     .arg(h.good)
                     .arg(h.retries())
                     .arg(h.timeouts)
                     .arg(h.rejected);
  // The latency part appears only when it is positive, so a link that has learned none shows the
  // four counts alone.
  if (h.learnedLatencyMs > 0) text += QStringLiteral("  Latency +%1 ms").arg(h.learnedLatencyMs);
  return text;
}

QStringList LineTexts(const LineInfo& line, bool open) {
  const QString full = LineText(line, open);
  // A closed port or an empty device name gives just the full text, for example "COM3 closed",
  // with no shorter forms.
  if (!open || line.device.isEmpty()) return {full};
  // For port COM3 at 9600 baud the list runs from the full text to "COM3 9600" and then to "COM3".
  return {full, QStringLiteral("%1 %2").arg(line.portName, QString::number(line.baud)), line.portName};
}

QStringList HealthTexts(const LinkHealth& h) {
  const QString latency =
      h.learnedLatencyMs > 0 ? QStringLiteral(" +%1 ms").arg(h.learnedLatencyMs) : QString();
  // The shortest form drops the labels and the latency: counts of 120 good, 3 retries, 1 time-out
  // and 0 rejected give "120/3/1/0".
  return {HealthText(h),
          QStringLiteral("Good %1 Retr %2 T/O %3 Rej %4").arg(h.good).arg(h.retries()).arg(h.timeouts).arg(h.rejected) +
              latency,
          QStringLiteral("%1/%2/%3/%4").arg(h.good).arg(h.retries()).arg(h.timeouts).arg(h.rejected)};
}

QString HealthToolTip(const LinkHealth& h) {
  return QStringLiteral(
             "Exchanges since the port was opened:\n"
             "Good: %1 answered at once\n"
             "Retries: %2 attempts repeated, of which\n"
             "  %3 answered too late (a slow adapter or drive),\n"
             "  %4 not answered at all (time-outs: cable, port, drive off?),\n"
             "  %5 answered wrongly (checksum, device or length: noise on the line?)\n"
             "Stale bytes discarded: %6\n"
             "Latency the link waits for: %7 ms")
      .arg(h.good)
      .arg(h.retries())
      .arg(h.late)
      .arg(h.timeouts)
      .arg(h.rejected)
      .arg(h.staleBytes)
      .arg(h.learnedLatencyMs);
}

LineStatus::LineStatus(QLabel* linePanel, QLabel* healthPanel, DriveLink& link,
                       SerialPortIo& port, QObject* parent)
    : QObject(parent), linePanel_(linePanel), healthPanel_(healthPanel), link_(link), port_(port) {
  connect(&link_, &DriveLink::HealthChanged, this, [this] { Refresh(); });
  Refresh();
}

void LineStatus::Refresh() {
  const bool open = port_.IsOpen();
  SetFittingText(linePanel_, LineTexts(link_.line(), open));
  linePanel_->setToolTip(LineText(link_.line(), open));
  // The health panel is left as it is until a line has a port name.
  if (link_.line().portName.isEmpty()) return;  // nothing opened yet: the panels stay empty
  SetFittingText(healthPanel_, HealthTexts(link_.health()));
  healthPanel_->setToolTip(HealthToolTip(link_.health()));
}

}  // namespace kelvara
