/*
 * Adds a Ctrl+S action to a tool window that reads the current-loop parameters from the drive and
 * saves them to a file the user picks. The triggered handler checks that nothing runs and the port
 * is open. It then borrows the file chooser of the object named "ParameterCommands" found under
 * the top-level window, and starts SaveGains. A SaveState shared by the handler and the coroutine
 * stops a second save from starting while the first one reads. SaveGains reports a failed read, a
 * failed write or success through the notifier.
 */
#include "windows/params/current_gains_file.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "app/app_context.h"
#include "app/tool_scope.h"
#include "common/path_text.h"
#include "common/tool_settings.h"
#include "link/drive_link.h"
#include "link/notifier.h"
#include "link/serial_port_io.h"
#include "params/drive_transfer.h"
#include "params/save_and_load.h"
#include "windows/params/parameter_commands.h"

namespace kelvara {

namespace {

// Held through a shared_ptr that both the handler lambda and each SaveGains run keep, so the flag
// lives as long as either needs it.
struct SaveState {
  bool running = false;
};

QCoro::Task<> SaveGains(ToolScope& scope, std::shared_ptr<SaveState> state, QString path) {
  AppContext& ctx = scope.ctx();
  state->running = true;
  QCoro::Task<DriveRead> reading =
      ReadDriveParameters(ctx.link, CurrentLoopParameters(), MoveGlobals{});
  // An empty result from the scope's Await ends the save without a message; running is cleared
  // first, so a later press can try again.
  const std::optional<DriveRead> done = co_await scope.Await(std::move(reading));
  state->running = false;
  if (!done) co_return;
  const DriveRead& read = *done;
  // A read without a set is reported with the connection message, and nothing is written.
  if (!read.set) {
    co_await ctx.notifier.Show({text::kConnectionAndRestart, text::kComErrorTitle});
    co_return;
  }
  // SaveReadSet returns a reason only on failure; the file then does not join the recent list.
  if (const auto why = SaveReadSet(*read.set, ctx.link.line().portName, path)) {
    co_await ctx.notifier.Show({*why, text::kPromptTitle});
    co_return;
  }
  AddRecentParameterFile(path);
  co_await ctx.notifier.Show(
      {QStringLiteral("Current loop gains saved to %1.").arg(ShownPath(path)),
       text::kPromptTitle});
}

}  // namespace

void InstallCurrentGainsSave(ToolScope& scope, std::function<bool()> busy) {
  auto* window = qobject_cast<QWidget*>(scope.window());
  AppContext& ctx = scope.ctx();
  auto* action = new QAction(QStringLiteral("Save current loop gains…"), window);
  action->setObjectName(QStringLiteral("SaveCurrentGains"));
  action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  action->setShortcutContext(Qt::WindowShortcut);  // anywhere in its workspace child
  window->addAction(action);
  auto state = std::make_shared<SaveState>();
  QObject::connect(action, &QAction::triggered, window, [window, &scope, &ctx, busy, state] {
    // A save already running, a busy window or a closed port makes the key do nothing, without a
    // message.
    if (state->running || busy() || !ctx.port.IsOpen()) return;
    // The file dialog is the Option menu's, so that one place answers for every command.
    auto* commands = dynamic_cast<ParameterCommands*>(
        window->window()->findChild<QObject*>(QStringLiteral("ParameterCommands")));
    // Without a ParameterCommands object under the top-level window there is no dialog and no
    // save.
    if (!commands) return;
    const QString path = commands->chooser().SaveFileName(
        window, QStringLiteral("Save current loop gains"),
        QDir(StartFolder(FileKind::kParameters))
            .filePath(QStringLiteral("KTR425-%1-%2-current-loop.json")
                          .arg(ctx.link.line().portName, QDate::currentDate().toString(Qt::ISODate))),
        QStringLiteral("Kelvara parameter files (*.json);;All files (*)"));
    if (path.isEmpty()) return;
    RememberFolder(FileKind::kParameters, path);
    // The dialog served events, so the window's sequence or another save may have started
    // meanwhile; both checks run again.
    if (busy() || state->running) return;
    SaveGains(scope, state, path);
  });
}

}  // namespace kelvara
