#include "windows/monitor/register.h"

#include "app/main_window.h"

namespace kelvara {

void RegisterMonitorWindow(MainWindow& /*window*/) {}

}  // namespace kelvara
