/*
 * Builds the main window from an AppEnvironment: it moves in the port, clock and notifier, and
 * makes a message-box notifier when none was given. It then builds the drive link, workspace,
 * menus, status panels, shared context and tool scope in that order, since each later one takes
 * references to earlier ones. The window centres itself on its first show and runs SaveToDrive as
 * a coroutine guarded by saving_.
 */
#include "app/main_window.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStatusBar>

#include "app/message_box_notifier.h"
#include "app/port_config_window.h"
#include "app/save_to_drive.h"
#include "app/status_panels.h"
#include "app/tool_scope.h"
#include "app/workspace.h"
#include "common/twips.h"
#include "link/drive_link.h"
#include "link/notifier.h"
#include "link/qt_serial_port.h"
#include "link/real_clock.h"

namespace kelvara {

AppEnvironment AppEnvironment::Real() {
  AppEnvironment env;
  env.port = std::make_unique<QtSerialPort>();
  env.clock = std::make_unique<RealClock>();
  return env;
}

MainWindow::MainWindow(AppEnvironment env, QWidget* parent)
    : QMainWindow(parent),
      port_(std::move(env.port)),
      clock_(std::move(env.clock)),
      notifier_(std::move(env.notifier)) {
  setObjectName(QStringLiteral("MDIForm1"));
  setWindowTitle(kCaption);
  if (!notifier_) {
    auto boxes = std::make_unique<MessageBoxNotifier>();
    boxes->SetParentWidget(this);
    notifier_ = std::move(boxes);
  }
  // The link takes references to the port, clock and notifier, so it comes after the notifier
  // fallback.
  link_ = std::make_unique<DriveLink>(*port_, *clock_, *notifier_);

  workspace_ = new Workspace(this);
  setCentralWidget(workspace_);
  // The menus must exist before the context, which takes action("ShowFigure"), found by the object
  // name that BuildMenus sets.
  BuildMenus();
  panels_ = new StatusPanels(statusBar(), lamp_, *link_, *port_);
  // Braces, not make_unique: the context is an aggregate, and its arbiter cannot be moved.
  context_.reset(new AppContext{state_, *link_, *notifier_, *port_, lamp_, *this,
                                action(QStringLiteral("ShowFigure"))});
  scope_ = std::make_unique<ToolScope>(this, *context_);

  // Load: startup values; the port stays closed.
  context_->arbiter.SetStartupValues();
  resize(TwipsSize(13725, 10035));

  SetWindowFactory(WindowKind::PortConfig, [](AppContext& ctx) -> QWidget* {
    return new PortConfigWindow(ctx.port, ctx.link, ctx.notifier);
  });
}

MainWindow::~MainWindow() {
  // Children first: they hold references into the context.
  for (auto& [kind, sub] : children_) {
    // Each child is held by QPointer, so one that already closed itself (WA_DeleteOnClose) reads
    // null and is skipped.
    if (sub) delete sub.data();
  }
}

QAction* MainWindow::action(const QString& itemName) const {
  return findChild<QAction*>(itemName);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // centred_ makes only the first show move the window, so later shows keep wherever the user put
  // it.
  if (centred_) return;
  centred_ = true;
  if (QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void MainWindow::Notify(const QString& text, const QString& title) {
  notifier_->Show({text, title});  // shown without waiting: no sequence runs here
}

bool MainWindow::PortOpenOrComplain() {
  if (port_->IsOpen()) return true;
  Notify(text::kConfigureComFirst, text::kComErrorTitle);
  return false;
}

void MainWindow::OnSaveToDrive() {
  // A second request while saving_ is set returns at once.
  if (saving_) return;  // one save at a time; the running one reports
  RunSaveToDrive();
}

QCoro::Task<> MainWindow::RunSaveToDrive() {
  saving_ = true;
  QCoro::Task<> saving = SaveToDrive(*context_);
  // saving_ is cleared only when Await yields true; otherwise it stays set and OnSaveToDrive keeps
  // returning early.
  if (co_await scope_->Await(std::move(saving))) saving_ = false;
}

}  // namespace kelvara
