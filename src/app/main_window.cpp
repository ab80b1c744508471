#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDate>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

#include <algorithm>

#include "app/line_status.h"
#include "app/menu_bar_style.h"
#include "app/message_box_notifier.h"
#include "app/monitor_control.h"
#include "app/port_config_window.h"
#include "app/save_to_drive.h"
#include "app/workspace.h"
#include "common/twips.h"
#include "link/drive_link.h"
#include "link/notifier.h"
#include "link/qt_serial_port.h"
#include "link/real_clock.h"

namespace kelvara {

namespace {

// The lamp panel's own picture before the first exchange: a dark, unlit lamp.
QPixmap UnlitLamp() {
  QPixmap pixmap(23, 23);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(64, 64, 64), 1));
  p.setBrush(QColor(128, 128, 128));
  p.drawEllipse(QRectF(2.5, 2.5, 18, 18));
  return pixmap;
}

// A panel with a text of its own is never squeezed below it; panels with a stretch share
// what is left and choose a text that fits it (the line status).
QLabel* Panel(QStatusBar* bar, const QString& name, const QString& text, int minWidth,
              int stretch = 0) {
  auto* label = new QLabel(text, bar);
  label->setObjectName(name);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setMinimumWidth(std::max(minWidth, text.isEmpty() ? 0 : label->sizeHint().width()));
  if (stretch > 0) label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(label, stretch);
  return label;
}

// A panel whose text changes grows to hold the longest it has shown.
void HoldText(QLabel* panel, const QString& text) {
  panel->setText(text);
  panel->setMinimumWidth(std::max(panel->minimumWidth(), panel->sizeHint().width()));
}

}  // namespace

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
  link_ = std::make_unique<DriveLink>(*port_, *clock_, *notifier_);

  workspace_ = new Workspace(this);
  setCentralWidget(workspace_);
  BuildMenus();
  BuildStatusBar();
  context_ = std::make_unique<AppContext>(
      AppContext{state_, *link_, *notifier_, *port_, lamp_, *this, action(QStringLiteral("ShowFigure"))});

  // Load: startup values; the port stays closed.
  state_.SetStartupValues();
  resize(TwipsSize(13725, 10035));

  SetWindowFactory(WindowKind::PortConfig, [](AppContext& ctx) -> QWidget* {
    return new PortConfigWindow(ctx.port, ctx.link, ctx.notifier);
  });
}

MainWindow::~MainWindow() {
  // Children first: they hold references into the context.
  for (auto& [kind, sub] : children_) {
    if (sub) delete sub.data();
  }
}

QAction* MainWindow::action(const QString& itemName) const {
  return findChild<QAction*>(itemName);
}

void MainWindow::BuildMenus() {
  auto item = [this](QMenu* menu, const QString& caption, const QString& name, auto slot) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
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
  QAction* iTest = item(graphic, QStringLiteral("CurrentLoop"), QStringLiteral("I_test"), [this] {
    if (PortOpenOrComplain()) ShowChild(WindowKind::AccessGate);
  });
  iTest->setVisible(false);
  item(graphic, QStringLiteral("PositionLoop"), QStringLiteral("P_test"),
       [this] { OpenToolWindow(kSlotPositionTuning, WindowKind::PositionTuning); });

  topCommand(QStringLiteral("Digital_monitor"), QStringLiteral("ShowFigure"),
             [this] { OnMonitorCommand(); });

  QMenu* figures = topMenu(QString::fromUtf8("波形设定"), QStringLiteral("FigureSelect"));
  auto toggle = [this](int channel) {
    return [this, channel] {
      state_.trace.ChannelOn[channel] = Toggle(state_.trace.ChannelOn[channel]);
    };
  };
  item(figures, QString::fromUtf8("电流波形"), QStringLiteral("I_curve"), toggle(kIBak));
  item(figures, QString::fromUtf8("速度波形"), QStringLiteral("V_curve"), toggle(kVBak));
  item(figures, QString::fromUtf8("位置波形"), QStringLiteral("P_curve"), toggle(kPErr));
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

  BuildMenuKeys();

  // The hidden commands stay hidden, yet a service engineer reaches them from the keyboard.
  // A hidden action takes no shortcut of its own, so each gets an application-wide one.
  for (const HiddenCommand& hidden : HiddenCommands()) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(hidden.keys)), this);
    shortcut->setContext(Qt::ApplicationShortcut);
    shortcut->setObjectName(QStringLiteral("Shortcut_") + QString::fromLatin1(hidden.item));
    QAction* target = action(QString::fromLatin1(hidden.item));
    connect(shortcut, &QShortcut::activated, target, &QAction::trigger);
  }
}

QAction* MainWindow::MenuBarItemForLetter(QChar letter) const {
  for (QAction* a : menuBar()->actions()) {
    const QString caption = a->text();
    if (a->isVisible() && a->isEnabled() && !caption.isEmpty() &&
        caption.at(0).toCaseFolded() == letter.toCaseFolded()) {
      return a;
    }
  }
  return nullptr;
}

