#include "app/capture_recording.h"

#include "app/app_context.h"
#include "app/capture_tools.h"
#include "app/visit_log.h"

namespace kelvara {

CaptureTools* RecordCaptures(CaptureTools* tools, AppContext& ctx) {
  if (!tools) return nullptr;
  // The context outlives every window; the history may be taken into use after this window.
  tools->OnCapture([&ctx](const CaptureRecord& record, const std::vector<FigureLine>& figures) {
    if (ctx.visits) ctx.visits->CaptureTaken(record, figures);
  });
  return tools;
}

}  // namespace kelvara
