#pragma once
// The move profile the test-move boxes give when the position tuning window opens, with 4000
// encoder lines.
#include "common/move_globals.h"
#include "drive/move_profile.h"

namespace kelvara::test {

inline MoveGlobals OpeningProfile() {
  MoveGlobals m;
  m.MoveSpeed = *MoveSpeedFrom(1000, 4000);
  m.MoveAccel = *MoveAccelFrom(100, 4000);
  const auto len = *SplitMoveLength(40000);
  m.MoveLenHigh = len.high;
  m.MoveLenLow = len.low;
  m.MoveDwell = *MoveDwellFrom(50);
  m.MoveRepeat = *MoveRepeatFrom(32767);
  return m;
}

}  // namespace kelvara::test
