#pragma once
// Step figures as text an engineer (and a screen reader) reads: each with its name and unit,
// and the change from the previous capture.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "trace/step_figures.h"

namespace kelvara {

struct FigureLine {
  QString name;  // "Overshoot"
  QString unit;  // "%", "ms", "counts", "mA"
  int decimals = 0;
  std::optional<double> value;  // empty: not computable
  bool atLeast = false;         // value is only a lower bound ("> 55.0 ms")
};

// "Overshoot: 37.2 %"; "Overshoot: —" when not computable; "Settling (±4 counts): > 55.0 ms"
// for a lower bound.
QString FigureText(const FigureLine& line);

// The change from `before` to `now` as shown: "▲ 2.1", "▼ 0.4", "= 0.0". Both are rounded to
// the shown decimals first, so the change is the difference of the two numbers on screen.
// Empty when either is not computable or only a bound.
QString ChangeText(const FigureLine& now, const std::optional<FigureLine>& before);

// The figures each window shows, in their order.
std::vector<FigureLine> PositionFigureLines(const PositionFigures& f);
std::vector<FigureLine> MonitorFigureLines(const PositionFigures& f);
std::vector<FigureLine> CurrentStepFigureLines(const CurrentStepFigures& f);

// FigureText of every line.
QStringList FigureTexts(const std::vector<FigureLine>& lines);

}  // namespace kelvara
