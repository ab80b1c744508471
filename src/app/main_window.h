#pragma once
// The main window: the multiple-document parent of every other window, owner of the serial
// port and the link, and the menus that open the windows under the one-tool-window rule.
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/app_context.h"
#include "app/link_lamp.h"
#include "app/shared_state.h"
#include "app/window_host.h"
#include "link/drive_link.h"
#include "link/link_clock.h"
#include "link/notifier.h"
#include "link/serial_port_io.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QTimer;

namespace kelvara {

class LineStatus;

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

  // The hidden menu commands and the keys that reach them.
  struct HiddenCommand {
    const char* item;
    const char* keys;
  };
  static const std::vector<HiddenCommand>& HiddenCommands();

  // True while a save to drive runs (a second request meanwhile is ignored).
  bool saving() const { return saving_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildMenus();
  void BuildMenuKeys();
  QAction* MenuBarItemForLetter(QChar letter) const;
  void OpenMenuBarItem(QAction* item);
  void BuildStatusBar();
  void UpdateClockPanels();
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
  LineStatus* lineStatus_ = nullptr;
  std::unique_ptr<AppContext> context_;
  QMdiArea* workspace_ = nullptr;
  QLabel* dateLabel_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QTimer* clockTimer_ = nullptr;
  std::map<WindowKind, Factory> factories_;
  std::map<WindowKind, QPointer<QMdiSubWindow>> children_;
  bool centred_ = false;
  bool saving_ = false;
  bool exitPending_ = false;  // an exit waits for children that are closing by themselves
};

}  // namespace kelvara
