// The boxes of the current tuning window as numbers, and the chart's size labels.
#include "windows/current/current_box_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "drive/parameter_table.h"

namespace kelvara {
namespace {

TEST(CurrentBoxValues, Clamps) {
  struct Case {
    float typed;
    float kp, kiStart, kiEnter, amps;
  };
  const Case cases[] = {
      {0, 1, 0, 1, 0},
      {-3, 1, 0, 1, 0},
      {0.3f, 0.3f, 0.3f, 0.3f, 0.3f},
      {7.5f, 7.5f, 7.5f, 7.5f, 5},
      {65535, 65535, 65535, 65535, 5},
      {70000, 65535, 65535, 65535, 5},
      {std::numeric_limits<float>::quiet_NaN(), 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClampCurrentKp(c.typed), c.kp) << c.typed;
    EXPECT_EQ(ClampCurrentKiOnStart(c.typed), c.kiStart) << c.typed;
    EXPECT_EQ(ClampCurrentKiOnEnter(c.typed), c.kiEnter) << c.typed;
    EXPECT_EQ(ClampStepAmps(c.typed), c.amps) << c.typed;
  }
}

// A parameter file's current-loop gains are checked against the parameter table's ranges:
// they are the whole values this window's clamps send, on Start and on Enter together.
TEST(CurrentBoxValues, TheParameterTablesRangesAreWhatTheClampsSend) {
  // The typed values include each bound, a value past it on either side and NaN, so the min and
  // max over all outputs are the clamps' whole range.
  const float typed[] = {-1, 0, 1, 2, 65534, 65535, 65536, 70000,
                         std::numeric_limits<float>::quiet_NaN()};
  // Ki lists both of its clamps, so its range is their union: 0 from Start's lower bound, 65535
  // from either upper bound.
  const struct {
    ParameterId id;
    std::vector<float (*)(float)> clamps;
  } gains[] = {
      {ParameterId::kCurrentKp, {ClampCurrentKp}},
      {ParameterId::kCurrentKi, {ClampCurrentKiOnStart, ClampCurrentKiOnEnter}},
  };
  for (const auto& g : gains) {
    float lo = std::numeric_limits<float>::max();
    float hi = std::numeric_limits<float>::lowest();
    for (const auto clamp : g.clamps) {
      for (const float t : typed) {
        lo = std::min(lo, clamp(t));
        hi = std::max(hi, clamp(t));
      }
    }
    // The cast would cut a fractional bound; these clamps give whole bounds at both ends.
    EXPECT_EQ(Info(g.id).rawMin, static_cast<std::int64_t>(lo)) << Info(g.id).key;
    EXPECT_EQ(Info(g.id).rawMax, static_cast<std::int64_t>(hi)) << Info(g.id).key;
  }
}

TEST(CurrentBoxValues, PlainDecimalIsShortAndNeverAnExponent) {
  const std::pair<float, const char*> cases[] = {
      {0, "0"},          {1, "1"},       {65535, "65535"}, {0.3f, "0.3"},
      {0.5f, "0.5"},     {5, "5"},       {0.00001f, "0.00001"}, {1234.5f, "1234.5"},
      {-0.0f, "0"},
  };
  // -0.0f must print as "0" with no sign, and 0.00001 in plain digits where %g would give 1e-05.
  for (auto [value, text] : cases) EXPECT_EQ(PlainDecimal(value), QString::fromLatin1(text)) << value;
}

TEST(CurrentBoxValues, SizeLabels) {
  // HeightLabel shows the view's negative height as a positive figure with two decimals; -0.001
  // rounds to "0.00".
  EXPECT_EQ(HeightLabel(-6.0f), "6.00");
  EXPECT_EQ(HeightLabel(-3.5f), "3.50");
  EXPECT_EQ(HeightLabel(-0.4f), "0.40");
  EXPECT_EQ(HeightLabel(-0.001f), "0.00");
  // WidthLabel shows the width in whole samples.
  EXPECT_EQ(WidthLabel(199), "199");
  EXPECT_EQ(WidthLabel(50), "50");
}

}  // namespace
}  // namespace kelvara
