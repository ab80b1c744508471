#include "app/tool_window_claim.h"

#include "app/conventions.h"

namespace kelvara {

BusyOperation::BusyOperation(AppContext& ctx, const SequenceSteps& steps)
    : ctx_(ctx), steps_(steps), window_(steps.window()) {
  BeginBusy(ctx_);
}

BusyOperation::~BusyOperation() {
  // steps_ belongs to the window: read only while the window is there.
  if (!window_.isNull() && !steps_.dead()) EndBusy(ctx_);
}

}  // namespace kelvara
