#include "windows/tuning/tries_view.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>

#include "common/atomic_write.h"

namespace kelvara {

namespace {

QString Figure(const std::optional<double>& v) { return v ? QString::number(*v, 'g', 4) : QStringLiteral("—"); }

}  // namespace

TriesView::TriesView(QWidget* parent) : QTableWidget(parent) {
  setObjectName(QStringLiteral("Tries"));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  verticalHeader()->setVisible(false);
  horizontalHeader()->setStretchLastSection(true);
  setToolTip(QStringLiteral("Click a line to put its gains back into the drive"));
  connect(this, &QTableWidget::cellClicked, this, [this](int row, int) {
    if (onPick_) onPick_(row);
  });
}

void TriesView::ShowTries(const tuning::TriesTable& tries) {
  const auto& rows = tries.rows();
  clear();
  QStringList header = {QStringLiteral("#"), QStringLiteral("kind")};
  if (!rows.empty()) {
    for (const auto& [name, value] : rows.front().gains) header << name;
    for (const tuning::TryFigure& f : rows.front().figures) {
      header << QStringLiteral("%1 (%2)").arg(f.name, f.unit) << QStringLiteral("predicted");
    }
  }
  header << QStringLiteral("pred. error %") << QStringLiteral("verdict");
  setColumnCount(static_cast<int>(header.size()));
  setHorizontalHeaderLabels(header);
  setRowCount(static_cast<int>(rows.size()));
  const std::optional<int> best = tries.BestIndex();
  best_ = best.value_or(-1);
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const tuning::TryRow& r = rows[static_cast<std::size_t>(i)];
    QStringList cells = {best_ == i ? QStringLiteral("%1 ★ best").arg(i) : QString::number(i), r.kind};
    for (const auto& [name, value] : r.gains) cells << QString::number(value);
    for (const tuning::TryFigure& f : r.figures) cells << Figure(f.measured) << Figure(f.predicted);
    cells << Figure(r.predictionErrorPct) << r.verdict;
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (best_ == i) {
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
      }
      setItem(i, c, item);
    }
  }
  resizeColumnsToContents();
  if (!rows.empty()) scrollToBottom();
}

QStringList TriesReportLines(const tuning::TriesTable& tries) {
  QStringList lines;
  const std::optional<int> best = tries.BestIndex();
  for (std::size_t i = 0; i < tries.rows().size(); ++i) {
    const tuning::TryRow& r = tries.rows()[i];
    QStringList parts;
    for (const auto& [name, value] : r.gains) parts << QStringLiteral("%1 %2").arg(name).arg(value);
    QString line = QStringLiteral("Try %1 (%2): %3").arg(i).arg(r.kind, parts.join(QStringLiteral(", ")));
    for (const tuning::TryFigure& f : r.figures) {
      line += QStringLiteral("; %1 %2").arg(f.name, Figure(f.measured));
      if (f.predicted) line += QStringLiteral(" (predicted %1)").arg(Figure(f.predicted));
      if (!f.unit.isEmpty()) line += QLatin1Char(' ') + f.unit;
    }
    if (r.predictionErrorPct) line += QStringLiteral("; prediction error %1 %").arg(Figure(r.predictionErrorPct));
    if (!r.verdict.isEmpty()) line += QStringLiteral("; ") + r.verdict;
    if (best && *best == static_cast<int>(i)) line += QStringLiteral(" — best");
    lines << line;
  }
  return lines;
}

QString TriesCsvPath(const QString& capturePath) {
  const QFileInfo info(capturePath);
  const QString base = info.suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0
                           ? info.completeBaseName()
                           : info.fileName();
  return info.dir().filePath(base + QStringLiteral("-tries.csv"));
}

std::optional<QString> WriteTriesCsv(const QString& capturePath, const QString& window,
                                     const tuning::TriesTable& tries) {
  const QStringList lines = tries.CsvLines();
  if (lines.isEmpty()) return std::nullopt;
  QString text = QStringLiteral("# Tuning assistant tries, %1\n# beside %2\n")
                     .arg(window, QFileInfo(capturePath).fileName());
  text += lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
  return WriteFileAtomically(TriesCsvPath(capturePath), text.toUtf8());
}

}  // namespace kelvara
