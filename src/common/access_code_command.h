#pragma once
// `kelvara --set-access-code`: a site sets its own access code for the current tuning
// window. The new code is asked for twice (not echoed on a terminal); only its salted digest
// is written to the settings.
#include <QString>

#include <functional>
#include <optional>

class QTextStream;

namespace kelvara {

inline constexpr char kSetAccessCodeOption[] = "--set-access-code";

// Stores the code in the settings file at `path`. `ask` shows a prompt and returns the line
// typed (nullopt at the end of input). Returns the process exit code: 0 stored, 1 not stored.
int SetAccessCode(const QString& path, const std::function<std::optional<QString>(const QString&)>& ask,
                  QTextStream& out);

// The command on the process's terminal and the tool's own settings file.
int RunSetAccessCodeCommand();

// One line of standard input after `prompt` on standard error; on a terminal the typed
// characters are not echoed. nullopt at the end of input.
std::optional<QString> ReadHiddenLine(const QString& prompt);

}  // namespace kelvara
