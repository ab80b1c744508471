#include "windows/monitor/register.h"

#include "app/main_window.h"
#include "windows/monitor/monitor_window.h"

namespace kelvara {

void RegisterMonitorWindow(MainWindow& window) {
  window.SetWindowFactory(WindowKind::Monitor, [](AppContext& ctx) -> QWidget* {
    return new MonitorWindow(ctx);
  });
}

}  // namespace kelvara
