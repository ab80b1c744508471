#include "windows/auxiliary/register.h"

#include "app/main_window.h"

namespace kelvara {

void RegisterAuxiliaryWindows(MainWindow& /*window*/) {}

}  // namespace kelvara
