/*
 * Opens a drive link on a numbered COM port for command-line use and turns failures into
 * single-line texts; the link's messages are kept only as the last text, which Lost appends to its
 * reason.
 */
#include "cli/command_line_link.h"

#include <QDir>
#include <QRegularExpression>
#include <QTextStream>

#include "link/port_naming.h"
#include "link/port_settings.h"

namespace kelvara {

std::optional<int> ComPortNumber(const QString& text) {
  // "com7" gives 7; "COM0" fails the n < 1 check, and more than three digits fail the pattern.
  static const QRegularExpression com(QStringLiteral("^COM([0-9]{1,3})$"), QRegularExpression::CaseInsensitiveOption);
  const auto m = com.match(text);
  const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
  if (n < 1) return std::nullopt;
  return n;
}

bool SupportedBaud(int baud) { return baud == 9600 || baud == 19200 || baud == 38400; }

void CommandOut(const QString& text) { QTextStream(stdout) << text; }

void CommandFail(const char* command, const QString& reason) {
  // simplified() folds a multi-line reason into one line.
  QTextStream(stderr) << "kelvara " << command << ": " << reason.simplified() << '\n';
}

QCoro::Task<> CommandLineLink::KeptMessages::Show(Message message) {
  last = message.text;
  co_return;
}

CommandLineLink::CommandLineLink() : link_(port_, clock_, messages_) {}

CommandLineLink::~CommandLineLink() {
  // A port that was never opened is left alone.
  if (port_.IsOpen()) port_.Close();
}

std::optional<QString> CommandLineLink::Open(int com, int baud) {
  name_ = QStringLiteral("COM%1").arg(com);
  const QString device = ResolveComPort(com);
  // A port that cannot be resolved is reported before any open is tried.
  if (device.isEmpty()) return QStringLiteral("%1 is not present on this computer").arg(name_);
  const QString settings = QStringLiteral("%1,n,8,2").arg(baud);
  const PortOpenResult opened = port_.Open(device, settings);
  if (!opened.ok) {
    return QStringLiteral("cannot open %1 (%2): %3").arg(name_, QDir::toNativeSeparators(device), opened.reason);
  }
  const auto parsed = ParsePortSettings(settings);
  // If the settings text fails to parse, 11 bits per byte are passed.
  link_.LineOpened(static_cast<std::int16_t>(BaudKFromSettings(settings)), parsed ? BitsPerByte(*parsed) : 11,
                   LineInfo{name_, opened.device, baud});
  return std::nullopt;
}

QString CommandLineLink::Lost(const QString& what) const {
  QString reason = QStringLiteral("no answer from the drive on %1 %2").arg(name_, what);
  if (!messages_.last.isEmpty()) reason += QStringLiteral(" (last: %1)").arg(messages_.last);
  return reason;
}

}  // namespace kelvara
