#include "app/menu_keys.h"

#include <QAction>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include "app/menu_bar_style.h"

namespace kelvara {

namespace {

QAction* MenuBarItemForLetter(QMenuBar* bar, QChar letter) {
  for (QAction* a : bar->actions()) {
    const QString caption = a->text();
    if (a->isVisible() && a->isEnabled() && !caption.isEmpty() &&
        caption.at(0).toCaseFolded() == letter.toCaseFolded()) {
      return a;
    }
  }
  return nullptr;
}

void OpenMenuBarItem(QMenuBar* bar, QAction* item) {
  if (!item) return;
  if (QMenu* menu = item->menu()) {
    bar->setActiveAction(item);  // opens its menu; the arrow keys go on from there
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

}  // namespace

void InstallMenuKeys(QMainWindow* window, QMdiArea* workspace) {
  QMenuBar* bar = window->menuBar();
  bar->setStyle(new MnemonicMenuBarStyle(bar));
  for (char c = 'A'; c <= 'Z'; ++c) {
    auto* key = new QShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(c)), window);
    key->setObjectName(QStringLiteral("MenuKey_") + QLatin1Char(c));
    QObject::connect(key, &QShortcut::activated, window,
                     [bar, c] { OpenMenuBarItem(bar, MenuBarItemForLetter(bar, QLatin1Char(c))); });
  }
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), window);
  f10->setObjectName(QStringLiteral("MenuKey_F10"));
  QObject::connect(f10, &QShortcut::activated, window, [bar] {
    for (QAction* a : bar->actions()) {
      if (a->isVisible() && a->isEnabled()) {
        OpenMenuBarItem(bar, a);
        return;
      }
    }
  });
  // Ctrl+F4 closes the active child by its own close rules, as its close box does.
  auto* closeChild = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4), window);
  closeChild->setObjectName(QStringLiteral("CloseChildKey"));
  closeChild->setContext(Qt::WindowShortcut);
  QObject::connect(closeChild, &QShortcut::activated, window, [workspace] {
    if (QMdiSubWindow* sub = workspace->activeSubWindow()) sub->close();
  });
}

void InstallHiddenCommandKeys(QMainWindow* window, const std::vector<HiddenCommandKeys>& commands) {
  for (const HiddenCommandKeys& hidden : commands) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(hidden.keys)), window);
    shortcut->setContext(Qt::ApplicationShortcut);
    shortcut->setObjectName(QStringLiteral("Shortcut_") + QString::fromLatin1(hidden.item));
    auto* target = window->findChild<QAction*>(QString::fromLatin1(hidden.item));
    QObject::connect(shortcut, &QShortcut::activated, target, &QAction::trigger);
  }
}

}  // namespace kelvara
