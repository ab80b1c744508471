/*
 * Writes the shared tool-window flags and the lamp for the scopes and menu commands. Open takes
 * ToolWindowOpen before asking the window host to show a window, and gives it back when none is
 * shown; Claim takes it without a window. Hold and HoldSlot set a slot's WinOpen, and Release
 * clears it together with ToolWindowOpen. BeginBusy and EndBusy change the lamp and CommIdle
 * together, while the other setters change only one of them.
 */
#include "app/tool_window_arbiter.h"

#include "app/link_lamp.h"
#include "app/window_host.h"
#include "link/notifier.h"

namespace kelvara {

void ToolWindowArbiter::SetStartupValues() {
  state_.ToolWindowOpen.Set(kFalse);
  // Every slot is marked closed.
  for (ArbitratedFlag& open : state_.WinOpen) open.Set(kFalse);
  state_.SetStartupValues();
}

ToolWindowArbiter::OpenResult ToolWindowArbiter::Open(WindowKind kind, std::optional<ToolSlot> slot) {
  if (!ToolWindowOpen()) {
    // Taken before the window is built: its load may already start its exchanges.
    state_.ToolWindowOpen.Set(kTrue);
    QWidget* window = windows_.ShowChild(kind);
    // There is no window of this kind, so the rule is given back and other tool windows can still
    // open.
    if (!window) {
      state_.ToolWindowOpen.Set(kFalse);
      return {Opening::Unavailable};
    }
    return {Opening::Opened, window};
  }
  // Only a held slot counts as already open. A window without a slot is refused even when it is
  // itself the open one.
  if (slot && IsOpen(*slot)) return {Opening::AlreadyOpen};
  return {Opening::Refused};
}

QCoro::Task<> ToolWindowArbiter::ShowRefusal() {
  return notifier_.Show({text::kShutDownOtherWindow, text::kPromptTitle});
}

bool ToolWindowArbiter::Claim() {
  // WinOpen is left untouched; Release(nullopt) frees this claim.
  if (ToolWindowOpen()) return false;
  state_.ToolWindowOpen.Set(kTrue);
  return true;
}

void ToolWindowArbiter::Hold(ToolSlot slot) {
  state_.WinOpen[slot].Set(kTrue);
  state_.ToolWindowOpen.Set(kTrue);
}

void ToolWindowArbiter::HoldSlot(ToolSlot slot) { state_.WinOpen[slot].Set(kTrue); }

void ToolWindowArbiter::Release(std::optional<ToolSlot> slot) {
  // With nullopt, only ToolWindowOpen is cleared.
  if (slot) state_.WinOpen[*slot].Set(kFalse);
  state_.ToolWindowOpen.Set(kFalse);
}

void ToolWindowArbiter::BeginBusy() {
  lamp_.SetBusy();
  state_.CommIdle.Set(kFalse);
}

void ToolWindowArbiter::EndBusy() {
  state_.CommIdle.Set(kTrue);
  lamp_.SetIdle();
}

void ToolWindowArbiter::SetCommIdle(bool idle) { state_.CommIdle.Set(ToVb(idle)); }

void ToolWindowArbiter::ShowBusyLamp() { lamp_.SetBusy(); }

void ToolWindowArbiter::ShowIdleLamp() { lamp_.SetIdle(); }

}  // namespace kelvara
