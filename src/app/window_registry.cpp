#include "app/window_registry.h"

#include "app/main_window.h"
#include "windows/position/position_window.h"

namespace kelvara {

void RegisterWindows(MainWindow& window) {
  window.SetWindowFactory(WindowKind::PositionTuning, [](AppContext& ctx) -> QWidget* {
    return new PositionTuningWindow(ctx);
  });
}

}  // namespace kelvara
