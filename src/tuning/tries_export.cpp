/*
 * Writes the table of tries out in two forms. One form is a readable line per try for a report.
 * The other is a CSV file named after an exported capture and placed beside it. The CSV body comes
 * from TriesTable::CsvLines, preceded by two '#' lines. The file is written through
 * WriteFileAtomically.
 */
#include "tuning/tries_export.h"

#include <QDir>
#include <QFileInfo>

#include "common/atomic_write.h"

namespace kelvara::tuning {

namespace {

// Four significant digits, and a dash for a figure that was not measured or predicted.
QString Figure(const std::optional<double>& v) { return v ? QString::number(*v, 'g', 4) : QStringLiteral("—"); }

}  // namespace

QStringList TriesReportLines(const TriesTable& tries) {
  QStringList lines;
  const std::optional<int> best = tries.BestIndex();
  for (std::size_t i = 0; i < tries.rows().size(); ++i) {
    const TryRow& r = tries.rows()[i];
    QStringList parts;
    for (const auto& [name, value] : r.gains) parts << QStringLiteral("%1 %2").arg(name).arg(value);
    // Tries are numbered from 0, the same numbering as in the CSV's "try" column.
    QString line = QStringLiteral("Try %1 (%2): %3").arg(i).arg(r.kind, parts.join(QStringLiteral(", ")));
    for (const TryFigure& f : r.figures) {
      line += QStringLiteral("; %1 %2").arg(f.name, Figure(f.measured));
      // The unit follows the predicted value, so it is shared by both numbers: "settling 4.2
      // (predicted 3.9) ms".
      if (f.predicted) line += QStringLiteral(" (predicted %1)").arg(Figure(f.predicted));
      if (!f.unit.isEmpty()) line += QLatin1Char(' ') + f.unit;
    }
    if (r.predictionErrorPct) line += QStringLiteral("; prediction error %1 %").arg(Figure(r.predictionErrorPct));
    if (!r.verdict.isEmpty()) line += QStringLiteral("; ") + r.verdict;
    // BestIndex is looked up once, before the loop, and compared with each row's index.
    if (best && *best == static_cast<int>(i)) line += QStringLiteral(" — best");
    lines << line;
  }
  return lines;
}

QString TriesCsvPath(const QString& capturePath) {
  const QFileInfo info(capturePath);
  // Only a trailing ".csv" suffix, in any case, is replaced: "run.CSV" gives "run-tries.csv",
  // "a.b.csv" gives "a.b-tries.csv", and "run.dat" gives "run.dat-tries.csv".
  const QString base = info.suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0
                           ? info.completeBaseName()
                           : info.fileName();
  return info.dir().filePath(base + QStringLiteral("-tries.csv"));
}

std::optional<QString> WriteTriesCsv(const QString& capturePath, const QString& window,
                                     const TriesTable& tries) {
  const QStringList lines = tries.CsvLines();
  // An empty table writes no file and returns nullopt, the same value the header gives for
  // success.
  if (lines.isEmpty()) return std::nullopt;
  QString text = QStringLiteral("# Tuning assistant tries, %1\n# beside %2\n")
                     .arg(window, QFileInfo(capturePath).fileName());
  text += lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
  // The result is whatever the atomic write reports.
  return WriteFileAtomically(TriesCsvPath(capturePath), text.toUtf8());
}

}  // namespace kelvara::tuning
