#pragma once
// The program-wide values through which the windows coordinate.
#include <array>

#include "common/move_globals.h"
#include "common/vb_bool.h"
#include "trace/trace_state.h"

namespace kelvara {

// Window numbers of the tool windows, the index into WinOpen.
enum ToolSlot : int {
  kSlotCurrentTuning = 1,
  kSlotPositionTuning = 3,
  kSlotErrorCheck = 4,
  kSlotMonitor = 5,
};

struct SharedState {
  VbBool CommIdle = kFalse;        // true when no tool window has an operation running
  VbBool ToolWindowOpen = kFalse;  // true while one of the tool windows is open
  std::array<VbBool, 6> WinOpen{};  // indexed 1..5
  TraceState trace;
  // The test move as last sent, and the position parameters as last read or written (the
  // encoder lines' shadow is trace.EncoderLines).
  MoveGlobals move;
  std::array<float, 8> ParamShadow{};

  // Set by the main window's load. CommIdle is deliberately not touched: it starts false and
  // first turns true when a tool window's first operation ends.
  void SetStartupValues() {
    ToolWindowOpen = kFalse;
    WinOpen.fill(kFalse);
    trace.SetStartupValues();
  }
};

}  // namespace kelvara
