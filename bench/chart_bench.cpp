// What one capture costs on the user-interface thread: decoding the 600 values with the
// scales, and drawing the chart, at the position tuning chart's size and full screen.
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
#include "common/twips.h"
#include "trace/split_trace.h"

namespace {

using namespace kelvara;

struct Fixture {
  Fixture() { trace.SetStartupValues(); }
  void Decode() {
    std::int16_t left = kStandardChannelsLeft;
    SplitTrace(trace, buffer, left, kStandardSamples);
    SetupChartScales(trace, stack);
  }
  TraceState trace;
  ViewStack stack;
  std::vector<float> buffer = testing::TestMoveCapture();
};

void BM_DecodeAndScales(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.Decode();
    benchmark::DoNotOptimize(f.stack.RefViewHeight[0]);
  }
}
BENCHMARK(BM_DecodeAndScales);

// Decoding, scales and a full redraw (background, grid, curves, box lines) into an image of
// `size` at `dpr` device pixels per pixel.
void Redraw(benchmark::State& state, const ChartOptions& options, QSize size, qreal dpr,
            bool decode, bool ghostAndAnnotations = false) {
  Fixture f;
  f.Decode();
  // The previous capture: the same move, every sample a little off.
  TraceState previous = f.trace;
  for (auto& data : previous.ChannelData) {
    for (float& v : data) v *= 1.1f;
  }
  ChartRenderer renderer(options);
  QImage image(static_cast<int>(size.width() * dpr), static_cast<int>(size.height() * dpr),
               QImage::Format_RGB32);
  image.setDevicePixelRatio(dpr);
  for (auto _ : state) {
    if (decode) f.Decode();
    ChartScene scene = BuildChartScene(f.trace, f.stack);
    if (ghostAndAnnotations) {
      scene.ghost = BuildChartScene(previous, f.stack).curves;
      scene.annotations = BuildChartAnnotations(f.trace, f.stack, 5.0);
    }
    QPainter p(&image);
    renderer.PaintLayer(p, size, scene);
    renderer.PaintBoxLines(p, size, ParkedBoxLines());
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_CaptureToPositionChart(benchmark::State& state) {
  Redraw(state, ChartOptions::PositionTuning(), TwipsSize(6560, 3090), 1.0, true);
}
BENCHMARK(BM_CaptureToPositionChart);

void BM_RedrawPositionChart(benchmark::State& state) {
  Redraw(state, ChartOptions::PositionTuning(), TwipsSize(6560, 3090), 1.0, false);
}
BENCHMARK(BM_RedrawPositionChart);

// With the previous capture as a ghost, the ranges and the legend.
void BM_RedrawPositionChartWithGhostAxesLegend(benchmark::State& state) {
  Redraw(state, ChartOptions::PositionTuning(), TwipsSize(6560, 3090), 1.0, false, true);
}
BENCHMARK(BM_RedrawPositionChartWithGhostAxesLegend);

void BM_RedrawPositionChartHiDpi2x(benchmark::State& state) {
  Redraw(state, ChartOptions::PositionTuning(), TwipsSize(6560, 3090), 2.0, false);
}
BENCHMARK(BM_RedrawPositionChartHiDpi2x);

void BM_RedrawMonitor1920x1080(benchmark::State& state) {
  Redraw(state, ChartOptions::Monitor(), QSize(1920, 1080), 1.0, false);
}
BENCHMARK(BM_RedrawMonitor1920x1080);

void BM_RedrawMonitor1920x1080HiDpi2x(benchmark::State& state) {
  Redraw(state, ChartOptions::Monitor(), QSize(1920, 1080), 2.0, false);
}
BENCHMARK(BM_RedrawMonitor1920x1080HiDpi2x);

// One rubber-band step as the widget paints it: the strips under the old and the new box
// copied from the cached chart, and the four box lines drawn.
void BM_RubberBandStep1920x1080(benchmark::State& state) {
  Fixture f;
  f.Decode();
  const QSize size(1920, 1080);
  ChartRenderer renderer(ChartOptions::Monitor());
  const QImage layer = renderer.Render(size, 1.0, BuildChartScene(f.trace, f.stack), {});
  QImage screen(size, QImage::Format_RGB32);
  ChartScale scale{0, 3300, 199, -6600};
  float x = 20;
  BoxLines lines = ParkedBoxLines();
  for (auto _ : state) {
    x = x > 180 ? 20 : x + 1;
    QRegion dirty = ChartRenderer::BoxLinesRegion(size, lines);
    lines = RubberBandLines(scale, 10, 2000, x, -1000);
    dirty += ChartRenderer::BoxLinesRegion(size, lines);
    QPainter p(&screen);
    p.setClipRegion(dirty);
    p.drawImage(QPointF(0, 0), layer);
    renderer.PaintBoxLines(p, size, lines);
    p.end();
    benchmark::DoNotOptimize(screen.constBits());
  }
}
BENCHMARK(BM_RubberBandStep1920x1080);

}  // namespace
