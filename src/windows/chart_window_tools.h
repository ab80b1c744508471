#pragma once
// Gives each chart window its capture tools (step figures, ghost, export) and writes the
// ranges and legend into its chart. Called by the window factories; the windows themselves
// only draw their captures as before.
#include <memory>

class QWidget;

namespace kelvara {

struct AppContext;
class CaptureTools;
struct CurrentTuningValues;

CaptureTools* AttachPositionCaptureTools(QWidget* window, AppContext& ctx);
CaptureTools* AttachMonitorCaptureTools(QWidget* window, AppContext& ctx);
CaptureTools* AttachCurrentCaptureTools(QWidget* window, AppContext& ctx,
                                        std::shared_ptr<CurrentTuningValues> values);

}  // namespace kelvara
