#pragma once
// The History window's "Compare snapshots" tab: the two parameter snapshots picked last (of
// one drive or of two) side by side, the changed entries in bold, the volatile ones (the test
// move) hidden unless asked for.
#include <QWidget>

#include <vector>

#include "history/history_store.h"

class QCheckBox;
class QLabel;
class QTableWidget;

namespace kelvara {

class SnapshotComparePane : public QWidget {
 public:
  explicit SnapshotComparePane(QWidget* parent = nullptr);

  // The store the snapshots are read from; null: none can be read.
  void SetStore(HistoryStore* store) { store_ = store; }
  // The two latest picks are compared, the earlier as A.
  void Pick(HistoryId id);
  void Unpick(HistoryId id);
  bool Picked(HistoryId id) const;
  const std::vector<HistoryId>& picked() const { return picked_; }
  // Reads the picks again and shows them.
  void ShowDiff();

 private:
  HistoryStore* store_ = nullptr;
  std::vector<HistoryId> picked_;
  QLabel* pickA_ = nullptr;
  QLabel* pickB_ = nullptr;
  QCheckBox* hideVolatile_ = nullptr;
  QTableWidget* diff_ = nullptr;
  QLabel* diffSummary_ = nullptr;
};

}  // namespace kelvara
