// The chart widget with real mouse events: drawing, zoom box, read-out, gates, and the
// monitor's pause and docking.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMap>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "chart/chart_widget.h"
#include "chart/readout.h"
#include "synthetic_trace.h"

namespace kelvara {
namespace {

using testing::LoadSyntheticTrace;
using testing::PixelAt;

// Each test loads the synthetic capture into its own trace and builds a widget whose hooks read
// and record fixture fields. A test can therefore switch curvesShown or mouseEnabled between
// events, then read back the panel texts and the pause count.
class ChartWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadSyntheticTrace(trace); }

  // The lambdas capture this, so the widget must not outlive the fixture. chart is declared last
  // and is therefore destroyed first.
  ChartHooks Hooks() {
    return {.curvesShown = [this] { return curvesShown; },
            .mouseEnabled = [this] { return mouseEnabled; },
            .setPanelText = [this](int panel, const QString& t) { panels[panel] = t; },
            .pause = [this] { ++pauses; }};
  }

  // The widget is resized only when the options carry no fixed size. The position tuning chart
  // keeps its own 437 by 206, as the first test checks. The call waits until the window is exposed
  // before any events are sent.
  ChartWidget& Make(const ChartOptions& options) {
    chart = std::make_unique<ChartWidget>(trace, options, Hooks());
    if (!options.fixedSize.isValid()) chart->resize(600, 300);
    chart->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(chart.get()));
    return *chart;
  }

  // The position tuning chart after a capture.
  ChartWidget& Captured() {
    // The scales are set up before the redraw; without this step the redraw builds no curves, as
    // the never-set-up test shows.
    ChartWidget& c = Make(ChartOptions::PositionTuning());
    c.SetupChartScales();
    c.RedrawChart();
    return c;
  }

  // A press, a move to the midpoint and a move to the end before the release, so the widget sees a
  // real drag and draws its rubber band along the way.
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(chart.get(), Qt::LeftButton, {}, from);
    QTest::mouseMove(chart.get(), (from + to) / 2);
    QTest::mouseMove(chart.get(), to);
    QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, to);
  }
  // A drag over the given samples, from 10 % below the top to 10 % above the bottom.
  void DragSamples(double x1, double x2) {
    // The scale's height is negative, so top + 0.1 * height lies below the top edge. With top 3300
    // and height -6600, the drag runs from y 2640 to y -2640.
    const ChartScale& s = chart->Scale();
    Drag(PixelAt(*chart, x1, s.top + 0.1 * s.height),
         PixelAt(*chart, x2, s.top + 0.9 * s.height));
  }
  // A drag over the middle 80 % of the current view.
  void ZoomIntoMiddle() {
    // Works from the current level, so repeated calls nest each box inside the previous view.
    const int l = chart->Stack().Level();
    const double left = chart->Stack().ViewLeft[l];
    const double width = chart->Stack().ViewWidth[l];
    DragSamples(left + 0.1 * width, left + 0.9 * width);
  }
  // Sends a move event with no button held straight to the widget, which takes the read-out path
  // rather than a drag.
  void Hover(QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(chart.get(), &move);
  }

  TraceState trace;
  bool curvesShown = true;
  bool mouseEnabled = true;
  QMap<int, QString> panels;
  int pauses = 0;
  std::unique_ptr<ChartWidget> chart;
};

// Each curve holds 200 points given as fractions of the chart, so x runs from 0 to 1. All three
// curves follow the p_err, v_bak, i_bak order.
TEST_F(ChartWidgetTest, FullViewDraws199SegmentsPerCurveInDrawingOrder) {
  ChartWidget& c = Captured();
  EXPECT_EQ(c.objectName(), "Picture1");
  EXPECT_EQ(c.size(), QSize(437, 206));
  ASSERT_EQ(c.Scene().curves.size(), 3u);
  const Channel order[] = {kPErr, kVBak, kIBak};
  for (int i = 0; i < 3; ++i) {
    const CurvePath& curve = c.Scene().curves[i];
    EXPECT_EQ(curve.channel, order[i]);
    ASSERT_EQ(curve.points.size(), 200u);  // 199 segments
    EXPECT_DOUBLE_EQ(curve.points.front().x(), 0);
    EXPECT_DOUBLE_EQ(curve.points.back().x(), 1);  // sample 199 on the right edge
  }
  // Each group fills the height in its own scale: 40 counts and -3000 r/min are both at 1/22
  // of the height from their edge.
  EXPECT_NEAR(c.Scene().curves[0].points[0].y(), 1.0 / 22, 1e-6);
  // Sample 60 falls in the v_bak plateau 50..99, which lies (3300 + 3000) / 6600 = 21/22 down.
  // p_err's 40 at sample 0 lies (44 - 40) / 88 = 1/22 down.
  EXPECT_NEAR(c.Scene().curves[1].points[60].y(), 21.0 / 22, 1e-6);
  // The mouse works in the reference scale, velocity.
  EXPECT_EQ(c.Stack().RefGroup, 1);
  EXPECT_EQ(c.Scale().top, 3300);
  EXPECT_EQ(c.Scale().height, -6600);
  EXPECT_EQ(c.Scale().width, 199);
  // No drag is in progress, so the box lines stay in their parked place.
  EXPECT_EQ(c.Lines(), ParkedBoxLines());
}