void MainWindow::OpenMenuBarItem(QAction* item) {
  if (!item) return;
  if (QMenu* menu = item->menu()) {
    menuBar()->setActiveAction(item);  // opens its menu; the arrow keys go on from there
    // With its first command chosen, as the menu bar's own mnemonics open a menu: Enter runs
    // it, the first arrow key moves on from it.
    for (QAction* a : menu->actions()) {
      if (a->isVisible() && a->isEnabled() && !a->isSeparator()) {
        menu->setActiveAction(a);
        break;
      }
    }
  } else {
    item->trigger();
  }
}

void MainWindow::BuildMenuKeys() {
  // The captions carry no mnemonic marks, so Alt and each caption's first letter (drawn
  // underlined by the menu bar's style) open the menus here; F10 opens the first one.
  menuBar()->setStyle(new MnemonicMenuBarStyle(menuBar()));
  for (char c = 'A'; c <= 'Z'; ++c) {
    auto* key = new QShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(c)), this);
    key->setObjectName(QStringLiteral("MenuKey_") + QLatin1Char(c));
    connect(key, &QShortcut::activated, this,
            [this, c] { OpenMenuBarItem(MenuBarItemForLetter(QLatin1Char(c))); });
  }
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
  f10->setObjectName(QStringLiteral("MenuKey_F10"));
  connect(f10, &QShortcut::activated, this, [this] {
    for (QAction* a : menuBar()->actions()) {
      if (a->isVisible() && a->isEnabled()) {
        OpenMenuBarItem(a);
        return;
      }
    }
  });
  // Ctrl+F4 closes the active child by its own close rules, as its close box does.
  auto* closeChild = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4), this);
  closeChild->setObjectName(QStringLiteral("CloseChildKey"));
  closeChild->setContext(Qt::WindowShortcut);
  connect(closeChild, &QShortcut::activated, this, [this] {
    if (QMdiSubWindow* sub = workspace_->activeSubWindow()) sub->close();
  });
}

const std::vector<MainWindow::HiddenCommand>& MainWindow::HiddenCommands() {
  static const std::vector<HiddenCommand> commands = {
      {"I_test", "Ctrl+Shift+I"},  {"LookOut", "Ctrl+Shift+T"}, {"I_curve", "Ctrl+Shift+1"},
      {"V_curve", "Ctrl+Shift+2"}, {"P_curve", "Ctrl+Shift+3"},
  };
  return commands;
}

void MainWindow::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar1"));
  bar->setSizeGripEnabled(false);
  Panel(bar, QStringLiteral("Panel1"), QStringLiteral("    Status:"), 70);
  QLabel* lamp = Panel(bar, QStringLiteral("Panel2"), QString(), 30);
  lamp->setAlignment(Qt::AlignCenter);
  lamp->setPixmap(UnlitLamp());
  lamp_.Attach(lamp);
  QLabel* linePanel = Panel(bar, QStringLiteral("Panel3"), QString(), 90, 1);
  QLabel* healthPanel = Panel(bar, QStringLiteral("Panel4"), QString(), 90, 2);
  lineStatus_ = new LineStatus(linePanel, healthPanel, *link_, *port_, this);
  Panel(bar, QStringLiteral("Panel5"), QStringLiteral("Talvenor Technology Co.,Ltd."), 190);
  Panel(bar, QStringLiteral("Panel6"), QStringLiteral("Date:"), 40);
  dateLabel_ = Panel(bar, QStringLiteral("Panel7"), QString(), 80);
  Panel(bar, QStringLiteral("Panel8"), QStringLiteral("Time:"), 40);
  timeLabel_ = Panel(bar, QStringLiteral("Panel9"), QString(), 70);
  clockTimer_ = new QTimer(this);
  clockTimer_->setInterval(1000);
  connect(clockTimer_, &QTimer::timeout, this, &MainWindow::UpdateClockPanels);
  connect(clockTimer_, &QTimer::timeout, lineStatus_, &LineStatus::Refresh);
  clockTimer_->start();
  UpdateClockPanels();
}

