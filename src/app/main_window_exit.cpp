// The main window's exit: every child closes by its own rules first, and the port closes
// last.
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include "app/main_window.h"

namespace kelvara {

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
