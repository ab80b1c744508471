#pragma once
// The port's settings text: baud rate, parity, data bits, stop bits, e.g. "38400,n,8,2".
#include <QString>

#include <optional>

namespace kelvara {

struct PortSettings {
  int baud = 0;
  char parity = 'n';  // n, e, o
  int dataBits = 8;
  int stopBits = 1;
};

std::optional<PortSettings> ParsePortSettings(const QString& text);

// Line bits per byte of the frame: start bit, data bits, parity bit if any, stop bits.
inline int BitsPerByte(const PortSettings& s) {
  return 1 + s.dataBits + (s.parity == 'n' ? 0 : 1) + s.stopBits;
}

// BaudK: the leading number of the settings text divided by 1000, remainder dropped.
int BaudKFromSettings(const QString& text);

}  // namespace kelvara
