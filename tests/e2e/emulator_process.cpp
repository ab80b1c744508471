/*
 * Starts the drive emulator as a child process for one test and reads back what the tool sent it.
 * The constructor points XDG_CONFIG_HOME at a temporary folder, both for this process and for the
 * child, so that COMn is looked up in that folder on both sides. It then waits for the emulator to
 * print its pty path. The destructor stops the child and puts the variable back. LogLines parses
 * the emulator's log file, Requests decodes its REQ lines, Writes keeps only the writes, and
 * WaitForRequests polls Requests until the log has caught up with the tool.
 */
#include "e2e/emulator_process.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTextStream>

#include "support/event_wait.h"

namespace kelvara::test {

EmulatorProcess::EmulatorProcess(const QStringList& extraArgs, int com) {
  // Saved before it is overwritten, so the destructor can restore whatever the test process had.
  previousConfigHome_ = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path());
  process_.setProcessEnvironment(env);
  // Separate channels keep stderr out of stdout, so the first stdout line is only the pty path,
  // and stderr can be collected for error_ and Status().
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  QStringList args{QStringLiteral("--com"), QString::number(com), QStringLiteral("--log"),
                   logPath(), QStringLiteral("--state"), dir_.filePath(QStringLiteral("drive.state"))};
  // Extra arguments come after the fixed ones, so fault options and seeds are simply appended.
  args << extraArgs;
  process_.start(QStringLiteral(KTR425_EMULATOR_PATH), args);
  // On failure slavePath_ stays empty, so started() reports false and error_ gives the reason.
  if (!process_.waitForStarted(10000)) {
    error_ = process_.errorString();
    return;
  }
  // The first line on stdout is the pty's path: the emulator is serving from then on.
  while (!process_.canReadLine()) {
    if (!process_.waitForReadyRead(10000)) {
      error_ = QString::fromLocal8Bit(process_.readAllStandardError());
      return;
    }
  }
  slavePath_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
}

// The body runs before the members are destroyed, so the child is gone before dir_ deletes the
// folder that holds its log and state. The child gets a polite terminate first and is killed after
// five seconds.
EmulatorProcess::~EmulatorProcess() {
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(2000);
  }
  // A null saved value means the variable is removed rather than set to empty.
  if (previousConfigHome_.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", previousConfigHome_);
  }
}

void EmulatorProcess::Kill() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished(5000);
}

// Rereads the whole file on each call; an unreadable or absent log gives an empty list. Lines
// without a space are skipped. For "1.25 WARN interleaved" the kind is "WARN" and the payload is
// "interleaved"; for "1.25 NOREPLY" the kind runs to the line's end and the payload is empty.
QStringList EmulatorProcess::LogLines(const QString& kind) const {
  QStringList out;
  QFile file(logPath());
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    // "<seconds> <KIND> <payload>"
    const int first = line.indexOf(QLatin1Char(' '));
    if (first < 0) continue;
    const int second = line.indexOf(QLatin1Char(' '), first + 1);
    const QString k = line.mid(first + 1, second < 0 ? -1 : second - first - 1);
    if (k == kind) out << (second < 0 ? QString() : line.mid(second + 1).trimmed());
  }
  return out;
}

}  // namespace kelvara::test

namespace kelvara::test {

std::vector<EmulatorProcess::Request> EmulatorProcess::Requests() const {
  std::vector<Request> out;
  for (const QString& line : LogLines(QStringLiteral("REQ"))) {
    // The payload is hex bytes: the second is the code, the third and fourth the register (high,
    // low), the fifth and sixth the value. For "01 03 00 14 02 58" that gives code 3, register 20,
    // value 600. Lines with fewer than six bytes are dropped.
    const QStringList b = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (b.size() < 6) continue;
    auto byte = [&](int i) { return b[i].toInt(nullptr, 16); };
    out.push_back({byte(1), byte(2) * 256 + byte(3), byte(4) * 256 + byte(5)});
  }
  return out;
}

std::vector<std::pair<int, int>> EmulatorProcess::Writes() const {
  std::vector<std::pair<int, int>> out;
  for (const Request& r : Requests()) {
    if (r.code == 6) out.emplace_back(r.reg, r.value);
  }
  return out;
}

}  // namespace kelvara::test

namespace kelvara::test {

bool EmulatorProcess::WaitForRequests(std::size_t n, int timeoutMs) const {
  // Each poll rereads and decodes the whole log while events are served.
  return WaitFor([&] { return Requests().size() >= n; }, timeoutMs);
}

}  // namespace kelvara::test

namespace kelvara::test {

QString EmulatorProcess::Status() {
  // Reading stderr consumes it, so a later call shows only what arrived since.
  const QString err = QString::fromLocal8Bit(process_.readAllStandardError());
  if (process_.state() != QProcess::NotRunning) return QStringLiteral("running ") + err;
  return QStringLiteral("ended: %1 code %2 %3")
      .arg(process_.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed") : QStringLiteral("exited"))
      .arg(process_.exitCode())
      .arg(err);
}

}  // namespace kelvara::test
