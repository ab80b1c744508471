// The whole hand-over of one position tuning capture on the user-interface thread: decoding
// the 600 values, simulating the reference, new scales and a full redraw of the chart.
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <vector>

#include "chart/box_lines.h"
#include "chart/chart_options.h"
#include "chart/chart_renderer.h"
#include "chart/chart_scales.h"
#include "chart/chart_scene.h"
#include "chart/synthetic_trace.h"
#include "trace/split_trace.h"
#include "drive/move_profile.h"
#include "drive/opening_profile.h"
#include "windows/position/move_simulation.h"

namespace {

using namespace kelvara;

using test::OpeningProfile;

void HandOver(benchmark::State& state, bool redraw) {
  TraceState trace;
  trace.SetStartupValues();
  ViewStack stack;
  const std::vector<float> buffer = testing::TestMoveCapture();
  const MoveGlobals move = OpeningProfile();
  const ChartOptions options = ChartOptions::PositionTuning();
  ChartRenderer renderer(options);
  const QSize size = options.fixedSize;
  QImage image(size, QImage::Format_RGB32);
  for (auto _ : state) {
    trace.SelectCapturedChannels();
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
