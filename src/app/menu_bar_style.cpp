/*
 * Draws each menu bar caption as if it began with a mnemonic mark and forces the underline hint
 * on, so a caption's first letter shows underlined while the caption text itself stays plain.
 */
#include "app/menu_bar_style.h"

#include <QStyleOptionMenuItem>

namespace kelvara {

MnemonicMenuBarStyle::MnemonicMenuBarStyle(QObject* owner) : QProxyStyle(nullptr) {
  setParent(owner);
}

void MnemonicMenuBarStyle::drawControl(ControlElement element, const QStyleOption* option,
                                       QPainter* painter, const QWidget* widget) const {
  if (element == CE_MenuBarItem) {
    if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
      // An empty caption, or one that already holds an ampersand, is drawn as it is; only a copy
      // of the option gets the mark, so the action's text never changes.
      if (!item->text.isEmpty() && !item->text.contains(QLatin1Char('&'))) {
        QStyleOptionMenuItem marked(*item);
        marked.text.prepend(QLatin1Char('&'));
        QProxyStyle::drawControl(element, &marked, painter, widget);
        return;
      }
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

int MnemonicMenuBarStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                    QStyleHintReturn* returnData) const {
  if (hint == SH_UnderlineShortcut) return 1;  // always show which letter opens a menu
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace kelvara
