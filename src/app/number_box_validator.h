#pragma once
// What pasted or dropped text may bring into a parameter box: the same characters as typed
// keys (digits and the decimal point); everything else is left out, as the key filter
// swallows it. Typed keys never get here with anything else, and text the program sets is
// not checked.
#include <QValidator>

namespace kelvara {

class NumberBoxValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

}  // namespace kelvara
