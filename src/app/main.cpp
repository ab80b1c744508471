#include <QApplication>

#include "app/main_window.h"
#include "cli/history_command.h"
#include "cli/params_command.h"
#include "cli/tune_command.h"
#include "common/tool_version.h"
#include "common/access_code_command.h"
#include "windows/window_registry.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kUsage[] =
    "Usage: kelvara [Qt options]\n"
    "       kelvara params save FILE --port COMn [--baud B] [--drive NAME [--history URL]]\n"
    "       kelvara params load FILE --port COMn [--baud B] [--yes [--store]] [--drive NAME [--history URL]]\n"
    "       kelvara params diff A B\n"
    "       kelvara tune current --port COMn [--baud B] [--amps A] [--overshoot PCT] [--cycles N] [--yes] [--drive NAME] [--history URL]\n"
    "       kelvara tune position --port COMn [--baud B] [--overshoot COUNTS] [--cycles N] [--speed RPM] [--accel R/S/S] [--length COUNTS] [--interval MS] [--trace-time CODE] [--yes] [--drive NAME] [--history URL]\n"
    "       kelvara history drives [--search TEXT] | visits | snapshots | diff ID_A ID_B | export | import ... [--history URL]\n"
    "       kelvara --set-access-code | --version | --help\n"
    "\n"
    "Kelvara tunes a KTR425 servo drive over an RS-232 line: open the port under\n"
    "Option > ComConfig, then use the windows of the menus.\n"
    "\n"
    "  params             back up, restore or compare parameter sets, without a window;\n"
    "                     load writes only with --yes, after saving the drive's values to\n"
    "                     kelvara-backup-DATE-TIME-COMn.json beside FILE; --store (only\n"
    "                     with --yes) then makes the drive store them, as SaveToDrive;\n"
    "                     --drive NAME records the visit in the service history\n"
    "  tune               the tuning assistant for the current or the position loop: measures,\n"
    "                     proposes, and with --yes applies, verifies and keeps or reverts\n"
    "                     (the step test or test move runs even without --yes); kelvara tune\n"
    "                     --help says more\n"
    "  history            the service history of every drive: list, compare, export, import\n"
    "  --set-access-code  set this PC's access code for the current loop window\n"
    "                     (asked for twice, not echoed; stored as a salted digest)\n"
    "  --version          show the version and exit\n"
    "  -h, --help         show this text and exit\n"
    "\n"
    "Qt's own options (for example -platform offscreen) are accepted too.\n";

// Whatever keeps settings through Qt lands in the tool's one folder, ~/.config/Kelvara/
// (common/tool_settings.h), not in "Unknown Organization".
void SetNames() {
  QCoreApplication::setOrganizationName(QStringLiteral("Kelvara"));
  QCoreApplication::setApplicationName(QStringLiteral("Kelvara"));
}

// Any other word is a mistyped or unknown command: said in one line, as a script expects,
// instead of opening the window.
int UnknownCommand(const char* word) {
  std::fprintf(stderr,
               "kelvara: unknown command \"%s\"; the commands are: params, tune, history, --set-access-code, "
               "--version, --help (without one, kelvara opens its window)\n",
               word);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered without a display: these run on a bare console, from scripts and from packaging.
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0)) {
    std::printf("kelvara %s\n", kelvara::ToolVersionText().section(u' ', 1).toUtf8().constData());
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A service command: set this PC's access code for the current loop window, then exit.
  if (argc == 2 && std::strcmp(argv[1], kelvara::kSetAccessCodeOption) == 0) {
    QCoreApplication app(argc, argv);
    SetNames();
    return kelvara::RunSetAccessCodeCommand();
  }
  // Parameter sets from a script: no window, no display needed.
  if (argc >= 2 && std::strcmp(argv[1], kelvara::kParamsCommand) == 0) {
    QCoreApplication app(argc, argv);
    SetNames();
    return kelvara::RunParamsCommand(QCoreApplication::arguments().mid(2));
  }
  // The tuning assistant from a script: no window, no display needed.
  if (argc >= 2 && std::strcmp(argv[1], kelvara::kTuneCommand) == 0) {
    QCoreApplication app(argc, argv);
    SetNames();
    return kelvara::RunTuneCommand(QCoreApplication::arguments().mid(2));
  }
  if (argc >= 2 && std::strcmp(argv[1], kelvara::kHistoryCommand) == 0) return kelvara::RunHistoryCommandLine(argc, argv);
  // Qt's own options start with a dash; a first word without one is a command. The commands
  // above take no further words.
  if (argc >= 2 && argv[1][0] != '-') return UnknownCommand(argv[1]);
  if (argc > 2) {
    for (const char* command : {"--version", "--help", "-h", kelvara::kSetAccessCodeOption}) {
      if (std::strcmp(argv[1], command) == 0) return UnknownCommand(argv[2]);
    }
  }
  QApplication app(argc, argv);
  // What Qt did not take is no option of the window.
  if (const QStringList rest = QApplication::arguments().mid(1); !rest.isEmpty()) {
    return UnknownCommand(rest.first().toLocal8Bit().constData());
  }
  SetNames();
  kelvara::MainWindow window(kelvara::AppEnvironment::Real());
  kelvara::RegisterWindows(window);
  window.show();
  return app.exec();
}
