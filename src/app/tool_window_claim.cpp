/*
 * Forwards a tool window's holds to the arbiter: a slot hold, or a plain Claim when the window has
 * no slot. BusyOperation calls BeginBusy on construction and EndBusy on destruction.
 */
#include "app/tool_window_claim.h"

#include "app/tool_window_arbiter.h"

namespace kelvara {

void ToolWindowClaim::Hold() {
  if (slot_) {
    arbiter_.Hold(*slot_);
  } else {
    arbiter_.Claim();
  }
}

void ToolWindowClaim::HoldSlot() {
  if (slot_) arbiter_.HoldSlot(*slot_);
}

void ToolWindowClaim::Release() { arbiter_.Release(slot_); }

BusyOperation::BusyOperation(ToolWindowArbiter& arbiter, const SequenceSteps& steps)
    : arbiter_(arbiter), life_(steps.life()) {
  arbiter_.BeginBusy();
}

BusyOperation::~BusyOperation() {
  if (!life_->gone && !life_->dead) arbiter_.EndBusy();
}

}  // namespace kelvara
