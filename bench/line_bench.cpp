// The link behind USB adapters of different latency timers, against the drive emulator on a
// pty: 100 guarded one-register reads and one monitor refresh cycle (arm, status polls, the
// 600-value read), each with the tool's real waits, against the line's own minimum and the
// waits the exchange rules require. Run with the adaptations (11-bit frame, learned latency)
// and with the formula's literal waits, to show what they buy.
//
// Run: build/bin/line_bench   (it starts build/bin/ktr425-emulator itself)
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <optional>

#include "link/drive_link.h"
#include "link/frame.h"
#include "link/guarded_exchange.h"
#include "link/notifier.h"
#include "link/qt_serial_port.h"
#include "link/real_clock.h"
#include "support/drive_link_test_peer.h"

namespace {

using namespace kelvara;

class SilentNotifier : public Notifier {
 public:
  QCoro::Task<> Show(Message) override { co_return; }
};

double WallMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// The emulator as a drive behind an adapter with this latency timer, and the link to it.
struct Line {
  explicit Line(int adapterLatencyMs, bool literal) {
    process.start(QStringLiteral(KTR425_EMULATOR_PATH),
                  {QStringLiteral("--no-state"), QStringLiteral("--adapter-latency-ms"),
                   QString::number(adapterLatencyMs)});
    process.waitForStarted(10000);
    while (!process.canReadLine() && process.waitForReadyRead(10000)) {
    }
    const QString pty = QString::fromLocal8Bit(process.readLine()).trimmed();
    ok = port.Open(pty, QStringLiteral("38400,n,8,2")).ok;
    link.LineOpened(38, 11);
    DriveLinkTestPeer::UseLiteralWaits(link, literal);
  }
  ~Line() {
    port.Close();
    process.terminate();
    process.waitForFinished(5000);
  }
  QProcess process;
  QtSerialPort port;
  RealClock clock;
  SilentNotifier notifier;
  DriveLink link{port, clock, notifier};
  bool ok = false;
};

// One line byte of the 11-bit frame at 38400 baud, in ms.
constexpr double kByteMs = 11.0 / 38.4;

QCoro::Task<bool> Reads(DriveLink& link, int count) {
  for (int i = 0; i < count; ++i) {
    if (!co_await GuardedExchange(link, kFnRead, static_cast<float>(6 + i % 2), 1)) co_return false;
  }
  co_return true;
}

// The position window's opening: its eight parameter reads and the test move's stop.
QCoro::Task<bool> Opening(DriveLink& link) {
  for (int reg : {6, 7, 8, 13, 14, 15, 18, 19}) {
    if (!co_await GuardedExchange(link, kFnRead, static_cast<float>(reg), 1)) co_return false;
  }
  co_return (co_await GuardedExchange(link, kFnWrite, 9, 0)).has_value();
}

// Storing the parameters as the save command does: the drive answers after its store.
QCoro::Task<bool> Save(DriveLink& link) {
  LinkLease lease = co_await link.Acquire();
  for (int attempt = 0; attempt < 12; ++attempt) {
    co_await link.SendFrame(kDeviceAddress, kFnWrite, 12, 1);
    co_await link.WaitMs(link.TurnaroundWait());
    co_await link.WaitMs(120);
    co_await link.ReceiveFrame(kDeviceAddress, kFnWrite);
    if (DriveLinkTestPeer::State(link).ErrCount == 0) {
      co_await link.WaitMs(link.TurnaroundWait());
      co_return true;
    }
  }
  co_return false;
}

// The monitor's refresh: arm, status polls (a not-complete reply waits the 1 s capture), read.
QCoro::Task<bool> RefreshCycle(DriveLink& link) {
  if (!co_await GuardedExchange(link, kFnWrite, 20, 200)) co_return false;
  int failed = 0, notReady = 0;
  for (;;) {
    LinkLease lease = co_await link.Acquire();
    const ExchangeResult r = co_await link.SingleExchange(kFnRead, 28, 1);
    if (!r.ok()) {
      if (failed++ > 10) co_return false;
      continue;
    }
    co_await link.WaitMs(link.TurnaroundWait());
    if (r.values.at(0) == 1) break;
    co_await link.WaitMs(1000);
    if (notReady++ > 5) co_return false;
  }
  co_return (co_await GuardedExchange(link, kFnRead, 20, 600)).has_value();
}

void Report(benchmark::State& state, Line& line, double ms, int runs, double wireMs,
            double requiredMs) {
  const LinkHealth& h = line.link.health();
  state.counters["ms_per_run"] = ms / runs;
  state.counters["wire_min_ms"] = wireMs;
  state.counters["required_waits_ms"] = requiredMs;
  state.counters["learned_ms"] = h.learnedLatencyMs;
}

// Runs `sequence` on a fresh line per benchmark, after `prepare`; the figures are per run.
template <typename Sequence>
void Timed(benchmark::State& state, Sequence sequence, double wireMs, double requiredMs,
           const std::function<void(DriveLink&)>& prepare = {}) {
  Line line(static_cast<int>(state.range(0)), state.range(1) != 0);
  if (!line.ok) {
    state.SkipWithError("the emulator could not be opened");
    return;
  }
  if (prepare) prepare(line.link);
  const quint64 retriesBefore = line.link.health().retries();
  double ms = 0;
  int runs = 0;
  for (auto _ : state) {
    const double t0 = WallMs();
    if (!QCoro::waitFor(sequence(line.link))) {
      state.SkipWithError("the link was lost: 12 failed attempts");
      return;
    }
    ms += WallMs() - t0;
    ++runs;
  }
  Report(state, line, ms, runs, wireMs, requiredMs);
  state.counters["retries_per_run"] =
      static_cast<double>(line.link.health().retries() - retriesBefore) / runs;
}

// Each read: an 8-byte request and an 8-byte reply on the wire; the waits the rules require
// are 8 byte pauses, TurnaroundWait (7), one PollWait (1) and TurnaroundWait again.
void BM_HundredReads(benchmark::State& state) {
  Timed(state, [](DriveLink& link) { return Reads(link, 100); }, 100 * 16 * kByteMs, 100 * (8 + 7 + 1 + 7));
}

// Nine exchanges of 16 wire bytes; each requires 8 byte pauses, TurnaroundWait, one PollWait
// and TurnaroundWait after success: 9 x 23 ms.
void BM_PositionOpening(benchmark::State& state) { Timed(state, Opening, 9 * 16 * kByteMs, 9 * 23); }
// 16 wire bytes and the emulator's 50 ms store; required 8 + 7 + 120 + 1 + 7 ms.
void BM_SaveToDrive(benchmark::State& state) { Timed(state, Save, 16 * kByteMs + 50, 143); }

// Arm (16 bytes on the wire), two status polls (16 each), the read (8 + 1206), and the
// capture itself (1 s). Required waits: arm 23, two polls 2 x 23 (8 + 7 + 1 + 7), the
// not-complete wait 1000, the read 8 + 354 + 35 + 354.
void BM_MonitorRefreshCycle(benchmark::State& state) {
  Timed(state, RefreshCycle, (16 + 32 + 8 + 1206) * kByteMs + 1000, 23 + 46 + 1000 + (8 + 354 + 35 + 354),
        [](DriveLink& link) {
          // The capture's sample period and channels as the monitor sets them.
          QCoro::waitFor(GuardedExchange(link, kFnWrite, 26, 10));
          QCoro::waitFor(GuardedExchange(link, kFnWrite, 17, 145));
        });
}

void Latencies(benchmark::internal::Benchmark* b) {
  for (int literal : {0, 1}) {
    for (int latency : {0, 1, 4, 16}) b->Args({latency, literal});
  }
  b->ArgNames({"adapter_ms", "literal"});
}

BENCHMARK(BM_HundredReads)->Apply(Latencies)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionOpening)->Apply(Latencies)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveToDrive)->Apply(Latencies)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonitorRefreshCycle)->Apply(Latencies)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
