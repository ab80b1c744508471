#include <QApplication>

#include "app/main_window.h"
#include "app/window_registry.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kelvara"));
  kelvara::MainWindow window(kelvara::AppEnvironment::Real());
  kelvara::RegisterWindows(window);
  window.show();
  return app.exec();
}
