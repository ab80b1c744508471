#pragma once
// The tool's command line as a script runs it: its own process, with no display at all (a
// window would fail to open).
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace kelvara::test {

struct CliRun {
  int exitCode = -1;  // -1: it did not end by itself
  QString out, err;
};

// This process's environment without a display.
inline QProcessEnvironment CommandLineEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  return env;
}

// Runs `kelvara ARGS` to its end. `child` runs in the child process before the tool starts (a
// file size limit); `env` replaces CommandLineEnvironment(); `input` is its standard input,
// closed after it; `limitMs` is how long it may take before it counts as hung.
inline CliRun RunKelvara(const QStringList& args, std::function<void()> child = {},
                         const QProcessEnvironment& env = CommandLineEnvironment(),
                         const QString& input = {}, int limitMs = 60000) {
  QProcess p;
  if (child) p.setChildProcessModifier(child);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KELVARA_PATH), args);
  p.write(input.toUtf8());
  p.closeWriteChannel();
  CliRun r;
  if (!p.waitForFinished(limitMs)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

}  // namespace kelvara::test
