#pragma once
// A tool window's two holds on the shared flags, both written by the arbiter: the claim on
// its tool-window slot while it is open (WinOpen of its slot, ToolWindowOpen), and each of
// its operations' busy state (busy lamp and CommIdle false, undone when it ends). A window
// has them through its ToolScope (app/tool_scope.h).
#include <memory>
#include <optional>

#include "app/shared_state.h"
#include "app/tool_sequence.h"

namespace kelvara {

class ToolWindowArbiter;

class ToolWindowClaim {
 public:
  // `slot` nullopt: a tool window without a slot of its own (it holds ToolWindowOpen only).
  ToolWindowClaim(ToolWindowArbiter& arbiter, std::optional<ToolSlot> slot)
      : arbiter_(arbiter), slot_(slot) {}
  // The window has loaded: its slot and ToolWindowOpen.
  void Hold();
  // Its slot only: ToolWindowOpen was taken by whoever opened the window.
  void HoldSlot();
  // The window has closed: the other tool windows may open.
  void Release();

 private:
  ToolWindowArbiter& arbiter_;
  std::optional<ToolSlot> slot_;
};

// From construction the lamp shows busy and CommIdle is false; when the operation ends they
// are idle and true again, unless by then the window is gone, or dead (its link-lost reaction
// ends the busy state, once the user has read its message).
class BusyOperation {
 public:
  BusyOperation(ToolWindowArbiter& arbiter, const SequenceSteps& steps);
  ~BusyOperation();
  BusyOperation(const BusyOperation&) = delete;
  BusyOperation& operator=(const BusyOperation&) = delete;

 private:
  ToolWindowArbiter& arbiter_;
  std::shared_ptr<const SequenceSteps::Life> life_;
};

}  // namespace kelvara
