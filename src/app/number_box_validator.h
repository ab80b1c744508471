#pragma once
// The tuning windows' number boxes: what pasted or dropped text may bring into one, and what
// number its text stands for.
#include <QString>
#include <QValidator>

namespace kelvara {

// What pasted or dropped text may bring into a parameter box: the same characters as typed
// keys (digits and the decimal point); everything else is left out, as the key filter
// swallows it. Typed keys never get here with anything else, and text the program sets is
// not checked.
class NumberBoxValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

// A box's text as a number: leading digits with at most one decimal point; anything after
// is ignored; an empty or non-numeric text is 0.
double ParseBoxNumber(const QString& text);

}  // namespace kelvara
