/*
 * Registers how the main window builds each child window: position tuning here, the others through
 * their own register calls. It then installs the parameter commands.
 */
#include "app/window_registry.h"

#include "app/chart_window_tools.h"
#include "app/main_window.h"
#include "windows/auxiliary/register.h"
#include "windows/current/register.h"
#include "windows/errors/register.h"
#include "windows/monitor/register.h"
#include "windows/params/parameter_commands.h"
#include "windows/position/position_window.h"

namespace kelvara {

void RegisterWindows(MainWindow& window) {
  window.SetWindowFactory(WindowKind::PositionTuning, [](AppContext& ctx) -> QWidget* {
    auto* window = new PositionTuningWindow(ctx);
    // The capture tools are attached before the window is returned, so the window holds its
    // capture source from the start.
    AttachPositionCaptureTools(window, ctx);
    return window;
  });
  RegisterMonitorWindow(window);
  RegisterErrorCheckWindow(window);
  RegisterCurrentTuningWindow(window);
  RegisterAuxiliaryWindows(window);
  InstallParameterCommands(window);
}

}  // namespace kelvara
