#include "windows/current/register.h"

#include <memory>

#include "app/main_window.h"
#include "windows/chart_window_tools.h"
#include "windows/current/current_tuning_values.h"
#include "windows/current/current_tuning_window.h"

namespace kelvara {

void RegisterCurrentTuningWindow(MainWindow& window) {
  // The gains and the step amplitude outlive the window: they live as long as its factory.
  auto values = std::make_shared<CurrentTuningValues>();
  window.SetWindowFactory(WindowKind::CurrentTuning, [values](AppContext& ctx) -> QWidget* {
    auto* window = new CurrentTuningWindow(ctx, values);
    AttachCurrentCaptureTools(window, ctx, values);
    return window;
  });
}

}  // namespace kelvara
