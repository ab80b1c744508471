/*
 * Turns row `index` of the table of tries into a service-history TuningTry. The row is numbered
 * from 1, and each gain whose column appears in `keys` is stored under that parameter's file key.
 * Each figure is stored as measured and, where present, as predicted, along with the best-row flag
 * and the kind with its verdict.
 */
#include "cli/tuning_try_record.h"

namespace kelvara {

TuningTry TryRecord(const tuning::TriesTable& tries, int index,
                    const std::vector<std::pair<QString, ParameterId>>& keys) {
  const tuning::TryRow& row = tries.rows()[static_cast<std::size_t>(index)];
  TuningTry t;
  t.number = index + 1;
  for (const auto& [name, value] : row.gains) {
    for (const auto& [gain, id] : keys)
      if (gain == name) t.gains.append({QString::fromLatin1(Info(id).key), static_cast<double>(value)});
  }
  for (const tuning::TryFigure& f : row.figures) {
    t.figures.push_back(FigureLine{f.name, f.unit, 2, f.measured});
    if (f.predicted) t.predicted.push_back(FigureLine{f.name, f.unit, 2, f.predicted});
  }
  t.best = tries.BestIndex() == index;
  t.note = row.kind + (row.verdict.isEmpty() ? QString() : QStringLiteral(": ") + row.verdict);
  return t;
}

}  // namespace kelvara
