/*
 * Asks twice through `ask` for a new access code and stores it with StoreAccessCode; the exit code
 * is 0 only when it was stored. ReadHiddenLine is the default `ask`: it turns off echo while one
 * line of standard input is read.
 */
#include "common/access_code_command.h"

#include <QTextStream>

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "common/access_code.h"

namespace kelvara {

std::optional<QString> ReadHiddenLine(const QString& prompt) {
  std::fputs(prompt.toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
  termios saved{};
  // Echo is changed only when stdin is a terminal whose settings could be read.
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // TCSAFLUSH also discards any input typed before the prompt.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    // Restored whether or not getline succeeded; the newline stands in for the Enter key, which
    // was not echoed.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
  }
  if (!got) return std::nullopt;
  QString code = QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size()));
  // Zeroes the std::string buffer once the text is copied.
  std::fill(line.begin(), line.end(), '\0');
  return code;
}

int SetAccessCode(const QString& path, const std::function<std::optional<QString>(const QString&)>& ask,
                  QTextStream& out) {
  std::optional<QString> first = ask(QStringLiteral("New access code: "));
  // The second prompt appears only after a first answer.
  std::optional<QString> second = first ? ask(QStringLiteral("Type it again: ")) : std::nullopt;
  int result = 1;
  if (!first || !second) {
    out << "No code was given; nothing was changed.\n";
  } else if (first->isEmpty()) {
    out << "An empty code is not allowed; nothing was changed.\n";
  } else if (*first != *second) {
    out << "The two codes differ; nothing was changed.\n";
  } else if (const auto error = StoreAccessCode(path, *first)) {
    out << *error << "; the access code was not changed.\n";
  } else {
    out << "The new access code is stored (as a salted digest) in " << path << ".\n";
    result = 0;
  }
  // Both answers are zeroed whatever the outcome.
  if (first) first->fill(QLatin1Char('\0'));
  if (second) second->fill(QLatin1Char('\0'));
  out.flush();
  return result;
}

int RunSetAccessCodeCommand() {
  QTextStream out(stdout);
  return SetAccessCode(ToolSettingsPath(), ReadHiddenLine, out);
}

}  // namespace kelvara
