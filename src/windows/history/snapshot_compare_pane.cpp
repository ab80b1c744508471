/*
 * Compares two picked parameter snapshots in a table with columns for the key, A and B. Pick,
 * Unpick and Picked only maintain the ordered list of up to two ids, and the owner calls ShowDiff
 * afterwards to redraw. ShowDiff reads every pick from the store, labels A and B, and lists
 * DiffSnapshots' rows. Changed rows are marked, and volatile ones are skipped while the checkbox
 * is ticked. Toggling the checkbox redraws on its own.
 */
#include "windows/history/snapshot_compare_pane.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

#include <algorithm>

#include "history/snapshot_diff.h"

namespace kelvara {

SnapshotComparePane::SnapshotComparePane(QWidget* parent) : QWidget(parent) {
  auto* compareBox = new QGridLayout(this);
  pickA_ = new QLabel(QStringLiteral("A: tick a snapshot"), this);
  pickA_->setObjectName(QStringLiteral("PickA"));
  pickB_ = new QLabel(QStringLiteral("B: tick another"), this);
  pickB_->setObjectName(QStringLiteral("PickB"));
  hideVolatile_ = new QCheckBox(QStringLiteral("&Hide volatile entries (the test move)"), this);
  hideVolatile_->setObjectName(QStringLiteral("HideVolatile"));
  hideVolatile_->setChecked(true);
  diff_ = new QTableWidget(0, 3, this);
  diff_->setObjectName(QStringLiteral("Diff"));
  diff_->setAccessibleName(QStringLiteral("Snapshot comparison"));
  diff_->setHorizontalHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("A"), QStringLiteral("B")});
  diff_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  diff_->verticalHeader()->setVisible(false);
  diff_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  diff_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  diffSummary_ = new QLabel(this);
  diffSummary_->setObjectName(QStringLiteral("DiffSummary"));
  compareBox->addWidget(pickA_, 0, 0);
  compareBox->addWidget(pickB_, 1, 0);
  compareBox->addWidget(hideVolatile_, 0, 1, 2, 1, Qt::AlignRight);
  compareBox->addWidget(diff_, 2, 0, 1, 2);
  compareBox->addWidget(diffSummary_, 3, 0, 1, 2);
  connect(hideVolatile_, &QCheckBox::toggled, this, [this] { ShowDiff(); });
}

// Moves the id to the end and keeps at most two ids, dropping the oldest. Picking 9 with [3, 7]
// gives [7, 9]. Picking 3 again with [3, 7] gives [7, 3], which swaps A and B.
void SnapshotComparePane::Pick(HistoryId id) {
  std::erase(picked_, id);
  picked_.push_back(id);
  if (picked_.size() > 2) picked_.erase(picked_.begin());
}

void SnapshotComparePane::Unpick(HistoryId id) { std::erase(picked_, id); }

bool SnapshotComparePane::Picked(HistoryId id) const {
  return std::find(picked_.begin(), picked_.end(), id) != picked_.end();
}

// Picks that cannot be read are skipped. If only one of two is readable, it becomes A, B shows the
// prompt, and the table stays empty.
void SnapshotComparePane::ShowDiff() {
  diff_->setRowCount(0);
  diffSummary_->clear();
  std::vector<SnapshotRow> rows;
  for (HistoryId id : picked_) {
    // Without a store each pick counts as a failed read, so only the prompts show.
    auto s = store_ ? store_->Snapshot(id) : StoreResult<std::optional<SnapshotRow>>::Fail({});
    if (s.ok() && *s.value) rows.push_back(**s.value);
  }
  pickA_->setText(rows.size() > 0 ? QStringLiteral("A: ") + SnapshotTitle(rows[0]) : QStringLiteral("A: tick a snapshot"));
  pickB_->setText(rows.size() > 1 ? QStringLiteral("B: ") + SnapshotTitle(rows[1]) : QStringLiteral("B: tick another"));
  if (rows.size() < 2) return;
  const bool hide = hideVolatile_->isChecked();
  const SnapshotDiff diff = DiffSnapshots(rows[0], rows[1]);
  const QString none = QString::fromUtf8("—");
  for (const SnapshotDiffRow& r : diff.rows) {
    if (hide && r.isVolatile) continue;
    const int at = diff_->rowCount();
    diff_->insertRow(at);
    const QString key = r.isVolatile ? r.key + QStringLiteral(" (volatile)") : r.key;
    // A key present on only one side shows a dash on the other.
    const QStringList cells{key, r.a.value_or(none), r.b.value_or(none)};
    for (int c = 0; c < 3; ++c) {
      auto* cell = new QTableWidgetItem(cells[c]);
      if (r.changed) {
        QFont f = cell->font();
        f.setBold(true);
        cell->setFont(f);
        // The selection colour, faint: it reads on light and dark palettes alike.
        QColor mark = palette().color(QPalette::Highlight);
        mark.setAlpha(60);
        cell->setBackground(mark);
        cell->setToolTip(QStringLiteral("changed"));
      }
      diff_->setItem(at, c, cell);
    }
  }
  // Changed is given whether volatile rows are shown, so the count follows what the table
  // displays.
  const int changed = diff.Changed(!hide);
  // The two suffixes give "1 parameter differs" and "3 parameters differ".
  diffSummary_->setText(changed == 0 ? QStringLiteral("The two snapshots hold the same values.")
                                     : QStringLiteral("%1 parameter%2 differ%3 (in bold).")
                                           .arg(changed)
                                           .arg(changed == 1 ? QString() : QStringLiteral("s"))
                                           .arg(changed == 1 ? QStringLiteral("s") : QString()));
}

}  // namespace kelvara
