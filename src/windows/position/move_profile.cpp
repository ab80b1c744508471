/*
 * Turns the test-move box values into the drive's register units and returns nullopt for any value
 * outside the range the drive accepts.
 */
#include "windows/position/move_profile.h"

#include "link/frame.h"

namespace kelvara {

std::optional<float> MoveSpeedFrom(float rpm, float encoderLines) {
  const float speed = rpm * encoderLines / 1200.0f;
  // !(x > 0) also rejects NaN. For example, 1000 r/min with 2500 lines gives 2083.33.
  if (speed > 65535.0f || !(speed > 0.0f)) return std::nullopt;
  return speed;
}

std::optional<float> MoveAccelFrom(float accel, float encoderLines) {
  const float value = accel * encoderLines / 2000.0f / 20.0f;
  if (value > 65535.0f || !(value > 1.0f)) return std::nullopt;
  return value;
}

std::optional<LengthWords> SplitMoveLength(double counts) {
  if (counts >= 2147483647.0 || !(counts > 0.0)) return std::nullopt;
  const auto whole = RoundHalfEven(counts);
  if (!whole) return std::nullopt;
  LengthWords w;
  // Integer division of the rounded count: 100000 gives high 1 and low 34464, and 100000.4 gives
  // low 34464.4.
  const std::int32_t high = *whole / 65536;
  w.high = static_cast<float>(high);
  w.low = static_cast<float>(counts - static_cast<double>(high) * 65536.0);
  return w;
}

std::optional<float> MoveDwellFrom(float ms) {
  const float dwell = ms * 2.0f;
  if (dwell > 32767.0f || !(dwell > 0.0f)) return std::nullopt;
  return dwell;
}

std::optional<float> MoveRepeatFrom(float times) {
  if (times > 32767.0f || !(times > 0.0f)) return std::nullopt;
  return times;
}

double ParseBoxNumber(const QString& text) {
  QString number;
  bool point = false;
  // Only ASCII digits and the first point are taken: "12.5mm" gives 12.5, "1.2.3" gives 1.2, "-3"
  // gives 0.
  for (const QChar c : text) {
    if (c.isDigit() && c.unicode() < 128) {
      number.append(c);
    } else if (c == QLatin1Char('.') && !point) {
      point = true;
      number.append(c);
    } else {
      break;
    }
  }
  if (number.isEmpty() || number == QLatin1String(".")) return 0.0;
  bool ok = false;
  const double value = number.toDouble(&ok);
  return ok ? value : 0.0;
}

}  // namespace kelvara
