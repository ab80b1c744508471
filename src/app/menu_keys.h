#pragma once
// The main window's keys for its menus. The captions carry no mnemonic marks, so Alt and a
// caption's first letter (drawn underlined by the menu bar's style) open that menu, with its
// first command chosen; F10 opens the first menu; Ctrl+F4 closes the active child window by
// its own close rules. Hidden commands stay hidden, yet each answers its own keys.
#include <vector>

class QMainWindow;
class QMdiArea;

namespace kelvara {

// A hidden menu command ("I_test") and the keys that reach it ("Ctrl+Shift+I").
struct HiddenCommandKeys {
  const char* item;
  const char* keys;
};

// The Alt+letter, F10 and Ctrl+F4 keys of `window`, whose children live in `workspace`.
void InstallMenuKeys(QMainWindow* window, QMdiArea* workspace);
// An application-wide key for each hidden command: a hidden action takes no shortcut of its
// own.
void InstallHiddenCommandKeys(QMainWindow* window, const std::vector<HiddenCommandKeys>& commands);

}  // namespace kelvara