TEST_F(ChartWidgetTest, DragFrom20To80ZoomsToThoseSamples) {
  ChartWidget& c = Captured();
  const QPoint from = PixelAt(c, 20, 2000);
  const QPoint to = PixelAt(c, 80, -1000);
  QTest::mousePress(&c, Qt::LeftButton, {}, from);
  QTest::mouseMove(&c, to);
  // The rubber band: Line1(0) along the top from the pressed corner, Line1(3) on the right.
  const QLineF top = c.Lines()[0];
  // Line coordinates are fractions of the pixel extent: 436 is 437 - 1 and 205 is 206 - 1. This
  // matches PixelAt's mapping.
  EXPECT_NEAR(top.x1(), from.x() / 436.0, 1e-6);
  EXPECT_NEAR(top.x2(), to.x() / 436.0, 1e-6);
  EXPECT_NEAR(top.y1(), from.y() / 205.0, 1e-6);
  EXPECT_EQ(top.y1(), top.y2());
  EXPECT_NEAR(c.Lines()[3].x1(), to.x() / 436.0, 1e-6);
  QTest::mouseRelease(&c, Qt::LeftButton, {}, to);

  EXPECT_EQ(c.Stack().ZoomLevel, 1);
  EXPECT_EQ(c.Stack().ViewLeft[1], 20);
  EXPECT_EQ(c.Stack().ViewWidth[1], 60);
  EXPECT_EQ(c.Scale().left, 20);
  EXPECT_EQ(c.Scale().width, 60);
  EXPECT_EQ(c.Scale().top, c.Stack().RefViewTop[1]);
  // The pressed y is rounded to a whole pixel, so the new top may miss 2000 by up to one pixel's
  // worth: 6600 / 205.
  EXPECT_NEAR(c.Scale().top, 2000, 6600.0 / 205);
  // A view 60 samples wide covers samples 20..80, which is 61 points.
  for (const CurvePath& curve : c.Scene().curves) EXPECT_EQ(curve.points.size(), 61u);
  EXPECT_EQ(c.Lines(), ParkedBoxLines());
}

// A 4-sample box is too small. At level 0 it changes nothing; at a deeper level it steps out one
// level. A click is a box of zero size and steps out from 1 to 0.
TEST_F(ChartWidgetTest, NarrowDragStepsOneLevelOut) {
  ChartWidget& c = Captured();
  DragSamples(100, 104);
  EXPECT_EQ(c.Stack().ZoomLevel, 0);
  EXPECT_EQ(c.Scene().curves[0].points.size(), 200u);

  ZoomIntoMiddle();
  ZoomIntoMiddle();
  ASSERT_EQ(c.Stack().ZoomLevel, 2);
  const double left = c.Scale().left;
  DragSamples(left + 10, left + 14);
  EXPECT_EQ(c.Stack().ZoomLevel, 1);
  EXPECT_EQ(c.Scale().left, c.Stack().ViewLeft[1]);

  QTest::mouseClick(&c, Qt::LeftButton, {}, QPoint(200, 100));
  EXPECT_EQ(c.Stack().ZoomLevel, 0);
}

// After five zooms, one right click restores the level-0 view: left 0, width 199 and the velocity
// top 3300.
TEST_F(ChartWidgetTest, RightClickReturnsToTheFullView) {
  ChartWidget& c = Captured();
  for (int i = 0; i < 5; ++i) ZoomIntoMiddle();
  ASSERT_EQ(c.Stack().ZoomLevel, 5);
  QTest::mouseClick(&c, Qt::RightButton, {}, QPoint(100, 100));
  EXPECT_EQ(c.Stack().ZoomLevel, 0);
  EXPECT_EQ(c.Scale().left, 0);
  EXPECT_EQ(c.Scale().width, 199);
  EXPECT_EQ(c.Scale().top, 3300);
  EXPECT_EQ(c.Scene().curves[0].points.size(), 200u);
}

