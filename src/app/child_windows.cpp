// The main window's children: made by the factory of their kind, shown in the workspace with
// the frame their kind has, found again by kind, and asked for their captures.
#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

#include "app/main_window.h"

namespace kelvara {

void MainWindow::SetWindowFactory(WindowKind kind, Factory factory) {
  factories_[kind] = std::move(factory);
}

QWidget* MainWindow::FindChild(WindowKind kind) const {
  auto it = children_.find(kind);
  if (it == children_.end() || !it->second) return nullptr;
  return it->second->widget();
}

std::optional<WindowCapture> MainWindow::Capture(WindowKind kind) const {
  const QWidget* window = FindChild(kind);
  if (!window) return std::nullopt;
  for (const QObject* child : window->children()) {
    if (const auto* source = dynamic_cast<const CaptureSource*>(child)) return source->LastCapture();
  }
  return std::nullopt;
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
  // Ctrl+F4 is the main window's own key for closing the active child (menu_keys.h); the
  // child's system menu keeps its other close keys.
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

}  // namespace kelvara
