/*
 * Registers a factory that builds a new error check window each time one is requested.
 */
#include "windows/errors/register.h"

#include "app/main_window.h"
#include "windows/errors/error_check_window.h"

namespace kelvara {

void RegisterErrorCheckWindow(MainWindow& window) {
  window.SetWindowFactory(WindowKind::ErrorCheck, [](AppContext& ctx) -> QWidget* {
    return new ErrorCheckWindow(ctx);
  });
}

}  // namespace kelvara
