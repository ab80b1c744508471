#pragma once
// The main window: the multiple-document parent of every other window, owner of the serial
// port and the link, and the menus that open the windows under the one-tool-window rule.
//
// Its jobs live one to a file: the menus and their commands (main_menus.cpp), the menu keys
// (menu_keys.h), the status panels (status_panels.h), the rule itself (tool_window_arbiter.h),
// creating and finding the child windows (child_windows.cpp) and the exit
// (main_window_exit.cpp).
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/app_context.h"
#include "app/link_lamp.h"
#include "app/menu_keys.h"
#include "app/shared_state.h"
#include "app/window_host.h"
#include "link/drive_link.h"
#include "link/link_clock.h"
#include "link/notifier.h"
#include "link/serial_port_io.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;

namespace kelvara {

class StatusPanels;
class ToolScope;

// The pieces the main window runs on; tests swap in a fake port, a manual clock or a
// message recorder.
struct AppEnvironment {
  std::unique_ptr<SerialPortIo> port;
  std::unique_ptr<LinkClock> clock;
  std::unique_ptr<Notifier> notifier;  // null: real message boxes
  static AppEnvironment Real();
};

class MainWindow : public QMainWindow, public WindowHost {
 public:
  static inline const QString kCaption = QStringLiteral("Kelvara v1.0.1.425");

  explicit MainWindow(AppEnvironment env, QWidget* parent = nullptr);
  ~MainWindow() override;

  AppContext& context() { return *context_; }
  SharedState& state() { return state_; }
  DriveLink& link() { return *link_; }
  QMdiArea* workspace() const { return workspace_; }
  QAction* action(const QString& itemName) const;

  using Factory = std::function<QWidget*(AppContext&)>;
  void SetWindowFactory(WindowKind kind, Factory factory);

  QWidget* ShowChild(WindowKind kind) override;
  QWidget* FindChild(WindowKind kind) const override;
  std::optional<WindowCapture> Capture(WindowKind kind) const override;

  // The hidden menu commands and the keys that reach them.
  using HiddenCommand = HiddenCommandKeys;
  static const std::vector<HiddenCommand>& HiddenCommands();

  // True while a save to drive runs (a second request meanwhile is ignored).
  bool saving() const { return saving_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildMenus();
  bool PortOpenOrComplain();
  void OpenToolWindow(ToolSlot slot, WindowKind kind);
  void OnMonitorCommand();
  void OnSaveToDrive();
  QCoro::Task<> RunSaveToDrive();
  void Notify(const QString& text, const QString& title);

  std::unique_ptr<SerialPortIo> port_;
  std::unique_ptr<LinkClock> clock_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<DriveLink> link_;
  SharedState state_;
  LinkLamp lamp_;
  StatusPanels* panels_ = nullptr;
  std::unique_ptr<AppContext> context_;
  std::unique_ptr<ToolScope> scope_;  // the main window's own sequences (the save to drive)
  QMdiArea* workspace_ = nullptr;
  std::map<WindowKind, Factory> factories_;
  std::map<WindowKind, QPointer<QMdiSubWindow>> children_;
  bool centred_ = false;
  bool saving_ = false;
  bool exitPending_ = false;  // an exit waits for children that are closing by themselves
};

}  // namespace kelvara
