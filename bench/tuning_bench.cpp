// The tuning assistant's engine per capture: identification and proposal, for a current step
// and for a test-move capture, on the emulator's default plant, with as many earlier records
// of the session as the engine fits together (the argument). Target: under 20 ms each.
#include <benchmark/benchmark.h>

#include <cmath>

#include "emulator/drive.h"
#include "emulator/step_test.h"
#include "tuning/current_design.h"
#include "tuning/position_design.h"

namespace {

using namespace kelvara::tuning;
namespace emu = kelvara::emulator;

CurrentStep Step(const CurrentGains& g) {
  emu::DriveParameters p;
  p.current_kp = static_cast<std::uint16_t>(g.kp);
  p.current_ki = static_cast<std::uint16_t>(g.ki);
  emu::StepTest test;
  test.Run(25, p, emu::MotorConstants{});
  CurrentStep s;
  s.gains = g;
  s.amplitude = 25 / 24.576;
  for (std::int16_t v : test.response()) s.samples.push_back(v / 24.576);
  return s;
}

void BM_CurrentIdentifyAndPropose(benchmark::State& state) {
  // A session's steps: the factory gains, then the loop made twice and four times as fast.
  const std::vector<CurrentGains> gains = {{2000, 100}, {4000, 200}, {8000, 400}, {6894, 347}};
  std::vector<CurrentStep> steps;
  for (std::int64_t i = 0; i < state.range(0); ++i) steps.push_back(Step(gains[static_cast<std::size_t>(i)]));
  for (auto _ : state) {
    const CurrentIdentification id = IdentifyCurrentLoop(steps);
    const CurrentProposal p = ProposeCurrentGains(*id.model, steps.back().gains, {}, steps[0].amplitude, 200, 1 / 24.576);
    benchmark::DoNotOptimize(p.proposed.gains);
  }
}
BENCHMARK(BM_CurrentIdentifyAndPropose)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

MoveCapture Capture(const PositionGains& g) {
  emu::Drive d;
  d.parameters().position_kp = static_cast<std::uint16_t>(g.kp);
  d.parameters().position_kd = static_cast<std::uint16_t>(g.kd);
  d.parameters().kaff = static_cast<std::uint16_t>(g.kaff);
  auto& s = d.settings();
  s.move_speed = 1000;  // 300 r/min at 4000 lines
  s.move_accel = 3;     // 30 r/s/s
  s.move_length_low = 4000;
  s.move_dwell = 200;
  s.move_repetitions = 1;
  s.trace_period = 5;
  d.ArmCapture(200);
  d.StartMove();
  for (int t = 0; t < 100000 && !d.TraceReady(); ++t) d.Tick();
  MoveCapture c;
  c.gains = g;
  c.samplePeriodMs = 2.5;
  c.profile = {3, 1000, 4000, 200};
  const auto b = d.TraceBuffer();
  const TickReference ref = GenerateReference(c.profile, 5, 1000);
  for (std::size_t k = 0; k < 200; ++k) {
    c.error.push_back(b[k]);
    c.velocity.push_back(b[200 + k] * 60000.0 / (4000 * 2.5));
    c.current.push_back(b[400 + k] / 0.024576);
    c.reference.push_back(ref.position[(k + 1) * 5 - 1]);
  }
  return c;
}

void BM_PositionIdentifyAndPropose(benchmark::State& state) {
  // A session's captures: soft without feed-forward, then stiffer with it.
  const std::vector<PositionGains> gains = {{600, 0, 200, 0}, {1200, 0, 400, 190}, {2400, 0, 800, 1000}, {4800, 0, 1200, 1000}};
  std::vector<MoveCapture> captures;
  for (std::int64_t i = 0; i < state.range(0); ++i) captures.push_back(Capture(gains[static_cast<std::size_t>(i)]));
  for (auto _ : state) {
    const PositionIdentification id = IdentifyPositionLoop(captures);
    const AxisState start = RestAfterReturn(*id.model, captures.back());
    const PositionProposal p = ProposePositionGains(*id.model, captures.back().gains, captures.back(), {}, &start);
    benchmark::DoNotOptimize(p.proposed.gains);
  }
}
BENCHMARK(BM_PositionIdentifyAndPropose)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_PositionIdentify(benchmark::State& state) {
  const std::vector<PositionGains> gains = {{600, 0, 200, 0}, {1200, 0, 400, 190}, {2400, 0, 800, 1000}, {4800, 0, 1200, 1000}};
  std::vector<MoveCapture> captures;
  for (std::int64_t i = 0; i < state.range(0); ++i) captures.push_back(Capture(gains[static_cast<std::size_t>(i)]));
  for (auto _ : state) benchmark::DoNotOptimize(IdentifyPositionLoop(captures).model);
}
BENCHMARK(BM_PositionIdentify)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
