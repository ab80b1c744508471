// The main window's menus and the commands behind them.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/main_window.h"
#include "app/monitor_control.h"
#include "app/tool_window_arbiter.h"

namespace kelvara {

// Pairs each hidden command's object name with its key text; the function-local static is built on
// the first call and shared after that.
const std::vector<MainWindow::HiddenCommand>& MainWindow::HiddenCommands() {
  static const std::vector<HiddenCommand> commands = {
      {"I_test", "Ctrl+Shift+I"},  {"LookOut", "Ctrl+Shift+T"}, {"I_curve", "Ctrl+Shift+1"},
      {"V_curve", "Ctrl+Shift+2"}, {"P_curve", "Ctrl+Shift+3"},
  };
  return commands;
}

void MainWindow::BuildMenus() {
  // Each action gets an object name, which action() later finds through findChild; topCommand does
  // the same directly on the menu bar.
  auto item = [this](QMenu* menu, const QString& caption, const QString& name, auto slot) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  // The menu and its menu action get the same name, so the action that shows or hides the whole
  // menu can be looked up by that name.
  auto topMenu = [this](const QString& caption, const QString& name) {
    QMenu* menu = menuBar()->addMenu(caption);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    return menu;
  };
  auto topCommand = [this](const QString& caption, const QString& name, auto slot) {
    QAction* a = menuBar()->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };

  QMenu* operation = topMenu(QStringLiteral("Option"), QStringLiteral("operation"));
  item(operation, QStringLiteral("ComConfig"), QStringLiteral("comConfiguration"),
       [this] { ShowChild(WindowKind::PortConfig); });
  item(operation, QStringLiteral("SaveToDrive"), QStringLiteral("SaveToEEprogram"),
       [this] { OnSaveToDrive(); });
  item(operation, QStringLiteral("exit"), QStringLiteral("exit"), [this] { close(); });

  QMenu* graphic = topMenu(QStringLiteral("Tuning"), QStringLiteral("graphic"));
  // The current loop window opens through the AccessGate window, and only when the port is open;
  // the item stays hidden and is reached by its key.
  QAction* iTest = item(graphic, QStringLiteral("CurrentLoop"), QStringLiteral("I_test"), [this] {
    if (PortOpenOrComplain()) ShowChild(WindowKind::AccessGate);
  });
  iTest->setVisible(false);
  item(graphic, QStringLiteral("PositionLoop"), QStringLiteral("P_test"),
       [this] { OpenToolWindow(kSlotPositionTuning, WindowKind::PositionTuning); });

  topCommand(QStringLiteral("Digital_monitor"), QStringLiteral("ShowFigure"),
             [this] { OnMonitorCommand(); });

  QMenu* figures = topMenu(QString::fromUtf8("波形设定"), QStringLiteral("FigureSelect"));
  // Makes one slot per channel, and that slot flips only that channel's ChannelOn flag through
  // Toggle.
  auto toggle = [this](int channel) {
    return [this, channel] {
      state_.trace.ChannelOn[channel] = Toggle(state_.trace.ChannelOn[channel]);
    };
  };
  item(figures, QString::fromUtf8("电流波形"), QStringLiteral("I_curve"), toggle(kIBak));
  item(figures, QString::fromUtf8("速度波形"), QStringLiteral("V_curve"), toggle(kVBak));
  item(figures, QString::fromUtf8("位置波形"), QStringLiteral("P_curve"), toggle(kPErr));
  // The whole menu is hidden; its items keep their names, so the hidden keys Ctrl+Shift+1 to 3
  // still reach them.
  figures->menuAction()->setVisible(false);

  topCommand(QStringLiteral("Err_check"), QStringLiteral("ErrCheck"),
             [this] { OpenToolWindow(kSlotErrorCheck, WindowKind::ErrorCheck); });

  QMenu* about = topMenu(QStringLiteral("About"), QStringLiteral("about"));
  item(about, QStringLiteral("Product Information"), QStringLiteral("productInfo"),
       [this] { ShowChild(WindowKind::ProductInfo); });
  item(about, QStringLiteral("Contact us"), QStringLiteral("contactUs"),
       [this] { ShowChild(WindowKind::Contact); });

  QAction* lookOut = topCommand(QStringLiteral("trace"), QStringLiteral("LookOut"),
                                [this] { ShowChild(WindowKind::RegisterWatch); });
  lookOut->setVisible(false);

  InstallMenuKeys(this, workspace_);
  // The hidden commands stay hidden, yet a service engineer reaches them from the keyboard.
  InstallHiddenCommandKeys(this, HiddenCommands());
}

void MainWindow::OpenToolWindow(ToolSlot slot, WindowKind kind) {
  // Without an open port the user is told so and no window is asked for.
  if (!PortOpenOrComplain()) return;
  // This very window open already: nothing; another: the arbiter's refusal.
  if (context_->arbiter.Open(kind, slot).outcome == ToolWindowArbiter::Opening::Refused) {
    context_->arbiter.ShowRefusal();  // shown without waiting: no sequence runs here
  }
}

void MainWindow::OnMonitorCommand() {
  if (!PortOpenOrComplain()) return;
  // The ShowFigure caption shows the monitor's run state: "pause" while it polls and "Go On" while
  // it is paused.
  QAction* item = action(QStringLiteral("ShowFigure"));
  switch (context_->arbiter.Open(WindowKind::Monitor, kSlotMonitor).outcome) {
    case ToolWindowArbiter::Opening::Opened:
      item->setText(QStringLiteral("pause"));
      return;
    case ToolWindowArbiter::Opening::AlreadyOpen:
      // The command pauses and resumes the open monitor; its caption is the run state.
      if (auto* monitor = dynamic_cast<MonitorControl*>(FindChild(WindowKind::Monitor))) {
        // A running monitor gets polling turned off and the caption "Go On"; a paused one gets
        // polling back on and the caption "pause".
        const bool pause = monitor->PollingEnabled();
        monitor->SetPollingEnabled(!pause);
        item->setText(pause ? QStringLiteral("Go On") : QStringLiteral("pause"));
      }
      return;
    case ToolWindowArbiter::Opening::Refused:
      context_->arbiter.ShowRefusal();  // shown without waiting: no sequence runs here
      return;
    // Unavailable shows nothing here.
    case ToolWindowArbiter::Opening::Unavailable:
      return;
  }
}

}  // namespace kelvara
