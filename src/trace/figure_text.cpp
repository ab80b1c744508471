/*
 * Formats step figures as labelled text and shows how each figure moved since the previous
 * capture. Fixed prints numbers with a '.' decimal point and never a negative zero. Rounded parses
 * that text back, so ChangeText compares exactly the values on screen. The per-window builders
 * pair each field of PositionFigures or CurrentStepFigures with its name, unit and decimals, and
 * FigureTexts applies FigureText to every line.
 */
#include "trace/figure_text.h"

#include <cmath>

namespace kelvara {

namespace {

const QString kNotComputable = QStringLiteral("—");

// Fixed decimals with a '.', whatever the locale; never "-0.0".
QString Fixed(double value, int decimals) {
  QString text = QString::number(value, 'f', decimals);
  // QString::number(-0.04, 'f', 1) gives "-0.0"; that text reads back as zero, so the sign is
  // dropped.
  if (text.startsWith(QLatin1Char('-')) && text.toDouble() == 0.0) text.remove(0, 1);
  return text;
}

// Rounds by printing and parsing back, so the result is the number the screen shows, not a
// separately rounded value.
double Rounded(double value, int decimals) { return Fixed(value, decimals).toDouble(); }

QString BandText(double band, int decimals, const QString& unit) {
  return QStringLiteral("±%1 %2").arg(Fixed(band, decimals), unit);
}

}  // namespace

QString FigureText(const FigureLine& line) {
  QString text = line.name + QStringLiteral(": ");
  // A missing value ends the line at the dash, so no unit follows it.
  if (!line.value) return text + kNotComputable;
  if (line.atLeast) text += QStringLiteral("> ");
  text += Fixed(*line.value, line.decimals);
  if (!line.unit.isEmpty()) text += QLatin1Char(' ') + line.unit;
  return text;
}

QString ChangeText(const FigureLine& now, const std::optional<FigureLine>& before) {
  if (!before || !now.value || !before->value || now.atLeast || before->atLeast) return {};
  // Both sides use now's decimals. For example, 37.24 and 35.16 at one decimal become 37.2 − 35.2,
  // which is shown as "▲ 2.0".
  const double change = Rounded(*now.value, now.decimals) - Rounded(*before->value, now.decimals);
  const QString amount = Fixed(std::abs(change), now.decimals);
  // A change that rounds to zero at the shown decimals, such as −0.04 at one decimal, prints "=
  // 0.0" whatever its sign.
  if (amount.toDouble() == 0.0) return QStringLiteral("= ") + amount;
  return (change > 0 ? QStringLiteral("▲ ") : QStringLiteral("▼ ")) + amount;
}

std::vector<FigureLine> PositionFigureLines(const PositionFigures& f) {
  const QString counts = QStringLiteral("counts");
  const QString ms = QStringLiteral("ms");
  const QString mA = QStringLiteral("mA");
  FigureLine settling{QStringLiteral("Settling (%1)").arg(BandText(f.settleBandCounts, 0, counts)),
                      ms, 1, f.settlingMs, false};
  // With no settling time but a known span without settling, the line shows that span as a lower
  // bound, "> value".
  if (!f.settlingMs && f.notSettledWithinMs) {
    settling.value = f.notSettledWithinMs;
    settling.atLeast = true;
  }
  return {
      {QStringLiteral("Peak error (moving)"), counts, 0, f.peakErrorMovingCounts, false},
      {QStringLiteral("Peak error (standstill)"), counts, 0, f.peakErrorStandstillCounts, false},
      {QStringLiteral("Velocity overshoot"), QStringLiteral("%"), 1, f.velocityOvershootPct, false},
      settling,
      {QStringLiteral("Peak current"), mA, 0, f.peakCurrentMilliamps, false},
      {QStringLiteral("RMS current"), mA, 0, f.rmsCurrentMilliamps, false},
  };
}

std::vector<FigureLine> MonitorFigureLines(const PositionFigures& f) {
  const QString mA = QStringLiteral("mA");
  return {
      {QStringLiteral("Peak error"), QStringLiteral("counts"), 0, f.peakErrorCounts, false},
      {QStringLiteral("Peak current"), mA, 0, f.peakCurrentMilliamps, false},
      {QStringLiteral("RMS current"), mA, 0, f.rmsCurrentMilliamps, false},
  };
}

std::vector<FigureLine> CurrentStepFigureLines(const CurrentStepFigures& f) {
  const QString ms = QStringLiteral("ms");
  const QString pct = QStringLiteral("%");
  // The band reads "2 %" unless it was widened beyond 2 % of the step; then it is the band in
  // amperes to three decimals.
  const QString band =
      f.bandWidened ? BandText(f.settleBandAmps, 3, QStringLiteral("A")) : QStringLiteral("2 %");
  return {
      {QStringLiteral("Rise (10–90 %)"), ms, 3, f.riseMs, false},
      {QStringLiteral("Overshoot"), pct, 1, f.overshootPct, false},
      {QStringLiteral("Settling (%1)").arg(band), ms, 3, f.settlingMs, false},
      {QStringLiteral("Steady-state error"), pct, 1, f.steadyStateErrorPct, false},
  };
}

QStringList FigureTexts(const std::vector<FigureLine>& lines) {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(lines.size()));
  for (const FigureLine& line : lines) texts << FigureText(line);
  return texts;
}

}  // namespace kelvara
