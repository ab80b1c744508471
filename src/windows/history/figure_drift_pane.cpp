/*
 * Lets the user pick one recorded step figure of a drive and hands its values over time to a
 * FigurePlot. The owner calls SetStore first, then for each drive Clear, List and Plot in that
 * order. List fills the combo box with its signals blocked, so the owner's Plot call draws the
 * first chart. After that, changing the combo box redraws for the drive remembered by the last
 * Plot call. Each entry carries a {window, name} pair, which Plot uses as its key into the store.
 */
#include "windows/history/figure_drift_pane.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "windows/history/figure_plot.h"

namespace kelvara {

FigureDriftPane::FigureDriftPane(QWidget* parent) : QWidget(parent) {
  auto* driftBox = new QVBoxLayout(this);
  auto* figureRow = new QHBoxLayout;
  auto* figureLabel = new QLabel(QStringLiteral("Figure:"), this);
  figure_ = new QComboBox(this);
  figure_->setObjectName(QStringLiteral("Figure"));
  figureLabel->setBuddy(figure_);
  figureRow->addWidget(figureLabel);
  figureRow->addWidget(figure_, 1);
  driftBox->addLayout(figureRow);
  plot_ = new FigurePlot(this);
  driftBox->addWidget(plot_, 1);
  // Uses drive_, the drive passed to the last Plot call. A change of figure therefore redraws the
  // same drive.
  connect(figure_, &QComboBox::currentIndexChanged, this, [this] { Plot(drive_); });
}

void FigureDriftPane::Clear() {
  // Blocking signals stops the emptied combo box from firing a Plot on the old drive.
  figure_->blockSignals(true);
  figure_->clear();
  figure_->blockSignals(false);
}

// Adds entries without clearing the box, so Clear must come first. A failed read leaves the box as
// it was.
void FigureDriftPane::List(HistoryId drive) {
  auto names = store_->FigureNames(drive);
  if (!names.ok()) return;
  // Keeps both the additions and the preferred choice below from triggering Plot. The caller plots
  // once afterwards.
  QSignalBlocker block(figure_);
  for (const auto& [window, name] : *names.value) {
    figure_->addItem(QStringLiteral("%1: %2").arg(window, name), QStringList{window, name});
  }
  // The overshoot of the position step, where there is one: the drift an engineer asks about first.
  const int preferred = figure_->findText(QStringLiteral("overshoot"), Qt::MatchContains);
  if (preferred >= 0) figure_->setCurrentIndex(preferred);
}

// The figure's unit and decimals come from the capture of the series' last point. Any failure
// leaves the plot empty, or falls back to no unit and one decimal.
void FigureDriftPane::Plot(std::optional<HistoryId> drive) {
  drive_ = drive;
  const QStringList which = figure_->currentData().toStringList();
  // Without a store, a drive or a complete {window, name} entry, the plot is emptied. Given an
  // empty title, it then shows its prompt.
  if (!store_ || !drive || which.size() != 2) {
    plot_->SetSeries({}, QString(), QString(), 1);
    return;
  }
  auto series = store_->FigureSeries(*drive, which[0], which[1]);
  QString unit;
  int decimals = 1;
  if (series.ok() && !series.value->empty()) {
    auto capture = store_->Capture(series.value->back().captureId);
    if (capture.ok() && *capture.value) {
      for (const FigureLine& f : (*capture.value)->figures) {
        // The loop does not stop at a match, so if several figures share the name, the last one
        // wins.
        if (f.name == which[1]) {
          unit = f.unit;
          decimals = f.decimals;
        }
      }
    }
  }
  plot_->SetSeries(series.ok() ? *series.value : std::vector<FigurePoint>{}, which[1], unit, decimals);
}

}  // namespace kelvara
