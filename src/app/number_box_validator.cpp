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
      if (i < pos) ++keptBeforeCursor;
    }
  }
  input = kept;
  pos = keptBeforeCursor;
  return Acceptable;
}

}  // namespace kelvara
