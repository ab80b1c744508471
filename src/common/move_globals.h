#pragma once
// The test move as last sent to the drive, in drive units; every capture tick and every
// simulation of the move uses these.
namespace kelvara {

struct MoveGlobals {
  float MoveSpeed = 0;    // top velocity, 1/100 count per 0.5 ms tick
  float MoveAccel = 0;    // velocity step per tick, 1/100 count per tick
  float MoveLenHigh = 0;  // length in counts, high word
  float MoveLenLow = 0;   // length in counts, low word
  float MoveDwell = 0;    // dwell between moves, 0.5 ms ticks
  float MoveRepeat = 0;   // repetitions
};

}  // namespace kelvara
