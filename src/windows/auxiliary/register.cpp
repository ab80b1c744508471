/*
 * Hands the main window one factory per auxiliary window kind, so each window is built only when
 * the main window asks for that kind. The access gate and register watch are given the application
 * context; the two information windows ignore it, since their texts are fixed.
 */
#include "windows/auxiliary/register.h"

#include "app/main_window.h"
#include "windows/auxiliary/access_gate_window.h"
#include "windows/auxiliary/information_windows.h"
#include "windows/auxiliary/register_watch_window.h"

namespace kelvara {

void RegisterAuxiliaryWindows(MainWindow& window) {
  window.SetWindowFactory(WindowKind::AccessGate, [](AppContext& ctx) -> QWidget* {
    return new AccessGateWindow(ctx);
  });
  window.SetWindowFactory(WindowKind::RegisterWatch, [](AppContext& ctx) -> QWidget* {
    return new RegisterWatchWindow(ctx);
  });
  window.SetWindowFactory(WindowKind::ProductInfo, [](AppContext&) -> QWidget* {
    return new ProductInfoWindow;
  });
  window.SetWindowFactory(WindowKind::Contact, [](AppContext&) -> QWidget* {
    return new ContactWindow;
  });
}

}  // namespace kelvara
