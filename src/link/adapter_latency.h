#pragma once
// USB serial adapters hold received bytes until their latency timer expires (16 ms by default
// for FTDI chips) unless the port is in low-latency mode. The drive's replies are judged by
// when they arrive, so the link asks for low latency whenever it opens a port.
#include <QString>

#include <functional>
#include <optional>

namespace kelvara {

struct AdapterLatency {
  bool lowLatencyMode = false;        // the driver took ASYNC_LOW_LATENCY on the handle
  QString timerPath;                  // the adapter's latency_timer in sysfs, if it has one
  std::optional<int> timerMs;         // its value after our attempt to lower it
  QString notice;                     // plain words when the latency stays above 1 ms
};

// How the sysfs attribute is read and written; replaceable so the decisions can be tested.
struct LatencyTimerAccess {
  std::function<std::optional<int>(const QString& path)> read;
  std::function<bool(const QString& path, int ms)> write;
  static LatencyTimerAccess Files();
};

// The latency_timer attribute of a tty device ("/dev/ttyUSB0" -> "<sys>/class/tty/ttyUSB0/
// device/latency_timer"), or empty when the name is not a plain tty name.
QString LatencyTimerPath(const QString& device, const QString& sysRoot);

// Asks the driver behind `fd` for low-latency mode and lowers an FTDI latency timer to 1 ms
// where the system lets us. Never fails: what could not be done is reported in the result.
AdapterLatency LowerAdapterLatency(int fd, const QString& device,
                                   const QString& sysRoot = QStringLiteral("/sys"),
                                   const LatencyTimerAccess& access = LatencyTimerAccess::Files());

// The notice for a latency timer that stays at `ms`.
QString LatencyNotice(const QString& device, const QString& timerPath, int ms);

}  // namespace kelvara
