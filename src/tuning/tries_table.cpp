/*
 * Holds the tries of a tuning session as rows. Each row has gains, named figures, a prediction
 * error, a verdict and an optional score. The best row is chosen by a kept mark, or failing that
 * by the lowest score among rows that still have one. CsvLines turns the rows into CSV text, which
 * tries_export writes to disk.
 */
#include "tuning/tries_table.h"

namespace kelvara::tuning {

namespace {

// A field holding a comma, a quote or a newline is wrapped in quotes, with each inner quote
// doubled: a"b,c becomes "a""b,c".
QString Field(const QString& text) {
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))) {
    return text;
  }
  QString quoted = text;
  quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A missing figure leaves its CSV cell empty.
QString Number(const std::optional<double>& v) { return v ? QString::number(*v, 'g', 6) : QString(); }

}  // namespace

int TriesTable::Add(TryRow row) {
  rows_.push_back(std::move(row));
  return static_cast<int>(rows_.size()) - 1;
}

void TriesTable::SetVerdict(int index, const QString& verdict) {
  // An index outside the table is ignored, here and in Disqualify and MarkKept.
  if (index >= 0 && index < static_cast<int>(rows_.size())) rows_[static_cast<std::size_t>(index)].verdict = verdict;
}

void TriesTable::Disqualify(int index) {
  if (index >= 0 && index < static_cast<int>(rows_.size())) rows_[static_cast<std::size_t>(index)].score.reset();
  // Disqualifying the kept row also drops the mark, so BestIndex falls back to the scores.
  if (kept_ == index) kept_.reset();
}

void TriesTable::MarkKept(int index) {
  if (index >= 0 && index < static_cast<int>(rows_.size())) kept_ = index;
}

std::optional<int> TriesTable::BestIndex() const {
  if (kept_) return kept_;
  std::optional<int> best;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (!rows_[i].score) continue;
    // The comparison is strict, so among equal scores the earliest row stays best.
    if (!best || *rows_[i].score < *rows_[static_cast<std::size_t>(*best)].score) best = static_cast<int>(i);
  }
  return best;
}

QStringList TriesTable::CsvLines() const {
  QStringList lines;
  if (rows_.empty()) return lines;
  QStringList header = {QStringLiteral("try"), QStringLiteral("kind")};
  // The columns follow the first row's gains and figures. Each later row writes its values in its
  // own order, so rows line up only when they share that layout.
  for (const auto& [name, value] : rows_.front().gains) header << name;
  for (const TryFigure& f : rows_.front().figures) {
    const QString unit = f.unit.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(f.unit);
    header << f.name + QStringLiteral(" measured") + unit << f.name + QStringLiteral(" predicted") + unit;
  }
  header << QStringLiteral("prediction error (%)") << QStringLiteral("verdict") << QStringLiteral("best");
  lines << header.join(QLatin1Char(','));
  const std::optional<int> best = BestIndex();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const TryRow& r = rows_[i];
    QStringList f = {QString::number(i), Field(r.kind)};
    for (const auto& [name, value] : r.gains) f << QString::number(value);
    for (const TryFigure& fig : r.figures) f << Number(fig.measured) << Number(fig.predicted);
    f << Number(r.predictionErrorPct) << Field(r.verdict)
      << (best && *best == static_cast<int>(i) ? QStringLiteral("best") : QString());
    lines << f.join(QLatin1Char(','));
  }
  return lines;
}

}  // namespace kelvara::tuning
