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

class ToolWindowArbiter;

// One of the flags of the one-tool-window rule. Anyone reads it as a VbBool; only the
// arbiter (app/tool_window_arbiter.h) writes it, so the rule has one keeper and a write from
// anywhere else does not compile.
class ArbitratedFlag {
 public:
  constexpr ArbitratedFlag() = default;
  ArbitratedFlag(const ArbitratedFlag&) = delete;
  ArbitratedFlag& operator=(const ArbitratedFlag&) = delete;
  constexpr operator VbBool() const { return value_; }  // NOLINT(google-explicit-constructor)

 private:
  friend class ToolWindowArbiter;
  void Set(VbBool value) { value_ = value; }
  VbBool value_ = kFalse;
};

struct SharedState {
  ArbitratedFlag CommIdle;        // true when no tool window has an operation running
  ArbitratedFlag ToolWindowOpen;  // true while one of the tool windows is open
  std::array<ArbitratedFlag, 6> WinOpen{};  // indexed 1..5
  TraceState trace;
  // The test move as last sent, and the position parameters as last read or written (the
  // encoder lines' shadow is trace.EncoderLines).
  MoveGlobals move;
  std::array<float, 8> ParamShadow{};

  // The trace's startup values. The flags' own are the arbiter's (SetStartupValues there).
  void SetStartupValues() { trace.SetStartupValues(); }
};

}  // namespace kelvara
