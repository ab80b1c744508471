// The chart as pixels: a synthetic trace rendered to PNG files for a look, with probes that
// each curve is drawn in its colour where its own scale puts it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <cstdlib>

#include "chart/chart_background.h"
#include "chart/chart_renderer.h"
#include "chart/chart_widget.h"
#include "chart/zoom.h"
#include "synthetic_trace.h"

namespace kelvara {
namespace {

// PNGs go beside the test program unless KELVARA_CHART_PNG_DIR names a folder.
QString PngPath(const QString& name) {
  QString dir = qEnvironmentVariable("KELVARA_CHART_PNG_DIR");
  if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath();
  return QDir(dir).filePath(name);
}

// How many pixels in the rectangle (logical pixels) are exactly `color`.
int Count(const QImage& image, QRect logical, QColor color) {
  const qreal dpr = image.devicePixelRatio();
  const QRect r(QPoint(qRound(logical.left() * dpr), qRound(logical.top() * dpr)),
                QPoint(qRound((logical.right() + 1) * dpr) - 1,
                       qRound((logical.bottom() + 1) * dpr) - 1));
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) n += image.pixelColor(x, y) == color;
  }
  return n;
}

// Pixels in the whole image that are mostly `color` (an antialiased slope is never exact).
int CountNear(const QImage& image, QColor color) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      n += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
               std::abs(c.blue() - color.blue()) <
           120;
    }
  }
  return n;
}

class ChartRenderTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::LoadSyntheticTrace(trace); }

  QImage Render(const ChartOptions& options, QSize size, qreal dpr) {
    ChartWidget chart(trace, options);
    chart.resize(size);
    chart.SetupChartScales();
    chart.RedrawChart();
    return chart.RenderImage(dpr);
  }

  TraceState trace;
};

const QColor kBlue(0, 0, 255), kGreen(0, 255, 0), kRed(255, 0, 0);

// In the 437 x 206 chart: p_err at 40 of 44 counts on samples 0..49 (row 10), v_bak at -3000
// of 3300 r/min on samples 50..99 (row 196), i_bak at 2034 of 2238 mA on samples 150..199
// (row 10); all three at 0 (row 103) elsewhere.
void ExpectCurvesWhereTheirScalesPutThem(const QImage& image) {
  EXPECT_GT(Count(image, QRect(10, 5, 90, 10), kBlue), 80);
  EXPECT_GT(Count(image, QRect(120, 190, 90, 10), kGreen), 80);
  EXPECT_GT(Count(image, QRect(340, 5, 90, 10), kRed), 80);
  EXPECT_GT(Count(image, QRect(230, 98, 60, 10), kRed), 50);  // the last curve on top
  EXPECT_EQ(Count(image, QRect(120, 5, 90, 10), kBlue), 0);
  EXPECT_EQ(Count(image, QRect(10, 150, 90, 50), kGreen), 0);
}

TEST_F(ChartRenderTest, PositionTuningChart) {
  const QImage image = Render(ChartOptions::PositionTuning(), {}, 1.0);
  ASSERT_EQ(image.size(), QSize(437, 206));
  ASSERT_TRUE(image.save(PngPath("chart_position_tuning.png")));
  ExpectCurvesWhereTheirScalesPutThem(image);
  EXPECT_EQ(image.pixelColor(200, 40), kBackgroundFill);
  EXPECT_EQ(image.pixelColor(218, 40), kBackgroundGridLine);  // the picture is the grid
  EXPECT_EQ(image.pixelColor(50, 51), kBackgroundGridLine);
  EXPECT_EQ(image.pixelColor(0, 40), QColor(Qt::black));  // a parked box line on the frame
  EXPECT_EQ(image.pixelColor(436, 40), QColor(Qt::black));
}

TEST_F(ChartRenderTest, PositionTuningChartOnAHiDpiScreen) {
  const QImage image = Render(ChartOptions::PositionTuning(), {}, 2.0);
  ASSERT_EQ(image.size(), QSize(874, 412));
  ASSERT_TRUE(image.save(PngPath("chart_position_tuning@2x.png")));
  ExpectCurvesWhereTheirScalesPutThem(image);
  // One-pixel lines stay whole pixels: both device columns of the grid line, no blur beside.
  EXPECT_EQ(image.pixelColor(436, 80), kBackgroundGridLine);
  EXPECT_EQ(image.pixelColor(437, 80), kBackgroundGridLine);
  EXPECT_EQ(image.pixelColor(438, 80), kBackgroundFill);
}

