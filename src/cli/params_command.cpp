#include "cli/params_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <optional>

#include <QCoro/QCoroTask>

#include "cli/command_visit.h"
#include "cli/history_command.h"
#include "cli/command_line_link.h"
#include "common/path_text.h"
#include "params/drive_transfer.h"
#include "params/parameter_compare.h"
#include "params/parameter_file.h"
#include "params/save_and_load.h"

namespace kelvara {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const QString kUsage = QStringLiteral(
    "usage: kelvara params save FILE --port COMn [--baud B] [--drive NAME [--history URL]] | "
    "kelvara params load FILE --port COMn [--baud B] [--yes [--store]] [--drive NAME [--history URL]] | "
    "kelvara params diff A B");

const QString kHelp = QStringLiteral(
    "Usage: kelvara params save FILE --port COMn [--baud B] [--drive NAME [--history URL]]\n"
    "       kelvara params load FILE --port COMn [--baud B] [--yes [--store]] [--drive NAME [--history URL]]\n"
    "       kelvara params diff A B\n"
    "\n"
    "Back up, restore or compare the drive's position loop parameters, without a window.\n"
    "\n"
    "  save        read the drive's parameters and write them to FILE\n"
    "  load        show the drive's values beside FILE's; with --yes, write the changed\n"
    "              registers (the drive keeps them until switched off unless told to store\n"
    "              them: SaveToDrive)\n"
    "  diff        compare two parameter files\n"
    "  --port COMn the port, named as in the port window (COM1 ... COM12)\n"
    "  --baud B    9600, 19200 or 38400 (default)\n"
    "  --yes       load: write, not only compare; before writing, the drive's values are saved\n"
    "              to kelvara-backup-DATE-TIME-COMn.json beside FILE\n"
    "  --store     load, only with --yes: then make the drive store them, as SaveToDrive\n"
    "  --drive NAME\n"
    "              record a visit of the drive NAME in the service history, as the windows\n"
    "              do: the parameters as found, a load's result per register and the values\n"
    "              read back after it, and the visit's end; without it nothing is recorded\n"
    "  --history URL\n"
    "              the service history to record in (as for kelvara history); without it\n"
    "              $KELVARA_HISTORY, the setting history/url, then the default file. A history\n"
    "              that cannot be used is named once on standard error; the command goes on\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 for a command line that cannot be\n"
    "understood; a failure is one line on standard error. diff exits as diff(1) does: 0 when\n"
    "the files hold the same values, 1 when they differ, 2 when a file cannot be read.\n");

bool AsksForHelp(const QStringList& args) {
  return args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
}

void Out(const QString& text) { CommandOut(text); }

// The one line a script sees when the command fails.
void Fail(const QString& reason) { CommandFail(kParamsCommand, reason); }

// The service history is never the command's failure: said, and the command goes on.
void Warn(const QString& text) { Fail(text); }

struct Options {
  QString verb;
  QStringList files;
  int com = 0;
  int baud = 38400;
  bool yes = false;
  bool store = false;
  DriveHistoryOptions history;  // save and load: --drive NAME [--history URL]
};

std::optional<Options> Parse(const QStringList& args, QString* why) {
  Options o;
  if (args.isEmpty()) {
    *why = QStringLiteral("no command given; ") + kUsage;
    return std::nullopt;
  }
  o.verb = args[0];
  if (o.verb != QLatin1String("save") && o.verb != QLatin1String("load") &&
      o.verb != QLatin1String("diff")) {
    *why = QStringLiteral("unknown command \"%1\"; ").arg(o.verb) + kUsage;
    return std::nullopt;
  }
  QStringList words = args;
  if (o.verb != QLatin1String("diff") && !TakeDriveHistoryOptions(words, &o.history, why)) {
    return std::nullopt;
  }
  bool portGiven = false;
  for (int i = 1; i < words.size(); ++i) {
    const QString& a = words[i];
    auto next = [&](const char* name) -> std::optional<QString> {
      if (i + 1 >= words.size()) {
        *why = QStringLiteral("%1 needs a value").arg(QLatin1String(name));
        return std::nullopt;
      }
      return words[++i];
    };
    if (a == QLatin1String("--port") && o.verb != QLatin1String("diff")) {
      const auto v = next("--port");
      if (!v) return std::nullopt;
      const std::optional<int> com = ComPortNumber(*v);
      if (!com) {
        *why = QStringLiteral("--port: \"%1\" is not a port name like COM1").arg(*v);
        return std::nullopt;
      }
      o.com = *com;
      portGiven = true;
    } else if (a == QLatin1String("--baud") && o.verb != QLatin1String("diff")) {
      const auto v = next("--baud");
      if (!v) return std::nullopt;
      o.baud = v->toInt();
      if (!SupportedBaud(o.baud)) {
        *why = QStringLiteral("--baud: %1 is not one of 9600, 19200, 38400").arg(*v);
        return std::nullopt;
      }
    } else if (a == QLatin1String("--yes") && o.verb == QLatin1String("load")) {
      o.yes = true;
    } else if (a == QLatin1String("--store") && o.verb == QLatin1String("load")) {
      o.store = true;
    } else if (a.startsWith(QLatin1String("--"))) {
      *why = QStringLiteral("unknown option \"%1\" for %2").arg(a, o.verb);
      return std::nullopt;
    } else {
      o.files << a;
    }
  }
  const int files = o.verb == QLatin1String("diff") ? 2 : 1;
  if (o.files.size() != files) {
    *why = QStringLiteral("%1 takes %2 file%3; ")
               .arg(o.verb)
               .arg(files)
               .arg(files == 1 ? QString() : QStringLiteral("s")) +
           kUsage;
    return std::nullopt;
  }
  if (o.store && !o.yes) {
    // Without --yes nothing is written, and storing values nobody confirmed is no dry run.
    *why = QStringLiteral("--store needs --yes: without it the load writes nothing");
    return std::nullopt;
  }
  if (o.verb != QLatin1String("diff") && !portGiven) {
    *why = QStringLiteral("%1 needs --port COMn").arg(o.verb);
    return std::nullopt;
  }
  return o;
}

using Line = CommandLineLink;

// A file read and checked (by `read`: for a comparison, or for a load); the reason names the
// file, the key and what is wrong.
std::optional<ParameterSet> ReadFile(const QString& path,
                                     ParameterFileResult (*read)(const QString&), QString* why) {
  ParameterFileResult r = read(path);
  if (!r.set) {
    *why = QStringLiteral("%1: %2").arg(ShownPath(path), r.error);
    return std::nullopt;
  }
  return r.set;
}

int Diff(const Options& o) {
  QString why;
  const auto a = ReadFile(o.files[0], LoadParameterFile, &why);
  // 1 means "they differ" here, so a file that cannot be compared is trouble (2), as in diff(1).
  if (!a) return Fail(why), kExitUsage;
  const auto b = ReadFile(o.files[1], LoadParameterFile, &why);
  if (!b) return Fail(why), kExitUsage;
  const std::vector<ComparisonRow> rows = CompareSets(*a, *b);
  Out(ComparisonText(rows, ShownText(QFileInfo(o.files[0]).fileName(), 255),
                     ShownText(QFileInfo(o.files[1]).fileName(), 255)));
  // As diff(1) does, so that a script can branch on it.
  const bool differ = std::any_of(rows.begin(), rows.end(), [](const ComparisonRow& r) { return r.changed; });
  return differ ? kExitFailed : 0;
}

// What the visit is recorded with: "params save drive.json".
QString VisitNote(const Options& o) {
  return QStringLiteral("params %1 %2").arg(o.verb, ShownText(QFileInfo(o.files[0]).fileName(), 255));
}

QCoro::Task<int> Save(Options o) {
  CommandVisit visit(o.history, VisitNote(o), Warn);
  Line line;
  if (const auto why = line.Open(o.com, o.baud)) co_return Fail(*why), kExitFailed;
  // This process sent no test move: the file says so and holds none.
  const DriveRead read =
      co_await ReadDriveParameters(line.link(), PositionParameters(), MoveGlobals{});
  if (!read.set) {
    co_return Fail(line.Lost(QStringLiteral("reading register %1").arg(read.failedRegister))),
        kExitFailed;
  }
  // Reading changes nothing: the drive is left as it was found.
  visit.ParametersRead(*read.set);
  visit.End(*read.set);
  if (const auto why = SaveReadSet(*read.set, line.name(), o.files[0])) co_return Fail(*why), kExitFailed;
  Out(QStringLiteral("Saved %1 parameters from %2 to %3.\n")
          .arg(read.set->entries().size())
          .arg(line.name(), ShownPath(o.files[0])));
  co_return 0;
}

// The store command, with SaveToDrive's messages: "Download successfully!" on stdout, or
// "Com Error！" and why on stderr. `held` is what the drive holds, when known: stored, it is
// the visit's "as left".
QCoro::Task<int> Store(Line& line, CommandVisit& visit, std::optional<ParameterSet> held) {
  const bool stored = co_await StoreDriveParameters(line.link());
  if (stored) {
    if (held) visit.ParametersSaved(*held);
    Out(text::kDownloadSuccessfully + QLatin1Char('\n'));
    co_return 0;
  }
  co_return Fail(text::kComErrorTitle + QStringLiteral(": ") +
                 line.Lost(QStringLiteral("storing the parameters (register 12)"))),
      kExitFailed;
}

// The parameters the load asked for, read from the drive after it: what the history keeps as
// "after load". Not when the drive had stopped answering, or does not answer now.
QCoro::Task<std::optional<ParameterSet>> ReadBackAfterLoad(Line& line, const LoadPlan& plan,
                                                           const WriteOutcome& outcome) {
  if (outcome.linkFailed()) co_return std::nullopt;
  std::vector<ParameterId> ids;
  for (const ParameterEntry& e : plan.file.entries()) ids.push_back(e.id);
  const DriveRead read = co_await ReadDriveParameters(line.link(), ids, MoveGlobals{});
  co_return read.set;
}

// How long a load waits for the history to hold the drive's values as found before it writes
// anything: a history that is slow to open does not hold the drive up for long.
constexpr int kAsFoundWaitMs = 5000;

QCoro::Task<int> Load(Options o) {
  QString why;
  const auto file = ReadFile(o.files[0], ReadFileToLoad, &why);
  if (!file) co_return Fail(why), kExitFailed;
  CommandVisit visit(o.history, VisitNote(o), Warn);
  Line line;
  if (const auto failure = line.Open(o.com, o.baud)) co_return Fail(*failure), kExitFailed;
  const LoadPlanResult planned = co_await PlanLoad(line.link(), *file);
  if (!planned.plan) {
    co_return Fail(line.Lost(QStringLiteral("reading register %1").arg(planned.failedRegister))),
        kExitFailed;
  }
  const LoadPlan& plan = *planned.plan;
  visit.ParametersRead(plan.drive);
  Out(ComparisonText(plan.rows, QStringLiteral("Drive"), QStringLiteral("File")));
  const std::vector<RegisterWrite>& writes = plan.writes;
  if (writes.empty()) {
    Out(QStringLiteral("The drive already holds the file's values; nothing written.\n"));
    int code = 0;
    if (o.store) code = co_await Store(line, visit, plan.drive);
    visit.End(plan.drive);
    co_return code;
  }
  if (!o.yes) {
    Out(QStringLiteral("Nothing written: give --yes to write the %1 changed registers.\n")
            .arg(writes.size()));
    visit.End(plan.drive);
    co_return 0;
  }
  // What the drive holds now is kept before anything is written: the drive keeps no copy.
  const BackupResult backup = BackUpBeforeLoad(plan, o.files[0], MoveGlobals{}, line.name());
  if (backup.error) {
    visit.End(plan.drive);
    co_return Fail(QStringLiteral("the drive's present values could not be backed up, so nothing "
                                  "was written: %1")
                       .arg(*backup.error)),
        kExitFailed;
  }
  Out(QStringLiteral("The drive's values before the load: %1 (loading it undoes the load).\n")
          .arg(QDir::toNativeSeparators(backup.path)));
  // The history holds what the drive held before anything changes it.
  visit.Settle(kAsFoundWaitMs);
  const WriteOutcome outcome = co_await WriteDriveRegisters(line.link(), writes);
  Out(WriteOutcomeLines(outcome).join(QLatin1Char('\n')) + QLatin1Char('\n'));
  std::optional<ParameterSet> after;
  if (visit.recording()) after = co_await ReadBackAfterLoad(line, plan, outcome);
  visit.ParametersLoaded(ShownText(QFileInfo(o.files[0]).fileName(), 255), outcome, after);
  if (!outcome.ok()) {
    visit.End(after);
    co_return Fail(WriteOutcomeSummary(outcome)), kExitFailed;
  }
  Out(WriteOutcomeSummary(outcome) +
      (o.store ? QStringLiteral("\n")
               : QStringLiteral(" They are kept until the drive is switched off unless it is told "
                                "to store them (--store, or SaveToDrive).\n")));
  int code = 0;
  if (o.store) code = co_await Store(line, visit, after);
  visit.End(after);
  co_return code;
}

QCoro::Task<> RunAndExit(Options o) {
  int code = kExitFailed;
  if (o.verb == QLatin1String("save")) {
    code = co_await Save(o);
  } else {
    code = co_await Load(o);
  }
  QCoreApplication::exit(code);
}

}  // namespace

int RunParamsCommand(const QStringList& args) {
  if (AsksForHelp(args)) {
    Out(kHelp);
    return 0;
  }
  QString why;
  const auto options = Parse(args, &why);
  if (!options) {
    Fail(why);
    return kExitUsage;
  }
  if (options->verb == QLatin1String("diff")) return Diff(*options);
  // The drive's waits need the event loop; the command starts once it runs.
  QTimer::singleShot(0, [o = *options] { RunAndExit(o); });
  return QCoreApplication::exec();
}

}  // namespace kelvara
