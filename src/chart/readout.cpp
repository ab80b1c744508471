/*
 * Converts a cursor position in the reference scale into a value per group and a time, and formats
 * each as a whole-number panel text.
 */
#include "chart/readout.h"

#include <cmath>

namespace kelvara {

namespace {

double Over(double value, float ratio) { return ratio == 0 ? 0.0 : value / ratio; }

}  // namespace

ReadOut ComputeReadOut(const ViewStack& s, float x, float y, float scaleTop, float traceTime) {
  const int level = s.Level();
  // Distance from the reference top; a ratio multiplies it into the group named first in the ratio
  // and divides it into the other, then that group's top at the level is added.
  const double d = static_cast<double>(y) - scaleTop;
  ReadOut r;
  switch (s.RefGroup) {
    case 0:
      r.position = y;
      r.velocity = static_cast<float>(d * s.VelPerPos + s.VelViewTop[level]);
      r.current = static_cast<float>(d * s.CurPerPos + s.CurViewTop[level]);
      break;
    case 1:
      r.velocity = y;
      r.position = static_cast<float>(Over(d, s.VelPerPos) + s.PosViewTop[level]);
      r.current = static_cast<float>(d * s.CurPerVel + s.CurViewTop[level]);
      break;
    default:
      r.current = y;
      r.position = static_cast<float>(Over(d, s.CurPerPos) + s.PosViewTop[level]);
      r.velocity = static_cast<float>(Over(d, s.CurPerVel) + s.VelViewTop[level]);
      break;
  }
  r.timeMs = static_cast<double>(x) * 0.5 * traceTime;
  return r;
}

QString FormatWhole(double value) {
  if (!std::isfinite(value)) return {};
  const double whole = std::round(value);
  // std::round can give -0.0, which would print as "-0".
  return QString::number(whole == 0 ? 0.0 : whole, 'f', 0);
}

ReadOutTexts FormatReadOut(const ReadOut& r) {
  return {QStringLiteral("I:") + FormatWhole(r.current),
          QStringLiteral("V:") + FormatWhole(r.velocity),
          QStringLiteral("P:") + FormatWhole(r.position), QStringLiteral("T:") + FormatWhole(r.timeMs)};
}

}  // namespace kelvara
