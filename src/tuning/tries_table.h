#pragma once
// The table of tries: every cycle's gains, measured and predicted figures, the best row
// marked, so that the engineer can return to any of them; exported as CSV rows beside the
// capture and in the service report.
#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

namespace kelvara::tuning {

struct TryFigure {
  QString name;  // "settling"
  QString unit;  // "ms"
  std::optional<double> measured;
  std::optional<double> predicted;
};

struct TryRow {
  QString kind;  // "opening", "probe", "proposal", "reverted"
  std::vector<std::pair<QString, int>> gains;  // {"Kp", 2000}, ...
  std::vector<TryFigure> figures;
  std::optional<double> predictionErrorPct;
  QString verdict;
  // Lower is better; empty: the row can never be the best (a probe, an unsafe try).
  std::optional<double> score;
};

class TriesTable {
 public:
  int Add(TryRow row);  // returns its index
  void SetVerdict(int index, const QString& verdict);
  void Disqualify(int index);  // unsafe: never the best
  // The row whose gains the tuning keeps: the best, whatever the scores say (a tuning may keep
  // a try for a reason its score does not weigh, such as holding the axis better).
  void MarkKept(int index);
  const std::vector<TryRow>& rows() const { return rows_; }
  // The kept row, or without one the safe row of the lowest score.
  std::optional<int> BestIndex() const;

  // A header line and one line per row: try, kind, the gains, each figure measured and
  // predicted, the prediction error, the verdict, and "best" in the best row.
  QStringList CsvLines() const;

 private:
  std::vector<TryRow> rows_;
  std::optional<int> kept_;
};

}  // namespace kelvara::tuning
