#include <QApplication>

#include "app/main_window.h"
#include "app/window_registry.h"
#include "cli/params_command.h"
#include "windows/auxiliary/access_code_command.h"

#include <cstring>

int main(int argc, char** argv) {
  // A service command: set this PC's access code for the current loop window, then exit.
  if (argc == 2 && std::strcmp(argv[1], kelvara::kSetAccessCodeOption) == 0) {
    QCoreApplication app(argc, argv);
    return kelvara::RunSetAccessCodeCommand();
  }
  // Parameter sets from a script: no window, no display needed.
  if (argc >= 2 && std::strcmp(argv[1], kelvara::kParamsCommand) == 0) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kelvara"));
    return kelvara::RunParamsCommand(QCoreApplication::arguments().mid(2));
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kelvara"));
  kelvara::MainWindow window(kelvara::AppEnvironment::Real());
  kelvara::RegisterWindows(window);
  window.show();
  return app.exec();
}
