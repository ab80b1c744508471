#include "app/window_registry.h"

#include "app/main_window.h"

namespace kelvara {

void RegisterWindows(MainWindow& /*window*/) {
  // The tool windows and the information windows register here as they are added.
}

}  // namespace kelvara
