#pragma once
// Saving the current loop's gains: only from inside the current tuning window, which sits
// behind the access code, into the same file format as the position parameters.
#include <functional>

namespace kelvara {

class ToolScope;

// The key (and action "SaveCurrentGains") is Ctrl+S inside the window of `scope`. `busy` says
// when the window's own sequence runs or it has lost the link; nothing is read then.
void InstallCurrentGainsSave(ToolScope& scope, std::function<bool()> busy);

}  // namespace kelvara
