#pragma once
// The table of tries as the tuning windows show it: one line per step or move the assistant
// recorded, its gains, its figures measured and predicted, the prediction error and the
// verdict, the best line marked. A click on a line asks for that line's gains in the drive.
#include <QLabel>
#include <QTableWidget>

#include <functional>
#include <optional>

#include "tuning/tries_table.h"

namespace kelvara {

class TriesView : public QTableWidget {
 public:
  explicit TriesView(QWidget* parent = nullptr);

  // Replaces the lines with the table's.
  void ShowTries(const tuning::TriesTable& tries);
  // Called with the row's index when the engineer clicks a line.
  void SetOnPick(std::function<void(int row)> onPick) { onPick_ = std::move(onPick); }
  // The line marked best, or -1.
  int bestRow() const { return best_; }

 private:
  std::function<void(int)> onPick_;
  int best_ = -1;
};

// A word-wrapped label of an assistant's panel takes the height its text needs at its width: a
// top-level panel's layout otherwise squeezes it under its neighbour.
void SetWrappedText(QLabel* label, const QString& text);

}  // namespace kelvara
