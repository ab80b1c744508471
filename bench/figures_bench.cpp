// What the step figures of one capture cost on the user-interface thread, with their texts
// and the change from the capture before; and writing a capture as CSV in memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "trace/capture_csv.h"
#include "trace/figure_text.h"
#include "trace/split_trace.h"
#include "trace/step_figures.h"
#include "drive/opening_profile.h"
#include "windows/position/move_simulation.h"

namespace {

using namespace kelvara;

// A test move as the drive reports it (the opening profile at 5 ms per sample): an error that
// rings after each move end, the velocity trapezoid and a noisy current.
struct PositionFixture {
  PositionFixture() {
    trace.SetStartupValues();
    std::vector<float> b(600);
    for (int k = 0; k < 200; ++k) {
      const double t = k / 199.0;
      b[static_cast<std::size_t>(k)] =
          static_cast<float>(std::round(30 * std::sin(12 * t) * std::exp(-3 * t)));
      const double ramp = std::min({1.0, t * 5, (1 - t) * 5});
      b[static_cast<std::size_t>(200 + k)] = static_cast<float>(std::round(333 * ramp));
      b[static_cast<std::size_t>(400 + k)] =
          static_cast<float>(std::round(40 * std::sin(40 * t) + 10 * std::sin(173 * t)));
    }
    std::int16_t left = kStandardChannelsLeft;
    SplitTrace(trace, b, left, kStandardSamples);
    SimulateReference(trace, move, kStandardSamples);
  }
  TraceState trace;
  MoveGlobals move = test::OpeningProfile();
};

void BM_PositionFigures(benchmark::State& state) {
  const PositionFixture f;
  for (auto _ : state) {
    const PositionFigures figures = ComputePositionFigures(PositionCaptureOf(f.trace, f.move));
    benchmark::DoNotOptimize(figures);
  }
}
BENCHMARK(BM_PositionFigures)->Unit(benchmark::kMicrosecond);

// A ringing current step of 1 A in whole raw units, 200 samples.
std::vector<float> CurrentStep() {
  std::vector<float> s;
  for (int k = 0; k < 200; ++k) {
    const double wd = 0.15 * std::sqrt(1 - 0.09);
    const double y =
        1 - std::exp(-0.045 * k) * (std::cos(wd * k) + 0.3 / std::sqrt(0.91) * std::sin(wd * k));
    s.push_back(static_cast<float>(std::round(y * 25) / 24.576));
  }
  return s;
}

void BM_CurrentStepFigures(benchmark::State& state) {
  const std::vector<float> samples = CurrentStep();
  CurrentStepCapture capture;
  capture.samples = samples;
  capture.targetAmps = CommandedStepAmps(1.0f);
  capture.limits = CurrentStepLimits();
  for (auto _ : state) {
    const CurrentStepFigures figures = ComputeCurrentStepFigures(capture);
    benchmark::DoNotOptimize(figures);
  }
}
BENCHMARK(BM_CurrentStepFigures)->Unit(benchmark::kMicrosecond);

// Everything a window does with a new capture's figures: compute, name, and compare.
void BM_PositionFiguresWithTexts(benchmark::State& state) {
  const PositionFixture f;
  const std::vector<FigureLine> before =
      PositionFigureLines(ComputePositionFigures(PositionCaptureOf(f.trace, f.move)));
  for (auto _ : state) {
    const std::vector<FigureLine> lines =
        PositionFigureLines(ComputePositionFigures(PositionCaptureOf(f.trace, f.move)));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      QString text = FigureText(lines[i]);
      QString change = ChangeText(lines[i], before[i]);
      benchmark::DoNotOptimize(text);
      benchmark::DoNotOptimize(change);
    }
  }
}
BENCHMARK(BM_PositionFiguresWithTexts)->Unit(benchmark::kMicrosecond);

void BM_CaptureCsv(benchmark::State& state) {
  const PositionFixture f;
  CaptureRecord record;
  record.samplePeriodMs = 5;
  const Channel channels[] = {kPErr, kVBak, kIBak, kPBak, kPRef};
  record.channels = TraceChannels(f.trace, channels);
  for (auto _ : state) {
    const QByteArray csv = CaptureCsv(record);
    benchmark::DoNotOptimize(csv.data());
  }
}
BENCHMARK(BM_CaptureCsv)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
