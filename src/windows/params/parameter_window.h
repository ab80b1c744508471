#pragma once
// "Parameters": a parameter set side by side with another, one row per parameter.
//
// Loading a file: the drive's present values beside the file's, and only after the engineer
// presses "Write changed registers" are the drive's values backed up to a file beside the
// loaded one and the registers that differ written, each read back and its result in the
// table. "Store in drive" then makes the drive keep them. While it is open it counts as the
// open tool window. Comparing two files: the same table, without a drive.
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/tool_scope.h"
#include "params/drive_transfer.h"
#include "params/parameter_compare.h"
#include "params/parameter_set.h"
#include "params/save_and_load.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kelvara {

struct AppContext;

class ParameterWindow : public QWidget {
 public:
  enum Column { kParameter, kA, kB, kChanged, kResult, kColumnCount };

  explicit ParameterWindow(AppContext& ctx, QWidget* parent = nullptr);
  ~ParameterWindow() override;

  // Two files side by side; no drive is involved.
  void ShowComparison(const ParameterSet& a, const QString& aTitle, const ParameterSet& b,
                      const QString& bTitle);
  // Reads the drive's present values of the parameters `file` holds and shows them beside it.
  // The caller has claimed the tool-window rule for this window.
  QCoro::Task<> BeginLoad(ParameterSet file, QString path);

  bool running() const { return running_; }
  bool dead() const { return scope_.dead(); }
  QTableWidget* table() const { return table_; }
  QPushButton* writeButton() const { return write_; }
  QPushButton* storeButton() const { return store_; }
  // The backup written before the last write; empty before one.
  const QString& backupPath() const { return backupPath_; }
  QLabel* summary() const { return summary_; }
  const std::optional<WriteOutcome>& outcome() const { return outcome_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Fill(const std::vector<ComparisonRow>& rows, const QString& aTitle, const QString& bTitle);
  void SetText(QLabel* label, const QString& text);
  void FitToContents();
  void OnWrite();
  void OnStore();
  void UpdateButtons();
  QCoro::Task<> WriteSequence();
  QCoro::Task<> StoreSequence();
  QCoro::Task<> LinkLost(QString extra);
  QCoro::Task<> OnLinkLost(QString message);

  AppContext& ctx_;
  // A load window is one of the tool windows, without a slot of its own.
  ToolScope scope_{this, ctx_, std::nullopt, [this](QString m) { return OnLinkLost(std::move(m)); }};
  QLabel* heading_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* write_ = nullptr;
  QPushButton* store_ = nullptr;
  bool loading_ = false;  // a load window: one of the tool windows
  bool compared_ = false;  // the drive's values are shown
  bool running_ = false;
  QString path_;
  QString backupPath_;
  LoadPlan plan_;  // the file beside the drive, and what writing it changes
  std::optional<WriteOutcome> outcome_;
};

}  // namespace kelvara