void MainWindow::UpdateClockPanels() {
  const QLocale locale;
  HoldText(dateLabel_, locale.toString(QDate::currentDate(), QLocale::ShortFormat));
  HoldText(timeLabel_, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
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

void MainWindow::OpenToolWindow(ToolSlot slot, WindowKind kind) {
  if (!PortOpenOrComplain()) return;
  if (!IsTrue(state_.ToolWindowOpen)) {
    if (!factories_.count(kind)) return;  // no such window in this build
    state_.ToolWindowOpen = kTrue;
    ShowChild(kind);
    return;
  }
  if (IsTrue(state_.WinOpen[slot])) return;  // this very window is the open one
  Notify(text::kShutDownOtherWindow, text::kPromptTitle);
}

void MainWindow::OnMonitorCommand() {
  if (!PortOpenOrComplain()) return;
  QAction* item = action(QStringLiteral("ShowFigure"));
  if (!IsTrue(state_.ToolWindowOpen)) {
    if (!factories_.count(WindowKind::Monitor)) return;
    state_.ToolWindowOpen = kTrue;
    ShowChild(WindowKind::Monitor);
    item->setText(QStringLiteral("pause"));
    return;
  }
  if (IsTrue(state_.WinOpen[kSlotMonitor])) {
    if (auto* monitor = dynamic_cast<MonitorControl*>(FindChild(WindowKind::Monitor))) {
      const bool pause = monitor->PollingEnabled();
      monitor->SetPollingEnabled(!pause);
      item->setText(pause ? QStringLiteral("Go On") : QStringLiteral("pause"));
    }
    return;
  }
  Notify(text::kShutDownOtherWindow, text::kPromptTitle);
}

void MainWindow::OnSaveToDrive() {
  if (saving_) return;  // one save at a time; the running one reports
  RunSaveToDrive();
}

QCoro::Task<> MainWindow::RunSaveToDrive() {
  QPointer<MainWindow> self(this);
  saving_ = true;
  co_await SaveToDrive(*context_);
  if (self) saving_ = false;
}

void MainWindow::SetWindowFactory(WindowKind kind, Factory factory) {
  factories_[kind] = std::move(factory);
}

QWidget* MainWindow::FindChild(WindowKind kind) const {
  auto it = children_.find(kind);
  if (it == children_.end() || !it->second) return nullptr;
  return it->second->widget();
}

QWidget* MainWindow::ShowChild(WindowKind kind) {
  if (QWidget* open = FindChild(kind)) {
    QMdiSubWindow* sub = children_[kind];
    sub->showNormal();
    sub->raise();
    workspace_->setActiveSubWindow(sub);
    return open;
  }
  auto it = factories_.find(kind);
  if (it == factories_.end()) return nullptr;
  QWidget* widget = it->second(*context_);
  if (!widget) return nullptr;
  widget->setAttribute(Qt::WA_DeleteOnClose);
  // Fixed tool-window border: a small caption with a close box, no minimise or maximise (the
  // title bar draws its close box only with the system-menu hint). The digital monitor alone
  // is an ordinary child window that the user sizes.
  const bool resizable = kind == WindowKind::Monitor || kind == WindowKind::History;
  const Qt::WindowFlags flags = resizable ? Qt::WindowFlags(Qt::SubWindow)
                                          : Qt::SubWindow | Qt::Tool | Qt::CustomizeWindowHint |
                                                Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                Qt::WindowCloseButtonHint;
  // A maximised child hands its state on to the next one the workspace adds; a fixed window
  // must keep its caption and size, so the maximised one goes back to normal first.
  if (!resizable) {
    for (QMdiSubWindow* other : workspace_->subWindowList()) {
      if (other->isMaximized()) other->showNormal();
    }
  }
  QMdiSubWindow* sub = workspace_->addSubWindow(widget, flags);
  // Ctrl+F4 is the main window's own key for closing the active child (below); the child's
  // system menu keeps its other close keys.
  if (QMenu* menu = sub->systemMenu()) {
    for (QAction* a : menu->actions()) {
      QList<QKeySequence> keys = a->shortcuts();
      if (keys.removeAll(QKeySequence(Qt::CTRL | Qt::Key_F4)) > 0) a->setShortcuts(keys);
    }
  }
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setOption(QMdiSubWindow::RubberBandResize, false);
  sub->setWindowIcon(QIcon(QPixmap(1, 1)));
  children_[kind] = sub;
  sub->adjustSize();
  if (resizable) {
    sub->resize(sub->sizeHint());
    sub->show();
  } else {
    sub->setFixedSize(sub->sizeHint());
    sub->showNormal();
  }
  return widget;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Every child closes by its own rules; one that refuses keeps the main window open.
  exitPending_ = false;
  QList<QMdiSubWindow*> refusing;
  for (QMdiSubWindow* sub : workspace_->subWindowList()) {
    if (!sub->close()) refusing << sub;
  }
  if (!refusing.isEmpty()) {
    event->ignore();
    // A child that closes only after a last exchange (the current tuning window) refuses at
    // first; when every refusal is of that kind, the exit goes ahead once they are gone.
    bool allClosing = true;
    for (QMdiSubWindow* sub : refusing) {
      const auto* closing = dynamic_cast<const ClosesAfterExchange*>(sub->widget());
      allClosing &= closing && closing->ClosingAfterExchange();
    }
    if (allClosing) {
      exitPending_ = true;
      for (QMdiSubWindow* sub : refusing) {
        connect(sub, &QObject::destroyed, this, [this] {
          if (exitPending_ && workspace_->subWindowList().isEmpty()) {
            QTimer::singleShot(0, this, [this] {
              if (exitPending_) close();
            });
          }
        });
      }
    }
    return;
  }
  if (port_->IsOpen()) port_->Close();
  event->accept();
}

}  // namespace kelvara