TEST_F(ChartRenderTest, MonitorChartDrawsItsGrid) {
  const QImage image = Render(ChartOptions::Monitor(), {437, 206}, 1.0);
  ASSERT_TRUE(image.save(PngPath("chart_monitor.png")));
  ExpectCurvesWhereTheirScalesPutThem(image);
  // Quarters of the area: columns 109, 218, 327 and rows 51, 103, 154 (pixel centres).
  EXPECT_EQ(image.pixelColor(109, 30), kGridColor);
  EXPECT_EQ(image.pixelColor(327, 120), kGridColor);
  EXPECT_EQ(image.pixelColor(300, 51), kGridColor);
  EXPECT_EQ(image.pixelColor(30, 154), kGridColor);
  EXPECT_EQ(image.pixelColor(200, 40), kBackgroundFill);
}

TEST_F(ChartRenderTest, TestMoveZoomedIn) {
  testing::LoadSyntheticTrace(trace, testing::TestMoveCapture());
  ChartWidget chart(trace, ChartOptions::PositionTuning());
  chart.SetupChartScales();
  chart.RedrawChart();
  ASSERT_TRUE(chart.RenderImage().save(PngPath("chart_test_move.png")));
  ASSERT_TRUE(chart.RenderImage(2.0).save(PngPath("chart_test_move@2x.png")));
  // Into the acceleration: samples 10 to 60, the upper half of the velocity scale.
  ZoomPressLeft(chart.Stack(), 10, 3000);
  ZoomRelease(chart.Stack(), 60, 0, chart.Scale().top, trace.TraceLen);
  chart.RedrawChart();
  const QImage zoomed = chart.RenderImage();
  ASSERT_TRUE(zoomed.save(PngPath("chart_test_move_zoomed.png")));
  for (QColor c : {kBlue, kGreen, kRed}) EXPECT_GT(CountNear(zoomed, c), 100) << c.name().toStdString();
}

TEST_F(ChartRenderTest, MonitorChartWithoutCurvesDuringACapture) {
  ChartWidget chart(trace, ChartOptions::Monitor(), {.curvesShown = [] { return false; }});
  chart.resize(437, 206);
  chart.SetupChartScales();
  chart.RedrawChart();
  const QImage image = chart.RenderImage();
  for (QColor c : {kBlue, kGreen, kRed}) EXPECT_EQ(Count(image, image.rect(), c), 0);
  EXPECT_EQ(image.pixelColor(109, 30), kGridColor);
}

// What the widget paints on screen (its cached chart and the box lines over it) is what it
// renders, also in the middle of a drag.
TEST_F(ChartRenderTest, WidgetPaintsWhatItRenders) {
  testing::LoadSyntheticTrace(trace, testing::TestMoveCapture());
  ChartWidget chart(trace, ChartOptions::Monitor());
  chart.resize(500, 260);
  chart.show();
  chart.SetupChartScales();
  chart.RedrawChart();
  EXPECT_EQ(chart.grab().toImage().convertToFormat(QImage::Format_RGB32), chart.RenderImage());

  QTest::mousePress(&chart, Qt::LeftButton, {}, QPoint(100, 50));
  QTest::mouseMove(&chart, QPoint(300, 200));
  QTest::mouseMove(&chart, QPoint(250, 150));
  EXPECT_NE(chart.Lines(), ParkedBoxLines());
  EXPECT_EQ(chart.grab().toImage().convertToFormat(QImage::Format_RGB32), chart.RenderImage());
  QTest::mouseRelease(&chart, Qt::LeftButton, {}, QPoint(250, 150));
}

// ---- The ranges and the legend written over the curves -------------------------------------

ChartAnnotations Annotations() {
  ChartAnnotations a;
  a.ranges = {{ChannelGroup::kPosition, QStringLiteral("P 1934 counts"), QStringLiteral("P -1934 counts")},
              {ChannelGroup::kVelocity, QStringLiteral("V 1122 r/min"), QStringLiteral("V -1122 r/min")}};
  a.timeSpan = QStringLiteral("0 – 1194 ms");
  a.legend = {kPErr, kVBak};
  return a;
}

// A curve in fractions of the area.
CurvePath Curve(Channel channel, std::vector<QPointF> points) {
  CurvePath c;
  c.channel = channel;
  c.points = std::move(points);
  return c;
}

