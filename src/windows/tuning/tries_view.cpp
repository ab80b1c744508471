/*
 * Shows the assistant's tries as a read-only table where one row is selected at a time. The
 * columns come from the first row: its gains, then a measured and a predicted column for each
 * figure. The best try is marked and drawn in bold. Clicking a cell passes its row index to
 * onPick_. SetWrappedText sizes a word-wrapped label for its text.
 */
#include "windows/tuning/tries_view.h"

#include <QHeaderView>
#include <QLayout>


namespace kelvara {

namespace {

// A missing value shows as a dash; otherwise four significant digits are used, so 0.123456 shows
// as "0.1235".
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
    // Until onPick_ is set, clicks do nothing.
    if (onPick_) onPick_(row);
  });
}

void TriesView::ShowTries(const tuning::TriesTable& tries) {
  const auto& rows = tries.rows();
  // clear drops both the items and the header labels, so each call rebuilds the table from
  // scratch.
  clear();
  QStringList header = {QStringLiteral("#"), QStringLiteral("kind")};
  // With no rows the header is just "#", "kind", "pred. error %" and "verdict". Two gains and one
  // figure give 2 + 2 + 2 + 2 = 8 columns.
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
  // -1 matches no row index, so with no best try nothing is marked.
  best_ = best.value_or(-1);
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const tuning::TryRow& r = rows[static_cast<std::size_t>(i)];
    QStringList cells = {best_ == i ? QStringLiteral("%1 ★ best").arg(i) : QString::number(i), r.kind};
    for (const auto& [name, value] : r.gains) cells << QString::number(value);
    for (const tuning::TryFigure& f : r.figures) cells << Figure(f.measured) << Figure(f.predicted);
    cells << Figure(r.predictionErrorPct) << r.verdict;
    // Every row is expected to have the same gains and figures as the first row; otherwise its
    // cells no longer line up with the header.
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
  // Scrolling to the bottom keeps the newest try in view.
  if (!rows.empty()) scrollToBottom();
}

void SetWrappedText(QLabel* label, const QString& text) {
  label->setText(text);
  // Before the panel is first laid out the label has no width of its own yet: its parent's,
  // less the layout's margins, is what it will get.
  int width = label->width();
  // A width below 50 is taken to mean the label has not been laid out yet.
  if (width < 50 && label->parentWidget()) {
    const QMargins m = label->parentWidget()->contentsMargins() +
                       (label->parentWidget()->layout() ? label->parentWidget()->layout()->contentsMargins() : QMargins());
    width = label->parentWidget()->width() - m.left() - m.right();
  }
  // The minimum height makes the layout reserve room for every wrapped line; empty text reserves
  // none.
  label->setMinimumHeight(text.isEmpty() ? 0 : label->heightForWidth(width));
}

}  // namespace kelvara
