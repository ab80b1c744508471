/*
 * Registers the History window with the main window. The factory makes a HistoryWindow on the
 * default history URL and routes its ghost captures to ShowStoredCapture. It also adds a menu
 * entry with a shortcut that shows that window.
 */
#include "windows/history/register.h"

#include <QAction>
#include <QMenu>

#include "app/app_context.h"
#include "app/main_window.h"
#include "windows/visit/stored_ghost.h"
#include "windows/history/history_window.h"

namespace kelvara {

void RegisterHistoryWindow(MainWindow& window) {
  // The lambdas capture the main window by reference, so they rely on it outliving the factory and
  // the history window.
  window.SetWindowFactory(WindowKind::History, [&window](AppContext& ctx) -> QWidget* {
    auto* history = new HistoryWindow(ChooseHistoryUrl(std::nullopt), &ctx.notifier);
    history->SetGhostHandler([&window](const StoredCapture& c) { ShowStoredCapture(window, c); });
    return history;
  });
  auto* menu = window.findChild<QMenu*>(QStringLiteral("operation"));
  // Without a menu of that object name, the factory is still registered but no entry is added.
  if (!menu) return;
  QAction* item = menu->addAction(QString::fromUtf8("History…"));
  item->setObjectName(QStringLiteral("History"));
  item->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+H")));
  QObject::connect(item, &QAction::triggered, &window, [&window] { window.ShowChild(WindowKind::History); });
}

}  // namespace kelvara