TEST(ChartAnnotationPlaces, EachBlockGoesWhereItHidesTheLeastOfTheCurves) {
  const QSizeF area(437, 206);
  const QSizeF top(90, 30), bottom(90, 43), legend(60, 30);
  auto line = [](double x1, double y1, double x2, double y2) {
    return std::vector<QPointF>{{x1, y1}, {x2, y2}};
  };
  struct Case {
    const char* what;
    std::vector<std::vector<QPointF>> curves;
    Qt::Alignment top, bottom;
  };
  const Case cases[] = {
      {"no curves: the usual corners", {}, Qt::AlignLeft, Qt::AlignLeft},
      {"a start at the top left", {line(0, 10, 120, 10)}, Qt::AlignRight, Qt::AlignLeft},
      {"a start at the bottom left", {line(0, 196, 120, 196)}, Qt::AlignLeft, Qt::AlignRight},
      {"along the whole top: the usual corner", {line(0, 10, 437, 10)}, Qt::AlignLeft, Qt::AlignLeft},
  };
  for (const Case& c : cases) {
    const AnnotationPlaces at = PlaceAnnotations(area, top, bottom, legend, c.curves);
    EXPECT_EQ(at.top.left() < area.width() / 2, bool(c.top & Qt::AlignLeft)) << c.what;
    EXPECT_EQ(at.bottom.left() < area.width() / 2, bool(c.bottom & Qt::AlignLeft)) << c.what;
    EXPECT_DOUBLE_EQ(at.top.top(), 2) << c.what;
    EXPECT_DOUBLE_EQ(at.bottom.bottom(), area.height() - 2) << c.what;
    const QRectF blocks[] = {at.top, at.bottom, at.legend};
    for (const QRectF& b : blocks) EXPECT_TRUE(QRectF(QPointF(0, 0), area).contains(b)) << c.what;
    EXPECT_FALSE(at.top.intersects(at.bottom)) << c.what;
    EXPECT_FALSE(at.legend.intersects(at.top)) << c.what;
    EXPECT_FALSE(at.legend.intersects(at.bottom)) << c.what;
  }
  // With nothing in the way the legend keeps the top right.
  const AnnotationPlaces plain = PlaceAnnotations(area, top, bottom, legend, {});
  EXPECT_DOUBLE_EQ(plain.legend.right(), area.width() - 2);
  EXPECT_DOUBLE_EQ(plain.legend.top(), 2);
}

// A curve that starts in the top-left corner is not hidden by the ranges; one that no block
// can avoid still shows through its box.
TEST(ChartAnnotationPlaces, TheCurvesStayVisible) {
  ChartRenderer renderer(ChartOptions::PositionTuning());
  const QSize area(437, 206);
  ChartScene scene;
  scene.curves = {Curve(kPErr, {{0, 0.05}, {0.3, 0.05}, {0.5, 0.5}, {1, 0.5}})};
  const QImage plain = renderer.Render(area, 1.0, scene, ParkedBoxLines());
  scene.annotations = Annotations();
  const QImage annotated = renderer.Render(area, 1.0, scene, ParkedBoxLines());
  EXPECT_EQ(plain.copy(0, 0, 130, 50), annotated.copy(0, 0, 130, 50)) << "the curve's start is left clear";
  EXPECT_NE(plain, annotated) << "the blocks are drawn somewhere";

  // Along the whole top edge and the whole bottom edge: the blocks cannot avoid it.
  scene.curves = {Curve(kPErr, {{0, 0.05}, {1, 0.05}}), Curve(kVBak, {{0, 0.95}, {1, 0.95}})};
  const QImage covered = renderer.Render(area, 1.0, scene, ParkedBoxLines());
  int showing = 0;
  for (int x = 4; x < 60; ++x) {
    bool shows = false;
    for (int y = 8; y <= 13; ++y) {
      const QColor c = covered.pixelColor(x, y);
      shows = shows || c.blue() - std::max(c.red(), c.green()) > 80;
    }
    showing += shows;
  }
  EXPECT_GT(showing, 25) << "p_err shows through the range box (between the letters)";
}

TEST(ChartBackground, PanelOfFourByFourCellsWithSunkenBorder) {
  const QImage image = ChartBackgroundImage();
  ASSERT_EQ(image.size(), QSize(455, 211));
  EXPECT_EQ(image.pixelColor(60, 30), kBackgroundFill);
  for (int x : {109, 218, 327}) EXPECT_EQ(image.pixelColor(x, 30), kBackgroundGridLine) << x;
  for (int y : {51, 103, 154}) EXPECT_EQ(image.pixelColor(60, y), kBackgroundGridLine) << y;
  EXPECT_EQ(image.pixelColor(108, 30), kBackgroundFill);
  EXPECT_EQ(image.pixelColor(110, 30), kBackgroundFill);
  EXPECT_EQ(image.pixelColor(0, 30), QColor(128, 128, 128));
  EXPECT_EQ(image.pixelColor(60, 0), QColor(128, 128, 128));
  EXPECT_EQ(image.pixelColor(1, 30), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(60, 1), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(454, 30), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(60, 210), QColor(Qt::white));

  const QImage sharp = ChartBackgroundImage(2.0);
  ASSERT_EQ(sharp.size(), QSize(910, 422));
  EXPECT_EQ(sharp.pixelColor(218, 60), kBackgroundGridLine);
  EXPECT_EQ(sharp.pixelColor(219, 60), kBackgroundGridLine);
  EXPECT_EQ(sharp.pixelColor(220, 60), kBackgroundFill);
}

}  // namespace
}  // namespace kelvara
