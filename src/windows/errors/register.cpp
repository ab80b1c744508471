#include "windows/errors/register.h"

#include "app/main_window.h"

namespace kelvara {

void RegisterErrorCheckWindow(MainWindow& /*window*/) {}

}  // namespace kelvara
