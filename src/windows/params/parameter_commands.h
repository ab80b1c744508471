#pragma once
// The Option menu's parameter commands: save the drive's parameters to a file, load a file
// onto the drive, compare two files, and write a service report. They talk to the drive over
// the main window's link with the guarded exchange, and keep the one-tool-window rule.
#include <QObject>
#include <QString>

#include <memory>

#include <QCoro/QCoroTask>

#include "app/tool_scope.h"
#include "windows/params/file_chooser.h"

class QMenu;
class QWidget;

namespace kelvara {

struct AppContext;
class MainWindow;

class ParameterCommands : public QObject {
 public:
  // Menu items, after the Option menu's own; their keys work anywhere in the main window.
  struct Item {
    const char* name;
    const char* caption;
    const char* keys;
  };
  static const Item kSave, kLoad, kCompare, kReport;

  ParameterCommands(MainWindow& window, AppContext& ctx);

  void SetFileChooser(std::unique_ptr<FileChooser> chooser) { chooser_ = std::move(chooser); }
  FileChooser& chooser() { return *chooser_; }
  // True while a save or a report talks to the drive.
  bool running() const { return running_; }

  void Save();
  void Load();
  void Compare();
  void Report();
  // A load of a file from the Recent files list: as Load, without the dialog.
  void LoadRecent(const QString& path);

 private:
  bool PortOpenOrComplain();
  // The tool-window rule: true when no tool window is open; otherwise the arbiter's refusal.
  bool NoToolWindowOrComplain();
  // Load with `path`, or with the file the user chooses when it is empty.
  void LoadAsked(QString path);
  QCoro::Task<> SaveSequence(QString path);
  QCoro::Task<> ReportSequence(QString path);
  void Notify(const QString& text, const QString& title);

  MainWindow& window_;
  AppContext& ctx_;
  ToolScope scope_{this, ctx_};
  std::unique_ptr<FileChooser> chooser_;
  bool running_ = false;
};

// Adds the parameter items to the main window's Option menu and keeps their handler.
ParameterCommands* InstallParameterCommands(MainWindow& window);
// The "Recent files" submenu ("RecentFiles") at the end of `menu`: the latest parameter files
// saved, loaded or compared; choosing one loads it as Load parameters… does.
void InstallRecentFilesMenu(QMenu* menu, ParameterCommands* commands);

}  // namespace kelvara
