// The whole hand-over of one position tuning capture on the user-interface thread: decoding
// the 600 values, simulating the reference, new scales and a full redraw of the chart.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "chart/box_lines.h"
#include "chart/chart_options.h"
#include "chart/chart_renderer.h"
#include "chart/chart_scales.h"
#include "chart/chart_scene.h"
#include "trace/split_trace.h"
#include "windows/position/move_profile.h"
#include "windows/position/move_simulation.h"

namespace {

using namespace kelvara;

std::vector<float> Capture() {
  std::vector<float> b(600);
  for (int k = 0; k < 200; ++k) {
    const double t = k / 199.0;
    b[k] = std::round(30 * std::sin(12 * t) * std::exp(-3 * t));
    b[200 + k] = std::round(900 * std::min({1.0, t * 5, (1 - t) * 5}));
    b[400 + k] = std::round(40 * std::sin(40 * t) + 10 * std::sin(173 * t));
  }
  return b;
}

MoveGlobals OpeningProfile() {
  MoveGlobals m;
  m.MoveSpeed = *MoveSpeedFrom(1000, 4000);
  m.MoveAccel = *MoveAccelFrom(100, 4000);
  const auto len = *SplitMoveLength(40000);
  m.MoveLenHigh = len.high;
  m.MoveLenLow = len.low;
  m.MoveDwell = *MoveDwellFrom(50);
  return m;
}

void HandOver(benchmark::State& state, bool redraw) {
  TraceState trace;
  trace.SetStartupValues();
  ViewStack stack;
  const std::vector<float> buffer = Capture();
  const MoveGlobals move = OpeningProfile();
  const ChartOptions options = ChartOptions::PositionTuning();
  ChartRenderer renderer(options);
  const QSize size = options.fixedSize;
  QImage image(size, QImage::Format_RGB32);
  for (auto _ : state) {
    trace.ChannelOn.fill(kFalse);
    trace.ChannelOn[kIBak] = trace.ChannelOn[kVBak] = trace.ChannelOn[kPErr] = kTrue;
    std::int16_t left = 3;
    SplitTrace(trace, buffer, left, 200);
    SimulateReference(trace, move, 200);
    trace.ChannelOn[kPRef] = trace.ChannelOn[kPBak] = kTrue;  // all five curves shown
    SetupChartScales(trace, stack);
    if (redraw) {
      const ChartScene scene = BuildChartScene(trace, stack);
      QPainter p(&image);
      renderer.PaintLayer(p, size, scene);
      renderer.PaintBoxLines(p, size, ParkedBoxLines());
    }
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_PositionHandOverWithoutRedraw(benchmark::State& state) { HandOver(state, false); }
BENCHMARK(BM_PositionHandOverWithoutRedraw)->Unit(benchmark::kMicrosecond);

void BM_PositionHandOver(benchmark::State& state) { HandOver(state, true); }
BENCHMARK(BM_PositionHandOver)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
