/*
 * Implements the parameter commands of the main window's operation menu and its Recent files
 * submenu. Save and Report ask for a path through the replaceable FileChooser, then start a
 * coroutine that reads the drive through the scope's Await; running_ keeps those sequences, and a
 * new load, from overlapping. Load reads and checks a file first and only then opens the single
 * ParameterLoad window. Compare reads two files and shows them in the ParameterCompare window. The
 * tool-window arbiter decides whether a tool window may open, and Save claims it so none opens
 * while the drive is read.
 */
#include "windows/params/parameter_commands.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include "app/app_context.h"
#include "app/capture_tools.h"
#include "app/window_host.h"
#include "app/main_window.h"
#include "app/visit_log.h"
#include "common/path_text.h"
#include "common/tool_settings.h"
#include "common/tool_version.h"
#include "link/drive_link.h"
#include "link/notifier.h"
#include "link/serial_port_io.h"
#include "params/drive_transfer.h"
#include "params/error_records.h"
#include "params/parameter_file.h"
#include "params/save_and_load.h"
#include "params/service_report.h"
#include "windows/params/parameter_window.h"

namespace kelvara {

// Each Item holds the action's object name, its menu caption and its key text;
// InstallParameterCommands turns them into actions in the order listed there.
const ParameterCommands::Item ParameterCommands::kSave{"SaveParameters", "Save parameters…",
                                                       "Ctrl+Shift+S"};
const ParameterCommands::Item ParameterCommands::kLoad{"LoadParameters", "Load parameters…",
                                                       "Ctrl+Shift+L"};
const ParameterCommands::Item ParameterCommands::kCompare{
    "CompareParameters", "Compare parameter files…", "Ctrl+Shift+D"};
const ParameterCommands::Item ParameterCommands::kReport{"ServiceReport", "Service report…",
                                                         "Ctrl+Shift+R"};

namespace {

// Shared by the save, load and compare dialogs.
const QString kParameterFilter = QStringLiteral("Kelvara parameter files (*.json);;All files (*)");

QString Native(const QString& path) { return ShownPath(path); }

// A path in the start folder of its kind.
QString Suggested(FileKind kind, const QString& name) { return QDir(StartFolder(kind)).filePath(name); }

// "KTR425-COM1-2026-12-13"
QString SuggestedStem(const QString& port) {
  // An empty port name becomes "drive", so the stem never holds an empty field.
  return QStringLiteral("KTR425-%1-%2")
      .arg(port.isEmpty() ? QStringLiteral("drive") : port,
           QDate::currentDate().toString(Qt::ISODate));
}


}  // namespace

QString DialogFileChooser::SaveFileName(QWidget* parent, const QString& caption,
                                        const QString& suggested, const QString& filter) {
  // Qt's static dialog returns an empty string on cancel, which every caller takes as a cancel.
  return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

QString DialogFileChooser::OpenFileName(QWidget* parent, const QString& caption,
                                        const QString& folder, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

// Parented to the main window, so Qt deletes it with the window; the default chooser is the system
// dialog until SetFileChooser replaces it.
ParameterCommands::ParameterCommands(MainWindow& window, AppContext& ctx)
    : QObject(&window),
      window_(window),
      ctx_(ctx),
      chooser_(std::make_unique<DialogFileChooser>()) {
  // The object name lets other windows find this handler with findChild, as the current-gains save
  // does.
  setObjectName(QStringLiteral("ParameterCommands"));
}

void ParameterCommands::Notify(const QString& text, const QString& title) {
  ctx_.notifier.Show({text, title});
}

bool ParameterCommands::PortOpenOrComplain() {
  if (ctx_.port.IsOpen()) return true;
  Notify(text::kConfigureComFirst, text::kComErrorTitle);
  return false;
}

bool ParameterCommands::NoToolWindowOrComplain() {
  if (!ctx_.arbiter.ToolWindowOpen()) return true;
  ctx_.arbiter.ShowRefusal();  // shown without waiting: no sequence runs here
  return false;
}

void ParameterCommands::Save() {
  // A running command returns without a message; a closed port or an open tool window each shows
  // its own message before any dialog appears.
  if (running_ || !PortOpenOrComplain() || !NoToolWindowOrComplain()) return;
  const QString path = chooser_->SaveFileName(
      &window_, QStringLiteral("Save parameters"),
      Suggested(FileKind::kParameters, SuggestedStem(ctx_.link.line().portName) + QStringLiteral(".json")),
      kParameterFilter);
  if (path.isEmpty()) return;
  RememberFolder(FileKind::kParameters, path);
  SaveSequence(path);
}

QCoro::Task<> ParameterCommands::SaveSequence(QString path) {
  // Between the choice of the file and here another command may have run.
  if (running_ || !ctx_.port.IsOpen() || ctx_.arbiter.ToolWindowOpen()) co_return;
  // Set before the first await, so a Save, Report or Load started while the drive is read returns
  // at once.
  running_ = true;
  // No other tool window opens while the drive is read.
  ctx_.arbiter.Claim();
  scope_.BeginBusy();
  QCoro::Task<DriveRead> reading = ReadDriveParameters(ctx_.link, PositionParameters(), ctx_.state.move);
  const std::optional<DriveRead> done = co_await scope_.Await(std::move(reading));
  if (!done) co_return;
  const DriveRead& read = *done;
  // The busy state, the arbiter claim and running_ are released before any message, so waiting on
  // the notifier does not keep other commands out.
  scope_.EndBusy();
  ctx_.arbiter.Release(std::nullopt);
  running_ = false;
  // A read without a set means nothing is written; the connection message is shown instead.
  if (!read.set) {
    co_await ctx_.notifier.Show({text::kConnectionAndRestart, text::kComErrorTitle});
    co_return;
  }
  // The visit log records the read even when the file write below fails.
  if (ctx_.visits) ctx_.visits->ParametersRead(*read.set);
  // SaveReadSet returns a reason only on failure; the path joins the recent list only after a
  // successful write.
  if (const auto why = SaveReadSet(*read.set, ctx_.link.line().portName, path)) {
    co_await ctx_.notifier.Show({*why, text::kPromptTitle});
    co_return;
  }
  AddRecentParameterFile(path);
  co_await ctx_.notifier.Show(
      {QStringLiteral("Parameters saved to %1.").arg(Native(path)), text::kPromptTitle});
}

// Both routes share LoadAsked; an empty path means the user is asked with the dialog.
void ParameterCommands::Load() { LoadAsked(QString()); }

void ParameterCommands::LoadRecent(const QString& path) { LoadAsked(path); }

void ParameterCommands::LoadAsked(QString path) {
  if (!PortOpenOrComplain()) return;
  // An open load window is brought to the front instead of starting a second load; the port must
  // be open even for that.
  if (QWidget* open = window_.FindChild(WindowKind::ParameterLoad)) {
    window_.ShowChild(WindowKind::ParameterLoad);  // to the front
    (void)open;
    return;
  }
  // The running and tool-window checks apply only when no load window is open yet.
  if (running_ || !NoToolWindowOrComplain()) return;
  if (path.isEmpty()) {
    path = chooser_->OpenFileName(&window_, QStringLiteral("Load parameters"),
                                  StartFolder(FileKind::kParameters), kParameterFilter);
    if (path.isEmpty()) return;
    RememberFolder(FileKind::kParameters, path);
  }
  // The file is read and checked before any window opens, so a file that fails opens no window and
  // nothing is sent.
  ParameterFileResult file = ReadFileToLoad(path);
  if (!file.set) {
    Notify(QStringLiteral("%1 was not loaded: %2. Nothing was sent to the drive.")
               .arg(Native(path), file.error),
           text::kPromptTitle);
    return;
  }
  // The dialog served events: the rule is checked again before the window claims it.
  if (!ctx_.port.IsOpen()) {
    Notify(text::kConfigureComFirst, text::kComErrorTitle);
    return;
  }
  // A refused open is shown; any result that is not a ParameterWindow ends the load here, before
  // the path is remembered.
  const ToolWindowArbiter::OpenResult opened = ctx_.arbiter.Open(WindowKind::ParameterLoad, std::nullopt);
  if (opened.outcome == ToolWindowArbiter::Opening::Refused) ctx_.arbiter.ShowRefusal();
  auto* w = dynamic_cast<ParameterWindow*>(opened.window);
  if (!w) return;
  AddRecentParameterFile(path);
  w->BeginLoad(*file.set, path);
}

// Compare needs neither the port nor the drive. Cancelling either dialog ends it, though a folder
// already chosen stays remembered.
void ParameterCommands::Compare() {
  const QString a = chooser_->OpenFileName(&window_, QStringLiteral("Compare: the first file"),
                                           StartFolder(FileKind::kParameters), kParameterFilter);
  if (a.isEmpty()) return;
  RememberFolder(FileKind::kParameters, a);
  const QString b = chooser_->OpenFileName(&window_, QStringLiteral("Compare: the second file"),
                                           StartFolder(FileKind::kParameters), kParameterFilter);
  if (b.isEmpty()) return;
  RememberFolder(FileKind::kParameters, b);
  // Both files are read before any error is shown; the first failing one, a before b, is reported
  // and the comparison stops.
  ParameterFileResult fa = LoadParameterFile(a);
  ParameterFileResult fb = LoadParameterFile(b);
  for (const auto& [path, r] : {std::pair{a, &fa}, std::pair{b, &fb}}) {
    if (!r->set) {
      Notify(QStringLiteral("%1 cannot be compared: %2.").arg(Native(path), r->error),
             text::kPromptTitle);
      return;
    }
  }
  // A fresh window each time would pile up; the one window shows the latest pair.
  auto* w = dynamic_cast<ParameterWindow*>(window_.ShowChild(WindowKind::ParameterCompare));
  if (!w) return;
  AddRecentParameterFile(b);
  AddRecentParameterFile(a);
  // Only the file names, passed through ShownText, label the two sides.
  w->ShowComparison(*fa.set, ShownText(QFileInfo(a).fileName(), 255), *fb.set,
                    ShownText(QFileInfo(b).fileName(), 255));
}

void ParameterCommands::Report() {
  // Report checks the port but not the tool-window rule, and makes no arbiter claim.
  if (running_ || !PortOpenOrComplain()) return;
  const QString path = chooser_->SaveFileName(
      &window_, QStringLiteral("Service report"),
      Suggested(FileKind::kReport, SuggestedStem(ctx_.link.line().portName) + QStringLiteral("-report.html")),
      QStringLiteral("HTML files (*.html);;All files (*)"));
  if (path.isEmpty()) return;
  RememberFolder(FileKind::kReport, path);
  ReportSequence(path);
}

QCoro::Task<> ParameterCommands::ReportSequence(QString path) {
  // Checked again because the dialog served events; from here running_ keeps out Save, Load and
  // another Report.
  if (running_) co_return;
  running_ = true;
  ServiceReport report;
  report.tool = ToolVersionText();
  report.port = ctx_.link.line().portName;
  report.date = StampNow();

  // The charts first, as they are now: the reads below take a moment, and a running
  // monitor may redraw meanwhile. Each window says what it has on screen.
  for (WindowKind kind : {WindowKind::PositionTuning, WindowKind::Monitor,
                          WindowKind::CurrentTuning}) {
    const std::optional<WindowCapture> capture = ctx_.windows.Capture(kind);
    // An empty capture skips that window kind; the others still go into the report.
    if (!capture) continue;
    ReportChart entry;
    entry.window = capture->window;
    entry.figures = capture->figures;
    entry.tries = capture->tries;
    entry.png = PngBytes(capture->image);
    report.charts.push_back(std::move(entry));
  }

  // The parameters and then the error history are read one after the other; an empty Await result
  // ends the report with no file written.
  QCoro::Task<DriveRead> reading = ReadDriveParameters(ctx_.link, PositionParameters(), ctx_.state.move);
  const std::optional<DriveRead> read = co_await scope_.Await(std::move(reading));
  if (!read) co_return;
  // A read without a set leaves the report's parameters unset, and the note at the end names what
  // the drive did not give.
  if (read->set) report.parameters = *read->set;
  using HistoryWords = std::optional<std::vector<std::uint16_t>>;
  QCoro::Task<HistoryWords> readingHistory = ReadErrorHistoryRegisters(ctx_.link);
  const std::optional<HistoryWords> historyRead = co_await scope_.Await(std::move(readingHistory));
  if (!historyRead) co_return;
  const HistoryWords& history = *historyRead;
  if (history) report.errors = DecodeErrorHistory(*history);
  running_ = false;
  if (ctx_.visits) {  // the service history's visit: what was read, and the visit in the report
    if (read->set) ctx_.visits->ParametersRead(*read->set);
    if (report.errors) ctx_.visits->ErrorHistoryRead(*report.errors);
    report.visit = ctx_.visits->ReportSection(report.parameters);
  }

  // WriteServiceReport returns a reason on failure; the visit log then records no report.
  if (const auto why = WriteServiceReport(path, report)) {
    co_await ctx_.notifier.Show({*why, text::kPromptTitle});
    co_return;
  }
  if (ctx_.visits) ctx_.visits->ReportWritten(path);
  QString text = QStringLiteral("Service report written to %1.").arg(Native(path));
  // Example: parameters read but the history empty gives the note ending in "no error history";
  // both empty gives "no parameters and no error history".
  if (!read->set || !history) {
    text += QStringLiteral(" The drive did not answer: the report holds no %1.")
                .arg(!read->set && !history ? QStringLiteral("parameters and no error history")
                     : !read->set           ? QStringLiteral("parameters")
                                           : QStringLiteral("error history"));
  }
  co_await ctx_.notifier.Show({text, text::kPromptTitle});
}

void InstallRecentFilesMenu(QMenu* menu, ParameterCommands* commands) {
  QMenu* recent = menu->addMenu(QStringLiteral("Recent files"));
  recent->setObjectName(QStringLiteral("RecentFiles"));
  recent->menuAction()->setObjectName(QStringLiteral("RecentFiles"));
  recent->setToolTipsVisible(true);
  // Read when opened: another Kelvara, or a save a moment ago, may have changed the list.
  auto fill = [recent, commands] {
    recent->clear();
    const QStringList files = RecentParameterFiles();
    // An empty list shows one disabled entry, so the submenu is never blank.
    if (files.isEmpty()) {
      recent->addAction(QStringLiteral("No parameter files yet"))->setEnabled(false);
      return;
    }
    const QString home = QDir::homePath();
    for (int i = 0; i < files.size(); ++i) {
      const QString& path = files[i];
      const QFileInfo info(path);
      QString folder = info.absolutePath();
      // Example: with home /home/u, /home/u/params becomes ~/params; testing against home plus "/"
      // keeps /home/u2 from matching.
      if (folder == home || folder.startsWith(home + u'/')) folder = u'~' + folder.mid(home.size());
      QString caption = QStringLiteral("%1  (%2)").arg(ShownText(info.fileName(), 255), ShownPath(folder));
      // Ampersands are doubled, so an & in a file name is shown and not taken as a mnemonic.
      caption.replace(u'&', QStringLiteral("&&"));
      // The &1, &2 prefix gives each entry its number as a mnemonic key.
      QAction* a = recent->addAction(QStringLiteral("&%1 ").arg(i + 1) + caption);
      a->setObjectName(QStringLiteral("RecentFile%1").arg(i + 1));
      a->setToolTip(ShownPath(path));
      // The path is captured by value, so each action loads the file it was built for even after
      // the list changes.
      QObject::connect(a, &QAction::triggered, commands, [commands, path] { commands->LoadRecent(path); });
    }
    recent->addSeparator();
    QAction* clear = recent->addAction(QStringLiteral("Clear list"));
    clear->setObjectName(QStringLiteral("ClearRecentFiles"));
    QObject::connect(clear, &QAction::triggered, commands, [] { ClearRecentParameterFiles(); });
  };
  QObject::connect(recent, &QMenu::aboutToShow, commands, fill);
  // Filled once now as well, so the submenu's actions exist before it is first shown.
  fill();
}

ParameterCommands* InstallParameterCommands(MainWindow& window) {
  auto* commands = new ParameterCommands(window, window.context());
  // Load and compare use separate window kinds but the same ParameterWindow class; BeginLoad or
  // ShowComparison decides what it shows.
  window.SetWindowFactory(WindowKind::ParameterLoad, [](AppContext& ctx) -> QWidget* {
    return new ParameterWindow(ctx);
  });
  window.SetWindowFactory(WindowKind::ParameterCompare, [](AppContext& ctx) -> QWidget* {
    return new ParameterWindow(ctx);
  });
  auto* menu = window.findChild<QMenu*>(QStringLiteral("operation"));
  // Without an "operation" menu the handler and both window factories still exist; no menu items
  // are added.
  if (!menu) return commands;
  menu->addSeparator();
  const std::pair<const ParameterCommands::Item*, void (ParameterCommands::*)()> items[] = {
      {&ParameterCommands::kSave, &ParameterCommands::Save},
      {&ParameterCommands::kLoad, &ParameterCommands::Load},
      {&ParameterCommands::kCompare, &ParameterCommands::Compare},
      {&ParameterCommands::kReport, &ParameterCommands::Report},
  };
  // Each action calls its slot on the handler, and its key comes from the Item's key text, for
  // example "Ctrl+Shift+S".
  for (const auto& [item, slot] : items) {
    QAction* a = menu->addAction(QString::fromUtf8(item->caption));
    a->setObjectName(QString::fromLatin1(item->name));
    a->setShortcut(QKeySequence(QString::fromLatin1(item->keys)));
    QObject::connect(a, &QAction::triggered, commands, slot);
  }
  // The Recent files submenu follows the four items.
  InstallRecentFilesMenu(menu, commands);
  return commands;
}

}  // namespace kelvara
