/*
 * Registers with the main window a factory that builds each monitor window and attaches the chart
 * capture tools to it before returning it.
 */
#include "windows/monitor/register.h"

#include "app/main_window.h"
#include "windows/chart_window_tools.h"
#include "windows/monitor/monitor_window.h"

namespace kelvara {

void RegisterMonitorWindow(MainWindow& window) {
  window.SetWindowFactory(WindowKind::Monitor, [](AppContext& ctx) -> QWidget* {
    auto* window = new MonitorWindow(ctx);
    AttachMonitorCaptureTools(window, ctx);
    return window;
  });
}

}  // namespace kelvara
