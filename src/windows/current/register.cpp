#include "windows/current/register.h"

#include "app/main_window.h"

namespace kelvara {

void RegisterCurrentTuningWindow(MainWindow& /*window*/) {}

}  // namespace kelvara
