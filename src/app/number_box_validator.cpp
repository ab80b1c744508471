/*
 * Strips pasted text down to digits and points while keeping the cursor beside the same kept
 * characters, and reads a box's text as a number.
 */
#include "app/number_box_validator.h"

namespace kelvara {

QValidator::State NumberBoxValidator::validate(QString& input, int& pos) const {
  QString kept;
  kept.reserve(input.size());
  int keptBeforeCursor = 0;
  for (int i = 0; i < input.size(); ++i) {
    const QChar c = input.at(i);
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')) {
      kept += c;
      // Only kept characters before the cursor count: "1a2" with pos 3 keeps "12" and pos becomes
      // 2.
      if (i < pos) ++keptBeforeCursor;
    }
  }
  input = kept;
  pos = keptBeforeCursor;
  return Acceptable;
}

double ParseBoxNumber(const QString& text) {
  QString number;
  bool point = false;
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
