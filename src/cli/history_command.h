#pragma once
// "kelvara history ...": the service history from a script, without a window.
//
//   kelvara history drives [--search TEXT]
//   kelvara history visits --drive NAME
//   kelvara history snapshots --drive NAME
//   kelvara history diff ID_A ID_B [--all]
//   kelvara history export --drive NAME FILE
//   kelvara history import FILE [--as NAME]
//
// Each takes --history URL (sqlite:PATH or postgresql://[user@]host[:port]/dbname); without it
// KELVARA_HISTORY, then the setting history/url, then the default file.
//
// Exit status 0 on success; otherwise one line on stderr saying why, and 1 (2 for a command
// line that cannot be understood). diff, like diff(1): 0 the same, 1 different, 2 trouble.
#include <QString>
#include <QStringList>
#include <optional>

namespace kelvara {

inline constexpr char kHistoryCommand[] = "history";

// `args` are the words after "history". Needs a QCoreApplication.
int RunHistoryCommand(const QStringList& args);
// --drive NAME and --history URL of the commands that record a visit (params save, params
// load, tune), taken out of `args`, which keep the rest. False, with the reason, when one
// lacks its value, is given twice, or --history comes without --drive.
struct DriveHistoryOptions {
  std::optional<QString> drive;
  std::optional<QString> history;
};
bool TakeDriveHistoryOptions(QStringList& args, DriveHistoryOptions* options, QString* why);

// The program's own arguments ("kelvara history ..."): makes the QCoreApplication itself.
int RunHistoryCommandLine(int argc, char** argv);

}  // namespace kelvara
