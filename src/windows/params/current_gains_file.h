#pragma once
// Saving the current loop's gains: only from inside the current tuning window, which sits
// behind the access code, into the same file format as the position parameters.
#include <functional>

class QWidget;

namespace kelvara {

struct AppContext;

// The key (and action "SaveCurrentGains") is Ctrl+S inside `window`. `busy` says when the
// window's own sequence runs or it has lost the link; nothing is read then.
void InstallCurrentGainsSave(QWidget* window, AppContext& ctx, std::function<bool()> busy);

}  // namespace kelvara
