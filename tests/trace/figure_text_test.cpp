// Step figures as the windows show them: name, value, unit, and the change from the capture
// before.
#include "trace/figure_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/qt_print.h"

namespace kelvara {
namespace {

// One "Overshoot" line in %, so each case varies only the value, the decimals or the bound flag.
FigureLine Line(std::optional<double> value, int decimals = 1, bool atLeast = false) {
  return {QStringLiteral("Overshoot"), QStringLiteral("%"), decimals, value, atLeast};
}

TEST(FigureText, NameValueAndUnit) {
  struct Case {
    FigureLine line;
    const char* text;
  };
  // −0.04 rounds to −0.0 and must print as 0.0. With atLeast the value is a lower bound, marked ">
  // ". Zero decimals round 253.4 to 253. An empty unit leaves no trailing space.
  const Case cases[] = {
      {Line(37.2345), "Overshoot: 37.2 %"},
      {Line(std::nullopt), "Overshoot: —"},
      {Line(-0.04), "Overshoot: 0.0 %"},  // never "-0.0"
      {Line(-3.06), "Overshoot: -3.1 %"},
      {Line(55, 1, true), "Overshoot: > 55.0 %"},
      {{QStringLiteral("Peak error (moving)"), QStringLiteral("counts"), 0, 253.4, false},
       "Peak error (moving): 253 counts"},
      {{QStringLiteral("Plain"), QString(), 0, 7.0, false}, "Plain: 7"},
  };
  for (const Case& c : cases) EXPECT_EQ(FigureText(c.line), QString::fromUtf8(c.text)) << c.text;
}

TEST(FigureText, ChangeFromThePreviousCapture) {
  struct Case {
    std::optional<double> now, before;
    const char* change;
  };
  // A nullopt on either side gives no change text, because there is nothing to subtract.
  const Case cases[] = {
      {37.2, 35.1, "▲ 2.1"},
      {35.1, 35.5, "▼ 0.4"},
      {35.1, 35.1, "= 0.0"},
      // The difference of the numbers on screen (37.2 and 35.2), not of the raw values.
      {37.24, 35.16, "▲ 2.0"},
      {35.04, 35.0, "= 0.0"},
      {std::nullopt, 35.0, ""},
      {35.0, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChangeText(Line(c.now), Line(c.before)), QString::fromUtf8(c.change)) << c.change;
  }
  EXPECT_EQ(ChangeText(Line(3.0), std::nullopt), QString());      // the first capture
  // A value marked as a lower bound is not a measurement, so no change is shown.
  EXPECT_EQ(ChangeText(Line(60, 1, true), Line(40)), QString());  // a bound has no difference
}

TEST(FigureText, LinesOfEachWindow) {
  // Fields left unset print as "—".
  PositionFigures p;
  p.peakErrorMovingCounts = 253;
  p.velocityOvershootPct = 7.14;
  // With no settling time, the time it was not settled within is shown as a bound, and the band
  // width goes into the name.
  p.notSettledWithinMs = 50;
  p.settleBandCounts = 4;
  p.peakCurrentMilliamps = 2540.4;
  EXPECT_EQ(
      FigureTexts(PositionFigureLines(p)),
      QStringList({QStringLiteral("Peak error (moving): 253 counts"),
                   QStringLiteral("Peak error (standstill): —"),
                   QStringLiteral("Velocity overshoot: 7.1 %"),
                   QStringLiteral("Settling (±4 counts): > 50.0 ms"),
                   QStringLiteral("Peak current: 2540 mA"), QStringLiteral("RMS current: —")}));
  // A real settling time takes the place of the bound: 12.25 at one decimal shows as 12.3.
  p.settlingMs = 12.25;
  EXPECT_EQ(FigureText(PositionFigureLines(p)[3]), QStringLiteral("Settling (±4 counts): 12.3 ms"));

  // The monitor window shows a shorter list, with the peak error unqualified.
  EXPECT_EQ(FigureTexts(MonitorFigureLines(p)),
            QStringList({QStringLiteral("Peak error: —"), QStringLiteral("Peak current: 2540 mA"),
                         QStringLiteral("RMS current: —")}));

  CurrentStepFigures c;
  // Current-step times are shown to three decimals: 0.5123 becomes 0.512.
  c.riseMs = 0.5123;
  c.overshootPct = 37.2;
  c.settlingMs = 1.95;
  c.steadyStateErrorPct = 0;
  EXPECT_EQ(
      FigureTexts(CurrentStepFigureLines(c)),
      QStringList({QStringLiteral("Rise (10–90 %): 0.512 ms"), QStringLiteral("Overshoot: 37.2 %"),
                   QStringLiteral("Settling (2 %): 1.950 ms"),
                   QStringLiteral("Steady-state error: 0.0 %")}));
  // A widened band is named by its width in amperes: 1/24.576 ≈ 0.0407 shows as 0.041 A.
  c.bandWidened = true;
  c.settleBandAmps = 1 / 24.576;
  EXPECT_EQ(FigureText(CurrentStepFigureLines(c)[2]),
            QStringLiteral("Settling (±0.041 A): 1.950 ms"));
}

}  // namespace
}  // namespace kelvara
