// The emulator's drive model: what one 0.5 ms tick costs while the drive works and while it
// rests, and what a current step test costs. Real time allows 500 us per tick.
#include <benchmark/benchmark.h>

#include "emulator/drive.h"
#include "emulator/register_file.h"

namespace {

using kelvara::emulator::Drive;
using kelvara::emulator::RegisterFile;

// The tool's default test move, repeated, with a capture of p_err, v_bak and i_bak armed.
void StartRepeatedMove(RegisterFile& file) {
  for (auto [r, v] : {std::pair<std::uint16_t, std::uint16_t>{22, 3333}, {21, 10}, {23, 0}, {24, 40000}, {27, 100},
                      {25, 32767}, {26, 12}, {17, 145}, {20, 200}, {9, 2}}) {
    file.Write(r, v);
  }
}

void BM_TickDuringRepeatedMove(benchmark::State& state) {
  Drive drive;
  RegisterFile file(drive);
  StartRepeatedMove(file);
  std::uint64_t ticks = 0;
  for (auto _ : state) {
    drive.Tick();
    if (++ticks % 4000 == 0) file.Write(20, 200);  // keep a capture running, as the tool does
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickDuringRepeatedMove);

// A second of real time at rest: the drive skips it in one step.
void BM_SecondAtRest(benchmark::State& state) {
  Drive drive;
  drive.AdvanceTo(2000);
  for (auto _ : state) {
    drive.AdvanceTo(drive.ticks() + 2000);
    benchmark::DoNotOptimize(drive.ticks());
  }
}
BENCHMARK(BM_SecondAtRest);

void BM_CurrentStepTest(benchmark::State& state) {
  Drive drive;
  RegisterFile file(drive);
  file.Write(4, 123);
  for (auto _ : state) {
    file.Write(2, 1);
    benchmark::DoNotOptimize(drive.StepResponse().data());
  }
}
BENCHMARK(BM_CurrentStepTest);

}  // namespace

BENCHMARK_MAIN();
