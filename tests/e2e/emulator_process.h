#pragma once
// Runs ktr425-emulator on a pty as COMn for one test, with its request log in a temporary
// folder that is also the test's XDG_CONFIG_HOME (so COMn resolves to the emulator).
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace kelvara::test {

class EmulatorProcess {
 public:
  explicit EmulatorProcess(const QStringList& extraArgs = {}, int com = 1);
  ~EmulatorProcess();

  bool started() const { return !slavePath_.isEmpty(); }
  // Ends the emulator at once, as a pulled adapter ends the line: no goodbye, its COMn link left
  // behind.
  void Kill();
  QString slavePath() const { return slavePath_; }
  QString error() const { return error_; }
  // "running", or how the process ended and what it wrote to stderr.
  QString Status();
  QString logPath() const { return dir_.filePath(QStringLiteral("requests.log")); }

  // Payloads of the log lines of one kind ("REQ", "REP", "WARN"), in order.
  QStringList LogLines(const QString& kind) const;

  // The requests on the line, decoded.
  struct Request {
    int code = 0;
    int reg = 0;
    int value = 0;  // the count of a read, the value of a write
    bool operator==(const Request&) const = default;
  };
  std::vector<Request> Requests() const;
  // The emulator is a process of its own: on a busy machine its log can lag behind what the
  // tool has already sent. Waits (serving events) until it holds at least `n` requests.
  bool WaitForRequests(std::size_t n, int timeoutMs = 10000) const;
  // Just the writes, as (register, value).
  std::vector<std::pair<int, int>> Writes() const;

 private:
  QTemporaryDir dir_;
  QProcess process_;
  QString slavePath_;
  QString error_;
  QByteArray previousConfigHome_;
};

}  // namespace kelvara::test
