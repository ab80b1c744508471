#pragma once
// "kelvara params ...": back up, restore and compare parameter sets from a script, without a
// window. The same link, exchange rules and file code as the windows.
//
//   kelvara params save FILE --port COMn [--baud B]
//   kelvara params load FILE --port COMn [--baud B] [--yes]
//   kelvara params diff A B
//
// Exit status 0 on success; otherwise one line on stderr saying why, and 1 (2 for a command
// line that cannot be understood). diff exits as diff(1) does: 0 when the files hold the same
// values, 1 when they differ, 2 when a file cannot be read. --help (anywhere) prints the usage.
#include <QStringList>

namespace kelvara {

inline constexpr char kParamsCommand[] = "params";

// `args` are the words after "params". Needs a QCoreApplication; runs its event loop.
int RunParamsCommand(const QStringList& args);

}  // namespace kelvara
