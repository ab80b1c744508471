/*
 * Compares two parameter snapshots key by key. DiffSnapshots makes one row per key in a's order,
 * then one for each key only b holds; a row is changed when the raw registers differ or one side
 * lacks the key, and volatile when either side is flagged or in registers 21..27. SnapshotDiffText
 * lays the rows out in aligned columns, hiding volatile rows unless asked, and Changed counts
 * under the same filter.
 */
#include "history/snapshot_diff.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

#include "params/parameter_set.h"

namespace kelvara {

bool IsVolatileRegister(int reg) { return reg >= 21 && reg <= 27; }

int SnapshotDiff::Changed(bool includeVolatile) const {
  // Uses the same rule that SnapshotDiffText uses to hide rows, so that "X of Y parameters differ"
  // counts only rows that were shown.
  return static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const SnapshotDiffRow& r) {
    return r.changed && (includeVolatile || !r.isVolatile);
  }));
}

QString SnapshotValueText(const SnapshotValue& v) {
  if (v.value) {
    const QString number = NumberText(*v.value);
    return v.unit.isEmpty() ? number : number + QLatin1Char(' ') + v.unit;
  }
  // A reg2 of 0 or more marks a value held in two registers; both raw words are then shown.
  if (v.reg2 >= 0) return QStringLiteral("registers %1, %2").arg(v.raw[0]).arg(v.raw[1]);
  return QStringLiteral("register %1").arg(v.raw[0]);
}

SnapshotDiff DiffSnapshots(const SnapshotRow& a, const SnapshotRow& b) {
  SnapshotDiff diff;
  // A linear scan that returns the first value with the key, or null.
  auto find = [](const SnapshotRow& s, const QString& key) -> const SnapshotValue* {
    for (const SnapshotValue& v : s.values) {
      if (v.key == key) return &v;
    }
    return nullptr;
  };
  auto row = [](const SnapshotValue* x, const SnapshotValue* y) {
    const SnapshotValue& any = x ? *x : *y;
    SnapshotDiffRow r;
    r.key = any.key;
    r.reg = any.reg;
    if (x) r.a = SnapshotValueText(*x);
    if (y) r.b = SnapshotValueText(*y);
    // Compares the raw registers rather than the shown text, so two values that print alike but
    // differ in a register still count as changed.
    r.changed = !x || !y || x->raw != y->raw;
    // A row is volatile when either side says so, so a key volatile in only one snapshot is still
    // hidden.
    r.isVolatile = (x && (x->isVolatile || IsVolatileRegister(x->reg))) ||
                   (y && (y->isVolatile || IsVolatileRegister(y->reg)));
    return r;
  };
  for (const SnapshotValue& v : a.values) diff.rows.push_back(row(&v, find(b, v.key)));
  for (const SnapshotValue& v : b.values) {
    if (!find(a, v.key)) diff.rows.push_back(row(nullptr, &v));
  }
  return diff;
}

QString SnapshotDiffText(const SnapshotDiff& diff, const QString& aTitle, const QString& bTitle,
                         bool includeVolatile) {
  const QString none = QString::fromUtf8("—");
  std::vector<std::array<QString, 4>> lines;
  lines.push_back({QStringLiteral("Parameter"), aTitle, bTitle, QString()});
  int shown = 0;
  for (const SnapshotDiffRow& r : diff.rows) {
    if (r.isVolatile && !includeVolatile) continue;
    ++shown;
    QString mark = r.changed ? QStringLiteral("changed") : QString();
    if (r.isVolatile) mark += mark.isEmpty() ? QStringLiteral("volatile") : QStringLiteral(", volatile");
    lines.push_back({r.key, r.a.value_or(none), r.b.value_or(none), mark});
  }
  std::array<qsizetype, 3> width{};
  for (const auto& l : lines) {
    // Column widths cover the heading too, so a long title widens its column.
    for (int i = 0; i < 3; ++i) width[i] = std::max(width[i], l[i].size());
  }
  QString out;
  for (const auto& l : lines) {
    QString line;
    // Three spaces follow each column; trimming keeps rows without a mark free of trailing spaces.
    for (int i = 0; i < 3; ++i) line += l[i].leftJustified(width[i] + 3);
    line += l[3];
    out += line.trimmed() + QLatin1Char('\n');
  }
  const int changed = diff.Changed(includeVolatile);
  out += QStringLiteral("%1 of %2 parameters differ.").arg(changed).arg(shown);
  // Rows left out for being volatile. For example, 30 rows with 7 volatile and hidden give "… of
  // 23 parameters differ. 7 volatile entries …".
  const int hidden = static_cast<int>(diff.rows.size()) - shown;
  if (hidden > 0) {
    out += QStringLiteral(" %1 volatile entr%2 (the test move) not compared.")
               .arg(hidden)
               .arg(hidden == 1 ? QStringLiteral("y") : QStringLiteral("ies"));
  }
  return out + QLatin1Char('\n');
}

QString SnapshotTitle(const SnapshotRow& s) {
  return QStringLiteral("#%1 %2, %3, %4")
      .arg(s.id)
      .arg(s.driveName, SnapshotKindName(s.kind),
           s.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

}  // namespace kelvara
