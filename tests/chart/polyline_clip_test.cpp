// Cutting curves to the area around the chart before they are painted.
#include <gtest/gtest.h>

#include <cmath>

#include "chart/polyline_clip.h"

namespace kelvara {
namespace {

using Parts = std::vector<std::vector<QPointF>>;

// A line that leaves the rectangle is cut at the edge and starts a new part where it comes back
// in. A NaN point splits the line. A single point, or a line wholly outside, gives no part.
TEST(ClipPolyline, KeepsInsidePartsAndCutsAtTheBounds) {
  const QRectF bounds(0, 0, 10, 10);
  struct Case {
    const char* what;
    std::vector<QPointF> in;
    Parts out;
  };
  const Case cases[] = {
      {"inside", {{1, 1}, {2, 3}, {4, 4}}, {{{1, 1}, {2, 3}, {4, 4}}}},
      {"leaves and returns",
       {{1, 5}, {1, 15}, {3, 15}, {3, 5}},
       {{{1, 5}, {1, 10}}, {{3, 10}, {3, 5}}}},
      {"crosses far outside", {{-1e9, 5}, {1e9, 5}}, {{{0, 5}, {10, 5}}}},
      {"all outside", {{20, 20}, {30, 20}}, {}},
      {"not a number breaks the line",
       {{1, 1}, {2, 2}, {3, NAN}, {4, 4}, {5, 5}},
       {{{1, 1}, {2, 2}}, {{4, 4}, {5, 5}}}},
      {"one point", {{1, 1}}, {}},
  };
  for (const Case& c : cases) {
    const Parts parts = ClipPolyline(c.in, bounds);
    ASSERT_EQ(parts.size(), c.out.size()) << c.what;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      ASSERT_EQ(parts[i].size(), c.out[i].size()) << c.what;
      for (std::size_t k = 0; k < parts[i].size(); ++k) {
        EXPECT_NEAR(parts[i][k].x(), c.out[i][k].x(), 1e-6) << c.what;
        EXPECT_NEAR(parts[i][k].y(), c.out[i][k].y(), 1e-6) << c.what;
      }
    }
  }
}

// The segment from (0, 0) to (2, 1000) leaves the box at y = 2, where x = 2 * 2 / 1000 = 0.004.
// The cut point stays on the original line.
TEST(ClipPolyline, KeepsTheSlopeOfACutSegment) {
  const Parts parts = ClipPolyline(std::vector<QPointF>{{0, 0}, {2, 1000}}, QRectF(-1, -1, 3, 3));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_DOUBLE_EQ(parts[0][1].y(), 2);
  EXPECT_DOUBLE_EQ(parts[0][1].x(), 0.004);
}

}  // namespace
}  // namespace kelvara