// The release is 40 pixels past the right edge, so the corner clamps to sample 199. The box
// 150..199 then gives width 49, and the last point still lands on the right edge.
TEST_F(ChartWidgetTest, ReleasePastTheRightEdgeClampsToTheLastSample) {
  ChartWidget& c = Captured();
  const QPoint from = PixelAt(c, 150, 2000);
  Drag(from, QPoint(c.width() + 40, 150));
  EXPECT_EQ(c.Stack().ZoomLevel, 1);
  EXPECT_EQ(c.Stack().BoxX2, 199);
  EXPECT_EQ(c.Stack().ViewLeft[1], 150);
  EXPECT_EQ(c.Stack().ViewWidth[1], 49);
  EXPECT_EQ(c.Scene().curves[0].points.back().x(), 1);
}

// Fourteen nested zooms reach the deepest level. A box over almost the whole chart is then
// refused, and all four scale values stay as they were.
TEST_F(ChartWidgetTest, LevelFourteenRefusesToZoom) {
  ChartWidget& c = Captured();
  for (int i = 0; i < 14; ++i) ZoomIntoMiddle();
  ASSERT_EQ(c.Stack().ZoomLevel, 14);
  const ChartScale before = c.Scale();
  Drag(QPoint(1, 0), QPoint(c.width() - 1, c.height() - 1));  // (0, 0) would mean the centre
  EXPECT_EQ(c.Stack().ZoomLevel, 14);
  EXPECT_EQ(c.Scale().left, before.left);
  EXPECT_EQ(c.Scale().width, before.width);
  EXPECT_EQ(c.Scale().top, before.top);
  EXPECT_EQ(c.Scale().height, before.height);
}

// The top-right pixel reads each group's own top and the time of sample 199. Only panels 2, 4, 6
// and 8 are written.
TEST_F(ChartWidgetTest, ReadOutWithVelocityReferenceShowsEachGroupsTopAtTheTopEdge) {
  ChartWidget& c = Captured();
  ASSERT_EQ(c.Stack().RefGroup, 1);
  Hover(QPoint(c.width() - 1, 0));
  EXPECT_EQ(panels.value(2), "I:" + FormatWhole(trace.CurGroupTop));
  EXPECT_EQ(panels.value(2), "I:2238");
  EXPECT_EQ(panels.value(4), "V:3300");
  EXPECT_EQ(panels.value(6), "P:44");
  EXPECT_EQ(panels.value(8), "T:995");  // sample 199 at 5 ms a sample
  EXPECT_EQ(panels.size(), 4);

  Hover(QPoint(0, c.height() - 1));  // the bottom edge: minus the tops
  EXPECT_EQ(panels.value(2), "I:-2238");
  EXPECT_EQ(panels.value(4), "V:-3300");
  EXPECT_EQ(panels.value(6), "P:-44");
  EXPECT_EQ(panels.value(8), "T:0");
}

// While the gate is closed, a drag, a right click and a hover leave the zoom, the box lines and
// the panels untouched. Once it opens again, the same drag zooms.
TEST_F(ChartWidgetTest, ClosedGateIgnoresTheMouse) {
  ChartWidget& c = Captured();
  mouseEnabled = false;
  DragSamples(20, 80);
  QTest::mouseClick(&c, Qt::RightButton, {}, QPoint(10, 10));
  Hover(QPoint(10, 10));
  EXPECT_EQ(c.Stack().ZoomLevel, 0);
  EXPECT_EQ(c.Lines(), ParkedBoxLines());
  EXPECT_TRUE(panels.isEmpty());

  mouseEnabled = true;
  DragSamples(20, 80);
  EXPECT_EQ(c.Stack().ZoomLevel, 1);
}

TEST_F(ChartWidgetTest, BeforeTheFirstStartThePositionChartShowsNoCurve) {
  curvesShown = false;  // TracePresent false
  ChartWidget& c = Captured();
  EXPECT_TRUE(c.Scene().curves.empty());
  EXPECT_EQ(c.Lines(), ParkedBoxLines());
}

// A monitor that was never set up: the redraw still gives an image, the mouse neither zooms nor
// draws curves, and a hover writes "V:0" to panel 3. The monitor uses different panel numbers from
// the position chart.
TEST_F(ChartWidgetTest, RedrawAndMouseBeforeTheFirstSetUp) {
  ChartWidget& c = Make(ChartOptions::Monitor());
  c.RedrawChart();
  EXPECT_TRUE(c.Scene().curves.empty());
  EXPECT_FALSE(c.RenderImage().isNull());
  Drag(QPoint(10, 10), QPoint(300, 200));
  QTest::mouseClick(&c, Qt::RightButton, {}, QPoint(50, 50));
  Hover(QPoint(20, 20));
  EXPECT_EQ(c.Stack().ZoomLevel, 0);
  EXPECT_TRUE(c.Scene().curves.empty());
  EXPECT_EQ(panels.value(3), "V:0");
}

