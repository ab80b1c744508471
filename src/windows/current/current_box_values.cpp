#include "windows/current/current_box_values.h"

#include <charconv>
#include <cmath>

#include "drive/parameter_table.h"

namespace kelvara {

namespace {

constexpr BoxClamp kStepAmps{kStepAmpsMax, 0, 0};

// Format "0.00" / "0": rounded to the decimals, and never a "-0".
QString Fixed(double value, int decimals) {
  QString text = QString::number(value, 'f', decimals);
  if (text.startsWith(QLatin1Char('-')) && text.toDouble() == 0.0) text.remove(0, 1);
  return text;
}

}  // namespace

// A NaN, should one ever get here, takes the fallback as a value not above the lower limit.
float ClampCurrentKp(float value) { return Info(ParameterId::kCurrentKp).onEnter.Apply(value); }
float ClampCurrentKiOnStart(float value) { return Info(ParameterId::kCurrentKi).onStart.Apply(value); }
float ClampCurrentKiOnEnter(float value) { return Info(ParameterId::kCurrentKi).onEnter.Apply(value); }

float ClampStepAmps(float value) { return kStepAmps.Apply(value); }

QString PlainDecimal(float value) {
  if (!std::isfinite(value)) return QStringLiteral("0");
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return QString::number(static_cast<double>(value), 'f', 6);
  QString text = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
  if (text == QLatin1String("-0")) text = QStringLiteral("0");
  return text;
}

QString HeightLabel(float viewHeight) { return Fixed(-static_cast<double>(viewHeight), 2); }
QString WidthLabel(float viewWidth) { return Fixed(static_cast<double>(viewWidth), 0); }

}  // namespace kelvara
