// What the link costs: CPU time per second of waiting (a spinning wait would cost a whole
// core), and the time to build a request and judge a reply.
#include <QCoreApplication>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <poll.h>

#include <ctime>

#include "link/drive_link.h"
#include "link/frame.h"
#include "link/notifier.h"
#include "link/real_clock.h"
#include "link/serial_port_io.h"

namespace {

using namespace kelvara;

class NullPort : public SerialPortIo {
 public:
  PortOpenResult Open(const QString&, const QString&) override { return {true, {}}; }
  void Close() override {}
  bool IsOpen() const override { return false; }
  void ClearOutput() override {}
  void ClearInput() override {}
  qint64 BytesWaiting() override { return 0; }
  QByteArray ReadAll() override { return {}; }
  bool WriteByte(quint8) override { return false; }
};

class SilentNotifier : public Notifier {
 public:
  QCoro::Task<> Show(Message) override { co_return; }
};

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct CpuAndWall {
  double cpu = 0;   // CPU seconds of the whole process
  double wall = 0;  // elapsed seconds
  double CpuPercent() const { return 100.0 * cpu / wall; }
};

// Runs `body` once per benchmark iteration; the CPU and wall time of all of them.
template <typename Body>
CpuAndWall MeasureCpu(benchmark::State& state, Body body) {
  CpuAndWall total;
  for (auto _ : state) {
    const double c0 = ProcessCpuSeconds(), w0 = WallSeconds();
    body();
    total.cpu += ProcessCpuSeconds() - c0;
    total.wall += WallSeconds() - w0;
  }
  return total;
}

// A link on the real clock with no drive behind it: only its waits cost anything.
struct IdleLink {
  RealClock clock;
  NullPort port;
  SilentNotifier notifier;
  DriveLink link{port, clock, notifier};
};

// The waits of one 8-byte request and a 26-byte reply at 38400 baud, as the link makes them:
// eight 1 ms waits, TurnaroundWait 11, then PollWait 1.
QCoro::Task<> ExchangeWaits(DriveLink& link, int repeats) {
  for (int r = 0; r < repeats; ++r) {
    for (int i = 0; i < 8; ++i) co_await link.WaitMs(1);
    co_await link.WaitMs(11);
    co_await link.WaitMs(1);
  }
}

void BM_LinkWaitCpuPerSecondOfWaiting(benchmark::State& state) {
  IdleLink idle;
  const CpuAndWall t = MeasureCpu(state, [&] { QCoro::waitFor(ExchangeWaits(idle.link, 10)); });
  state.counters["cpu_percent_of_one_core"] = t.CpuPercent();
  state.counters["cpu_ms_per_s_waited"] = 1000.0 * t.cpu / t.wall;
}
BENCHMARK(BM_LinkWaitCpuPerSecondOfWaiting)->Unit(benchmark::kMillisecond)->Iterations(10);

// The floor on this machine: a bare poll() loop waking at the same 2 ms cadence as the
// link's 1 ms waits, with no event loop at all.
void BM_BarePollFloor(benchmark::State& state) {
  const CpuAndWall t = MeasureCpu(state, [] {
    for (int i = 0; i < 100; ++i) poll(nullptr, 0, 2);
  });
  state.counters["cpu_percent_of_one_core"] = t.CpuPercent();
}
BENCHMARK(BM_BarePollFloor)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LongWaitCpu(benchmark::State& state) {
  IdleLink idle;
  // The turnaround of a whole trace reply.
  const CpuAndWall t = MeasureCpu(state, [&] { QCoro::waitFor(idle.link.WaitMs(322)); });
  state.counters["cpu_percent_of_one_core"] = t.CpuPercent();
  state.counters["overshoot_ms"] = 1000.0 * t.wall / static_cast<double>(state.iterations()) - 322.0;
}
BENCHMARK(BM_LongWaitCpu)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BuildRequest(benchmark::State& state) {
  float value = 0;
  for (auto _ : state) {
    auto r = BuildRequest(1, kFnWrite, 22, value);
    benchmark::DoNotOptimize(r);
    value = value < 65000 ? value + 1 : 0;
  }
}
BENCHMARK(BM_BuildRequest);

void BM_JudgeTraceReply(benchmark::State& state) {
  auto request = *BuildRequest(1, kFnRead, 20, 600);
  std::vector<std::uint8_t> reply{1, 3, 0x04, 0xB0};
  for (int i = 0; i < 600; ++i) {
    reply.push_back(static_cast<std::uint8_t>(i >> 8));
    reply.push_back(static_cast<std::uint8_t>(i));
  }
  const auto crc = CalcCrc(reply);
  reply.push_back(crc[0]);
  reply.push_back(crc[1]);
  std::vector<float> values;
  for (auto _ : state) {
    auto v = JudgeReply(reply, 1, kFnRead, request.txFrame, request.reqCount, &values);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_JudgeTraceReply);

void BM_JudgeWriteEcho(benchmark::State& state) {
  auto request = *BuildRequest(1, kFnWrite, 12, 1);
  std::vector<std::uint8_t> reply(request.bytes.begin(), request.bytes.end());
  for (auto _ : state) {
    auto v = JudgeReply(reply, 1, kFnWrite, request.txFrame, request.reqCount, nullptr);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_JudgeWriteEcho);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
