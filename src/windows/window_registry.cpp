/*
 * Registers each window family on the main window, then installs the parameter commands, the
 * history window and, last of all, visit recording, after every window factory is in place.
 */
#include "windows/window_registry.h"

#include "app/main_window.h"
#include "windows/visit/visit_session.h"
#include "windows/auxiliary/register.h"
#include "windows/current/register.h"
#include "windows/errors/register.h"
#include "windows/history/register.h"
#include "windows/monitor/register.h"
#include "windows/params/parameter_commands.h"
#include "windows/position/register.h"

namespace kelvara {

void RegisterWindows(MainWindow& window) {
  RegisterPositionTuningWindow(window);
  RegisterMonitorWindow(window);
  RegisterErrorCheckWindow(window);
  RegisterCurrentTuningWindow(window);
  RegisterAuxiliaryWindows(window);
  InstallParameterCommands(window);
  RegisterHistoryWindow(window);
  InstallVisitRecording(window);
}

}  // namespace kelvara
