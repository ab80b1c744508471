/*
 * Assembles reply frames byte by byte for tests. Bytes packs small ints, ReadReply lays out
 * device, function 3, a two-byte byte count and big-endian registers, and WithCrc appends the
 * checksum that closes each frame. Hex prints a frame as spaced uppercase hex for readable failure
 * messages.
 */
#pragma once
// Builds reply frames for tests, independent of the code under test.
#include <QByteArray>
#include <QString>

#include <vector>

#include <initializer_list>

#include "link/crc16.h"

namespace kelvara::test {

inline QByteArray WithCrc(QByteArray body) {
  const auto crc = Crc16Modbus(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(body.constData()), static_cast<std::size_t>(body.size())));
  // The checksum goes low byte first, then high.
  body.append(static_cast<char>(crc & 0xFF));
  body.append(static_cast<char>(crc >> 8));
  return body;
}

inline QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(static_cast<char>(v));
  return out;
}

// A read reply with a two-byte byte count.
inline QByteArray ReadReply(const std::vector<int>& registers, int device = 1) {
  QByteArray body = Bytes({device, 3});
  const int count = static_cast<int>(registers.size()) * 2;
  // High byte first: three registers give a count of 6, sent as 00 06.
  body.append(static_cast<char>(count >> 8));
  body.append(static_cast<char>(count & 0xFF));
  for (int r : registers) {
    body.append(static_cast<char>((r >> 8) & 0xFF));
    body.append(static_cast<char>(r & 0xFF));
  }
  return WithCrc(body);
}

inline QString Hex(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

}  // namespace kelvara::test
