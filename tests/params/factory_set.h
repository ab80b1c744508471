#pragma once
// Parameter sets as a drive leaves the factory, for the tests.
#include <QTimeZone>

#include "params/parameter_set.h"

namespace kelvara::test {

// The position tuning window's parameters with the test move it opens with (1000 r/min,
// 100 r/s/s, 40000 counts, 50 ms, 32767 times) at 4000 encoder lines.
inline ParameterSet FactoryPositionSet() {
  ParameterSet s;
  s.tool = QStringLiteral("Kelvara 1.0.1");
  s.port = QStringLiteral("COM3");
  s.saved = QDateTime(QDate(2026, 12, 13), QTime(10, 15, 2), QTimeZone(3600));
  s.SetRaw(ParameterId::kPositionKp, 600);
  s.SetRaw(ParameterId::kPositionKi, 0);
  s.SetRaw(ParameterId::kPositionKd, 200);
  s.SetRaw(ParameterId::kKaff, 0);
  s.SetRaw(ParameterId::kGearNumerator, 1);
  s.SetRaw(ParameterId::kGearDenominator, 1);
  s.SetRaw(ParameterId::kFollowErrLimit, 10000);
  s.SetRaw(ParameterId::kEncoderLines, 4000);
  s.SetRaw(ParameterId::kTopSpeed, 3333);
  s.SetRaw(ParameterId::kAccel, 10);
  s.SetRaw(ParameterId::kLength, {0, 40000});
  s.SetRaw(ParameterId::kInterval, 100);
  s.SetRaw(ParameterId::kRepeat, 32767);
  return s;
}

inline ParameterSet FactoryCurrentSet() {
  ParameterSet s;
  s.tool = QStringLiteral("Kelvara 1.0.1");
  s.port = QStringLiteral("COM3");
  s.saved = QDateTime(QDate(2026, 12, 13), QTime(10, 20, 0), QTimeZone(3600));
  s.SetRaw(ParameterId::kCurrentKp, 2000);
  s.SetRaw(ParameterId::kCurrentKi, 100);
  return s;
}

}  // namespace kelvara::test
