#pragma once
// The menu bar draws each caption's first letter underlined: the key that opens it with Alt,
// without a mnemonic mark in the caption itself (captions are compared and changed at run
// time as plain text).
#include <QProxyStyle>

namespace kelvara {

class MnemonicMenuBarStyle : public QProxyStyle {
 public:
  explicit MnemonicMenuBarStyle(QObject* owner);
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
};

}  // namespace kelvara
