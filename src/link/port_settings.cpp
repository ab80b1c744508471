/*
 * Parses the settings text into PortSettings, refusing anything malformed as a whole, and takes
 * the baud rate in thousands from its leading digits.
 */
#include "link/port_settings.h"

#include <QStringList>

namespace kelvara {

std::optional<PortSettings> ParsePortSettings(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(','));
  // Exactly four comma-separated fields: "38400,n,8" is refused.
  if (parts.size() != 4) return std::nullopt;
  bool ok = false;
  PortSettings s;
  s.baud = parts[0].trimmed().toInt(&ok);
  if (!ok || s.baud <= 0) return std::nullopt;
  // Case-insensitive, stored lower-case: "N" becomes 'n'.
  const QString parity = parts[1].trimmed().toLower();
  if (parity != QLatin1String("n") && parity != QLatin1String("e") &&
      parity != QLatin1String("o")) {
    return std::nullopt;
  }
  s.parity = parity[0].toLatin1();
  s.dataBits = parts[2].trimmed().toInt(&ok);
  if (!ok || s.dataBits < 5 || s.dataBits > 8) return std::nullopt;
  s.stopBits = parts[3].trimmed().toInt(&ok);
  if (!ok || (s.stopBits != 1 && s.stopBits != 2)) return std::nullopt;
  return s;
}

int BaudKFromSettings(const QString& text) {
  int i = 0;
  qint64 number = 0;
  // Reads leading digits only and stops at 100000000 to stay in range: "38400,n,8,2" gives 38400,
  // so 38; text starting with a non-digit gives 0.
  while (i < text.size() && text[i].isDigit() && number < 100000000) {
    number = number * 10 + text[i].digitValue();
    ++i;
  }
  return static_cast<int>(number / 1000);
}

}  // namespace kelvara
