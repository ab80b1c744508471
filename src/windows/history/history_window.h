#pragma once
// The History window (Option > History…): the drives of the service history with a search, the
// chosen drive's visits and what each recorded, two parameter snapshots side by side (of one
// drive or of two), a step figure over time, and export and import of a drive's history.
//
// It reads the store only; it never talks to the drive, so it is not a tool window and stays
// open beside the others. Recording is the recorder's (history/history_recorder.h).
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "history/history_store.h"
#include "history/history_url.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvara {

class FigureDriftPane;
class FileChooser;
class Notifier;
class SnapshotComparePane;

class HistoryWindow : public QWidget {
 public:
  static inline const QString kCaption = QStringLiteral("History");

  // `notifier` null: messages go to a message box of the window's own.
  HistoryWindow(const HistoryUrlResult& url, Notifier* notifier, QWidget* parent = nullptr);
  ~HistoryWindow() override;

  // "Open as ghost" on a capture hands it here; the chart window of its kind shows it faintly
  // behind its own ("compare with commissioning day"). Without a handler the button is hidden.
  using GhostHandler = std::function<void(const StoredCapture&)>;
  void SetGhostHandler(GhostHandler handler);

  void SetFileChooser(std::unique_ptr<FileChooser> chooser);

  // The store in use; null when it could not be opened (the window then says why).
  HistoryStore* store() const { return store_.get(); }
  // Reads the drives again (after an import, or when the store changed meanwhile).
  void Reload();
  // Picks a snapshot for the comparison: the two latest picks are compared, first A then B.
  void PickSnapshot(HistoryId id);
  const std::vector<HistoryId>& picked() const;
  void SelectDrive(const QString& name);
  void ExportSelected();
  void ImportFile();
  void OpenSelectedAsGhost();

  // Room for the timeline and the comparison inside the main window's workspace.
  QSize sizeHint() const override { return {860, 540}; }

 private:
  void Search();
  void ShowDrive();
  void TimelineItemChanged(QTreeWidgetItem* item, int column);
  void UpdateButtons();
  void Notify(const QString& text);
  std::optional<HistoryId> SelectedDrive() const;
  std::optional<HistoryId> SelectedCapture() const;

  std::unique_ptr<HistoryStore> store_;
  Notifier* notifier_;
  std::unique_ptr<FileChooser> chooser_;
  GhostHandler ghost_;
  bool filling_ = false;

  QLabel* status_ = nullptr;
  QLineEdit* search_ = nullptr;
  QListWidget* drives_ = nullptr;
  QLabel* driveInfo_ = nullptr;
  QTreeWidget* timeline_ = nullptr;
  SnapshotComparePane* compare_ = nullptr;
  FigureDriftPane* drift_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* import_ = nullptr;
  QPushButton* ghostButton_ = nullptr;
};

}  // namespace kelvara
