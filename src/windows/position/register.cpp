/*
 * Gives the main window a factory that builds a position tuning window and attaches the capture
 * tools for its chart.
 */
#include "windows/position/register.h"

#include "app/main_window.h"
#include "windows/chart_window_tools.h"
#include "windows/position/position_window.h"

namespace kelvara {

void RegisterPositionTuningWindow(MainWindow& window) {
  window.SetWindowFactory(WindowKind::PositionTuning, [](AppContext& ctx) -> QWidget* {
    auto* window = new PositionTuningWindow(ctx);
    AttachPositionCaptureTools(window, ctx);
    return window;
  });
}

}  // namespace kelvara