// An all-zero capture gives the default span of 0.1, so the scale height is -0.1. A drag must
// still map onto samples 20..80.
TEST_F(ChartWidgetTest, FlatFirstTraceStillZooms) {
  trace.ChannelData = {};
  std::int16_t left = 3;
  SplitTrace(trace, std::vector<float>(600, 0.0f), left, 200);
  ChartWidget& c = Make(ChartOptions::Monitor());
  c.SetupChartScales();
  c.RedrawChart();
  EXPECT_FLOAT_EQ(c.Scale().height, -0.1f);
  DragSamples(20, 80);
  EXPECT_EQ(c.Stack().ZoomLevel, 1);
  EXPECT_EQ(c.Stack().ViewLeft[1], 20);
}

TEST_F(ChartWidgetTest, MonitorMiddlePressPausesWithoutRedraw) {
  ChartWidget& c = Make(ChartOptions::Monitor());
  c.SetupChartScales();
  c.RedrawChart();
  trace.ChannelOn[kIBak] = kFalse;  // a redraw would drop the current curve
  QTest::mousePress(&c, Qt::MiddleButton, {}, QPoint(100, 100));
  EXPECT_EQ(pauses, 1);
  // Still three curves, so the middle press paused without rebuilding the scene.
  EXPECT_EQ(c.Scene().curves.size(), 3u);
  QTest::mouseRelease(&c, Qt::MiddleButton, {}, QPoint(100, 100));
}

// The pause hook records the curve count at the moment of pausing. Toggling i_bak before each
// press changes the expected count between 3 and 2, so a matching count shows that left and right
// presses redraw before they pause.
TEST_F(ChartWidgetTest, MonitorLeftAndRightPressRedrawThenPause) {
  std::size_t curvesAtPause = 0;
  ChartHooks hooks = Hooks();
  hooks.pause = [&] {
    ++pauses;
    curvesAtPause = chart->Scene().curves.size();
  };
  chart = std::make_unique<ChartWidget>(trace, ChartOptions::Monitor(), hooks);
  chart->resize(600, 300);
  chart->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(chart.get()));
  chart->SetupChartScales();
  chart->RedrawChart();
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    trace.ChannelOn[kIBak] = Toggle(trace.ChannelOn[kIBak]);
    const std::size_t expected = IsTrue(trace.ChannelOn[kIBak]) ? 3 : 2;
    QTest::mousePress(chart.get(), button, {}, QPoint(100, 100));
    EXPECT_EQ(curvesAtPause, expected) << button;
    QTest::mouseRelease(chart.get(), button, {}, QPoint(100, 100));
  }
  EXPECT_EQ(pauses, 2);
}

// On the position tuning chart, no button press reaches the pause hook.
TEST_F(ChartWidgetTest, PositionTuningChartDoesNotPause) {
  ChartWidget& c = Captured();
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    QTest::mouseClick(&c, button, {}, QPoint(100, 100));
  }
  EXPECT_EQ(pauses, 0);
}

TEST_F(ChartWidgetTest, MonitorResizeDuringCaptureDrawsTheGridOnly) {
  ChartWidget& c = Make(ChartOptions::Monitor());
  c.SetupChartScales();
  c.RedrawChart();
  ASSERT_EQ(c.Scene().curves.size(), 3u);
  curvesShown = false;  // CommIdle false: a capture runs
  // Each resize rebuilds the scene. Whether it contains curves follows curvesShown at the time of
  // the resize.
  c.resize(500, 250);
  EXPECT_TRUE(c.Scene().curves.empty());
  curvesShown = true;
  c.resize(640, 320);
  EXPECT_EQ(c.Scene().curves.size(), 3u);
}

// Under a 24-pixel bar, the monitor fills the rest of the window: 304 - 24 = 280 high, and 500 -
// 24 = 476 after the window grows.
TEST_F(ChartWidgetTest, MonitorChartFillsItsWindowBelowTheStatusBar) {
  QWidget window;
  // The window owns the layout, and the layout reparents the bar and the monitor to the window, so
  // none of them is deleted by hand.
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QLabel("I:");
  bar->setFixedHeight(24);
  layout->addWidget(bar);
  auto* monitor = new ChartWidget(trace, ChartOptions::Monitor(), Hooks());
  layout->addWidget(monitor);
  window.resize(525, 304);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(monitor->geometry(), QRect(0, 24, 525, 280));
  EXPECT_EQ(monitor->cursor().shape(), Qt::CrossCursor);

  monitor->SetupChartScales();
  monitor->RedrawChart();
  window.resize(800, 500);
  // Lets the layout apply the new size, and the monitor redraw, before the checks.
  QApplication::processEvents();
  EXPECT_EQ(monitor->size(), QSize(800, 476));
  EXPECT_EQ(monitor->Scene().curves.size(), 3u);
}

}  // namespace
}  // namespace kelvara
