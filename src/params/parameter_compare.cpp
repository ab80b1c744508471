/*
 * Lines up two parameter sets by walking the parameter table, so rows come out in table order
 * whatever order each set holds its entries. It also lays those rows out as padded text columns,
 * and works out which register words a load has to send. CompareSets builds the rows that
 * ComparisonText renders. RegistersToWrite starts from the file's entries and checks each word
 * against the drive's entry.
 */
#include "params/parameter_compare.h"

#include <algorithm>

namespace kelvara {

std::vector<ComparisonRow> CompareSets(const ParameterSet& a, const ParameterSet& b) {
  std::vector<ComparisonRow> rows;
  for (const ParameterInfo& info : ParameterTable()) {
    const ParameterEntry* ea = a.Find(info.id);
    const ParameterEntry* eb = b.Find(info.id);
    if (!ea && !eb) continue;
    ComparisonRow row{info.id, QString::fromLatin1(info.key), ValueText(a, info.id),
                      ValueText(b, info.id), false};
    // A parameter held by only one set counts as changed. Otherwise the whole two-word array is
    // compared, which also holds for one-word parameters because SetRaw zeroes their second word.
    row.changed = !ea || !eb || ea->raw != eb->raw;
    rows.push_back(row);
  }
  return rows;
}

QString ComparisonText(const std::vector<ComparisonRow>& rows, const QString& aTitle,
                       const QString& bTitle) {
  const QString heading = QStringLiteral("Parameter");
  qsizetype w0 = heading.size();
  qsizetype w1 = aTitle.size();
  qsizetype w2 = bTitle.size();
  for (const ComparisonRow& r : rows) {
    w0 = std::max(w0, r.key.size());
    w1 = std::max(w1, r.aText.size());
    w2 = std::max(w2, r.bText.size());
  }
  auto line = [&](const QString& c0, const QString& c1, const QString& c2, const QString& mark) {
    QString text = c0.leftJustified(w0 + 2) + c1.leftJustified(w1 + 2) + c2;
    // Each column is padded to its widest cell plus two spaces, and the mark is pushed past the
    // widest third column so every "changed" lines up. With widths 10, 5 and 5, the mark starts at
    // column 26.
    if (!mark.isEmpty()) text = text.leftJustified(w0 + w1 + w2 + 6) + mark;
    return text + QLatin1Char('\n');
  };
  QString out = line(heading, aTitle, bTitle, {});
  int changed = 0;
  for (const ComparisonRow& r : rows) {
    out += line(r.key, r.aText, r.bText, r.changed ? QStringLiteral("changed") : QString());
    if (r.changed) ++changed;
  }
  out += QStringLiteral("%1 of %2 parameters differ.\n").arg(changed).arg(rows.size());
  return out;
}

std::vector<RegisterWrite> RegistersToWrite(const ParameterSet& drive, const ParameterSet& file) {
  std::vector<RegisterWrite> writes;
  for (const ParameterEntry& e : file.entries()) {
    const ParameterInfo& info = Info(e.id);
    const ParameterEntry* now = drive.Find(e.id);
    for (int i = 0; i < info.RegisterCount(); ++i) {
      const auto k = static_cast<std::size_t>(i);
      // Words are compared one by one, so a length sends only the word that differs. A parameter
      // the drive lacks gets every word written.
      if (!now || now->raw[k] != e.raw[k]) writes.push_back({e.id, info.registers[k], e.raw[k]});
    }
  }
  return writes;
}

}  // namespace kelvara
