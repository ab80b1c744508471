#pragma once
// The History window's "Figure over time" tab: one step figure of the chosen drive (the
// overshoot of the position step where there is one) over its recorded captures.
#include <QWidget>

#include <optional>

#include "history/history_store.h"

class QComboBox;

namespace kelvara {

class FigurePlot;

class FigureDriftPane : public QWidget {
 public:
  explicit FigureDriftPane(QWidget* parent = nullptr);

  // The store the figures are read from; null: none can be read.
  void SetStore(HistoryStore* store) { store_ = store; }
  // No figures listed (a drive is being read).
  void Clear();
  // The figures recorded for `drive`, the preferred one chosen.
  void List(HistoryId drive);
  // The chosen figure of `drive` over time; an empty plot without a drive.
  void Plot(std::optional<HistoryId> drive);

 private:
  HistoryStore* store_ = nullptr;
  std::optional<HistoryId> drive_;
  QComboBox* figure_ = nullptr;
  FigurePlot* plot_ = nullptr;
};

}  // namespace kelvara
