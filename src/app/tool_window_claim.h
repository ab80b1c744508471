#pragma once
// The tool windows' share of the program-wide flags, each through one owner: a window holds a
// ToolWindowClaim while it is open (WinOpen of its slot, ToolWindowOpen), and each of its
// operations a BusyOperation (busy lamp and CommIdle false, both undone when it ends).
#include <QObject>
#include <QPointer>

#include "app/shared_state.h"
#include "app/tool_sequence.h"

namespace kelvara {

struct AppContext;

class ToolWindowClaim {
 public:
  ToolWindowClaim(SharedState& state, ToolSlot slot) : state_(state), slot_(slot) {}
  // The window is open: its slot and ToolWindowOpen.
  void Hold() {
    state_.WinOpen[slot_] = kTrue;
    state_.ToolWindowOpen = kTrue;
  }
  // Its slot only: ToolWindowOpen was taken by whoever opened the window.
  void HoldSlot() { state_.WinOpen[slot_] = kTrue; }
  // The window has closed: the other tool windows may open.
  void Release() {
    state_.WinOpen[slot_] = kFalse;
    state_.ToolWindowOpen = kFalse;
  }

 private:
  SharedState& state_;
  ToolSlot slot_;
};

// From construction the lamp shows busy and CommIdle is false; when the operation ends they
// are idle and true again, unless by then the window is gone, or dead (its link-lost reaction
// ends the busy state, once the user has read its message).
class BusyOperation {
 public:
  BusyOperation(AppContext& ctx, const SequenceSteps& steps);
  ~BusyOperation();
  BusyOperation(const BusyOperation&) = delete;
  BusyOperation& operator=(const BusyOperation&) = delete;

 private:
  AppContext& ctx_;
  const SequenceSteps& steps_;
  QPointer<QObject> window_;
};

}  // namespace kelvara
