#pragma once
// Two parameter sets side by side (a drive and a file, or two files), and what a load writes.
#include <QString>
#include <vector>

#include "params/parameter_set.h"

namespace kelvara {

struct ComparisonRow {
  ParameterId id;
  QString key;    // "PositionKp"
  QString aText;  // "600", "999.9 r/min", "—" when the set lacks it
  QString bText;
  // The registers differ, or only one set holds the parameter.
  bool changed = false;
};

// One row for every parameter either set holds, in table order.
std::vector<ComparisonRow> CompareSets(const ParameterSet& a, const ParameterSet& b);

// The comparison as aligned plain text for a terminal, with a heading naming the two sides and
// a closing count, e.g.
//
//   Parameter     Drive        File
//   PositionKp    600          800          changed
//   ...
//   1 of 13 parameters differ.
QString ComparisonText(const std::vector<ComparisonRow>& rows, const QString& aTitle,
                       const QString& bTitle);

struct RegisterWrite {
  ParameterId id;
  int reg;
  int value;
};
// The registers whose value in `file` differs from `drive` (or that `drive` lacks), each with
// the value to write, in table order; for the length only the word that differs.
std::vector<RegisterWrite> RegistersToWrite(const ParameterSet& drive, const ParameterSet& file);

}  // namespace kelvara
