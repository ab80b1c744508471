/*
 * Runs the "history" subcommand: Parse turns the words after "history" into Options, checking each
 * verb's own options and how many plain words it needs. RunHistoryCommand then hands off to one
 * function per verb. Each opens the store through a Command, prints tab-separated rows on standard
 * output and returns the exit status. Every failure is one line from Fail. TakeDriveHistoryOptions
 * is separate: it lets the drive-talking commands pull out --drive and --history before they parse
 * the rest.
 */
#include "cli/history_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <optional>

#include "history/history_export.h"
#include "history/history_store.h"
#include "history/history_url.h"
#include "history/snapshot_diff.h"

namespace kelvara {

namespace {

// For diff the codes take their diff(1) meaning: "different" shares the value 1 with an ordinary
// failure, and "trouble" shares 2 with a command line that cannot be understood.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kDiffDifferent = 1;
constexpr int kDiffTrouble = 2;

const QString kUsage = QStringLiteral(
    "usage: kelvara history drives [--search TEXT] | visits --drive NAME | snapshots --drive NAME |"
    " diff ID_A ID_B [--all] | export --drive NAME FILE | import FILE [--as NAME];"
    " each takes --history URL");

const char kHelp[] =
    "Usage: kelvara history COMMAND [--history URL]\n"
    "\n"
    "The service history: every drive's visits, parameter snapshots and captures.\n"
    "\n"
    "  drives [--search TEXT]     the drives, one a line: name, site, model, visits, last visit;\n"
    "                             with --search only those whose name, site, notes, visit notes\n"
    "                             or error names hold words starting with each word of TEXT\n"
    "  visits --drive NAME        the drive's visits: id, start, end, engineer, source, note\n"
    "  snapshots --drive NAME     the drive's parameter snapshots: id, time, kind, visit\n"
    "  diff ID_A ID_B [--all]     two snapshots side by side (of one drive or two); the test\n"
    "                             move's registers are left out unless --all is given.\n"
    "                             Exit status 0 the same, 1 different, 2 trouble\n"
    "  export --drive NAME FILE   the drive's whole history as one JSON file\n"
    "  import FILE [--as NAME]    a file from export, into this history (each record once;\n"
    "                             a drive of the same name here is the same drive, unless\n"
    "                             --as gives the name to import it under)\n"
    "\n"
    "  --history URL   sqlite:PATH or postgresql://[user@]host[:port]/dbname\n"
    "                  (?host=/socket/folder for a Unix socket). Without it: $KELVARA_HISTORY,\n"
    "                  then the setting history/url, then\n"
    "                  $XDG_DATA_HOME/Kelvara/history.sqlite (~/.local/share/Kelvara/...).\n"
    "                  A password never goes in the URL: use ~/.pgpass or PGPASSWORD.\n";

// A fresh stream for each call is flushed when it is destroyed, so each piece reaches stdout
// before the next call writes.
void Out(const QString& text) { QTextStream(stdout) << text; }

void Fail(const QString& reason) {
  // simplified() turns newlines and runs of spaces into single spaces, so a reason from the store
  // still makes exactly one line.
  QTextStream(stderr) << "kelvara history: " << reason.simplified() << '\n';
}

// The optional fields tell "not given" apart from "given with an empty value"; Parse's "given
// twice" check relies on that.
struct Options {
  QString verb;
  QStringList words;
  std::optional<QString> history, drive, search, as;
  bool all = false;
  bool help = false;
};

// A --help or -h word returns at once with help set. An unknown option placed before it still
// fails first, because the words are checked in order.
std::optional<Options> Parse(const QStringList& args, QString* why) {
  Options o;
  if (args.isEmpty()) {
    *why = QStringLiteral("no command given; ") + kUsage;
    return std::nullopt;
  }
  if (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
    o.help = true;
    return o;
  }
  o.verb = args[0];
  // The verb must be the first word, so "--history X drives" is refused rather than read as an
  // option.
  if (o.verb.startsWith(QLatin1String("--"))) {
    *why = QStringLiteral("no command given before %1; ").arg(o.verb.left(40)) + kUsage;
    return std::nullopt;
  }
  static const QStringList kVerbs = {"drives", "visits", "snapshots", "diff", "export", "import"};
  if (!kVerbs.contains(o.verb)) {
    *why = QStringLiteral("unknown command \"%1\"; ").arg(o.verb.left(40)) + kUsage;
    return std::nullopt;
  }
  // Which options each command takes.
  const QStringList takes =
      o.verb == QLatin1String("drives")    ? QStringList{"--search"}
      : o.verb == QLatin1String("diff")    ? QStringList{"--all"}
      : o.verb == QLatin1String("import")  ? QStringList{"--as"}
                                           : QStringList{"--drive"};
  // Options outside `takes` fall through to the unknown-option branch. For example, "visits
  // --search x" fails with unknown option "--search" for visits. --history is accepted by every
  // verb.
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      o.help = true;
      return o;
    }
    // Takes the next word even when it begins with "--". So "--drive --all" names a drive "--all",
    // unlike TakeDriveHistoryOptions, which refuses such a value.
    auto value = [&](std::optional<QString>* into) {
      if (i + 1 >= args.size()) {
        *why = QStringLiteral("%1 needs a value").arg(a);
        return false;
      }
      if (*into) {
        *why = QStringLiteral("%1 is given twice").arg(a);
        return false;
      }
      *into = args[++i];
      return true;
    };
    if (a == QLatin1String("--history")) {
      if (!value(&o.history)) return std::nullopt;
    } else if (a == QLatin1String("--drive") && takes.contains(a)) {
      if (!value(&o.drive)) return std::nullopt;
    } else if (a == QLatin1String("--search") && takes.contains(a)) {
      if (!value(&o.search)) return std::nullopt;
    } else if (a == QLatin1String("--as") && takes.contains(a)) {
      if (!value(&o.as)) return std::nullopt;
    } else if (a == QLatin1String("--all") && takes.contains(a)) {
      o.all = true;
    } else if (a.startsWith(QLatin1String("--"))) {
      *why = QStringLiteral("unknown option \"%1\" for %2").arg(a.left(40), o.verb);
      return std::nullopt;
    } else {
      o.words << a;
    }
  }
  // How many plain words each verb needs: two snapshot ids for diff, one file for export and
  // import, none for the rest.
  const int words = o.verb == QLatin1String("diff")                                           ? 2
                    : o.verb == QLatin1String("export") || o.verb == QLatin1String("import") ? 1
                                                                                             : 0;
  if (o.words.size() != words) {
    *why = words == 0 ? QStringLiteral("%1 takes no file or number (\"%2\"); ").arg(o.verb, o.words.value(0).left(40)) + kUsage
                      : QStringLiteral("%1 takes %2; ").arg(o.verb, words == 2 ? QStringLiteral("two snapshot ids") : QStringLiteral("one file")) + kUsage;
    return std::nullopt;
  }
  // Only visits, snapshots and export get --drive in `takes`, and for them it is required. A name
  // made only of spaces counts as missing.
  if (takes.contains(QStringLiteral("--drive")) && (!o.drive || o.drive->trimmed().isEmpty())) {
    *why = QStringLiteral("%1 needs --drive NAME").arg(o.verb);
    return std::nullopt;
  }
  return o;
}

QString Stamp(const QDateTime& t) { return t.toString(Qt::ISODate); }

// Tabs are the column separator, so one inside a field would shift the columns. simplified() then
// folds newlines so each row stays one line.
QString OneLine(QString text) {
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return text.simplified();
}

// Holds a reference to the Options, so it must not outlive them. code_ starts as kExitFailed and
// is only changed by Open.
class Command {
 public:
  explicit Command(const Options& o) : o_(o) {}

  // The store, or the reason on stderr. A read of a history that does not exist yet makes none.
  bool Open(bool create, int failure) {
    const HistoryUrlResult chosen = ChooseHistoryUrl(o_.history);
    if (!chosen.url) {
      Fail(chosen.error);
      code_ = kExitUsage;
      return false;
    }
    const HistoryUrl& url = *chosen.url;
    // For a read, a missing SQLite file is reported instead of opened, so listing does not leave
    // an empty history behind. A PostgreSQL URL skips this check.
    if (url.IsSqlite() && !create && !QFileInfo::exists(url.path)) {
      Fail(QStringLiteral("the service history %1 does not exist yet").arg(url.Display()));
      code_ = failure;
      return false;
    }
    HistoryOpenOptions options;
    // The folder is made only for the default file; a path the user named must already have its
    // folder.
    options.createFolder = url.IsSqlite() && url.path == DefaultHistoryPath();
    HistoryStore::OpenResult opened = HistoryStore::Open(url, options);
    if (!opened.store) {
      Fail(opened.error);
      code_ = failure;
      return false;
    }
    store_ = std::move(opened.store);
    return true;
  }
  int code() const { return code_; }
  HistoryStore& store() { return *store_; }

  std::optional<DriveRow> Drive() {
    auto found = store_->DriveByName(o_.drive->trimmed());
    if (!found.ok()) {
      Fail(found.error);
      return std::nullopt;
    }
    // The outer result carries a store error; the inner optional is empty when no drive has that
    // name.
    if (!*found.value) {
      Fail(QStringLiteral("there is no drive named \"%1\" in the history (kelvara history drives lists them)")
               .arg(o_.drive->trimmed().left(200)));
      return std::nullopt;
    }
    return **found.value;
  }

 private:
  const Options& o_;
  std::unique_ptr<HistoryStore> store_;
  int code_ = kExitFailed;
};

int Drives(const Options& o) {
  Command c(o);
  if (!c.Open(false, kExitFailed)) return c.code();
  auto hits = c.store().Search(o.search.value_or(QString()));
  auto drives = c.store().Drives();
  // The comma operator prints the first error found, checking the search before the drive list,
  // and then yields kExitFailed.
  if (!hits.ok() || !drives.ok()) return Fail(hits.ok() ? drives.error : hits.error), kExitFailed;
  QSet<HistoryId> shown;
  for (const SearchHit& h : *hits.value) shown.insert(h.driveId);
  // Rows follow the order of Drives(), keeping only drives whose id appears in at least one search
  // hit.
  for (const DriveRow& d : *drives.value) {
    if (!shown.contains(d.id)) continue;
    Out(QStringLiteral("%1\t%2\t%3\t%4 visit%5\t%6\n")
            .arg(OneLine(d.details.name), OneLine(d.details.site), OneLine(d.details.model))
            .arg(d.visits)
            .arg(d.visits == 1 ? QString() : QStringLiteral("s"))
            .arg(d.lastVisit.isValid() ? Stamp(d.lastVisit) : QStringLiteral("-")));
  }
  return 0;
}

int Visits(const Options& o) {
  Command c(o);
  if (!c.Open(false, kExitFailed)) return c.code();
  const auto drive = c.Drive();
  if (!drive) return kExitFailed;
  auto visits = c.store().Visits(drive->id);
  if (!visits.ok()) return Fail(visits.error), kExitFailed;
  for (const VisitRow& v : *visits.value) {
    QString note = v.note;
    // The start note and end note are joined: "params save a.json" and "done" give "params save
    // a.json / done"; either one alone is shown unchanged.
    if (!v.endNote.isEmpty()) note += (note.isEmpty() ? QString() : QStringLiteral(" / ")) + v.endNote;
    Out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
            .arg(v.id)
            .arg(Stamp(v.started), v.ended ? Stamp(*v.ended) : QStringLiteral("open"), OneLine(v.engineer),
                 OneLine(v.source), OneLine(note)));
  }
  return 0;
}

int Snapshots(const Options& o) {
  Command c(o);
  if (!c.Open(false, kExitFailed)) return c.code();
  const auto drive = c.Drive();
  if (!drive) return kExitFailed;
  auto list = c.store().Snapshots(drive->id);
  if (!list.ok()) return Fail(list.error), kExitFailed;
  for (const SnapshotSummary& s : *list.value) {
    Out(QStringLiteral("%1\t%2\t%3\t%4\n").arg(s.id).arg(Stamp(s.taken), SnapshotKindName(s.kind)).arg(s.visitId));
  }
  return 0;
}

int Diff(const Options& o) {
  HistoryId ids[2];
  for (int k = 0; k < 2; ++k) {
    bool ok = false;
    ids[k] = o.words[k].toLongLong(&ok);
    // Ids are checked before the store is opened. "abc", "0" and "-3" all give usage status 2 and
    // touch no history.
    if (!ok || ids[k] <= 0) {
      Fail(QStringLiteral("\"%1\" is not a snapshot id (kelvara history snapshots lists them)").arg(o.words[k].left(40)));
      return kExitUsage;
    }
  }
  Command c(o);
  // A URL that cannot be used keeps kExitUsage; any other open failure becomes kDiffTrouble. Both
  // are 2, so every trouble in diff exits 2.
  if (!c.Open(false, kDiffTrouble)) return c.code() == kExitUsage ? kExitUsage : kDiffTrouble;
  SnapshotRow rows[2];
  for (int k = 0; k < 2; ++k) {
    auto s = c.store().Snapshot(ids[k]);
    if (!s.ok()) return Fail(s.error), kDiffTrouble;
    if (!*s.value) return Fail(QStringLiteral("there is no snapshot %1").arg(ids[k])), kDiffTrouble;
    rows[k] = **s.value;
  }
  const SnapshotDiff diff = DiffSnapshots(rows[0], rows[1]);
  Out(SnapshotDiffText(diff, SnapshotTitle(rows[0]), SnapshotTitle(rows[1]), o.all));
  // Without --all, changes only in the test move's registers do not count, so the command can
  // still exit 0.
  return diff.Changed(o.all) == 0 ? 0 : kDiffDifferent;
}

int Export(const Options& o) {
  Command c(o);
  if (!c.Open(false, kExitFailed)) return c.code();
  const auto drive = c.Drive();
  if (!drive) return kExitFailed;
  auto done = ExportDrive(c.store(), drive->details.name, o.words[0]);
  if (!done.ok()) return Fail(done.error), kExitFailed;
  Out(QStringLiteral("Exported the history of \"%1\" (%2 visit%3) to %4.\n")
          .arg(drive->details.name)
          .arg(drive->visits)
          .arg(drive->visits == 1 ? QString() : QStringLiteral("s"))
          .arg(QDir::toNativeSeparators(o.words[0])));
  return 0;
}

int Import(const Options& o) {
  Command c(o);
  // The only verb that opens with create set: importing into a SQLite history that does not exist
  // yet makes it.
  if (!c.Open(true, kExitFailed)) return c.code();
  auto summary = ImportHistoryFile(c.store(), o.words[0], o.as);
  if (!summary.ok()) return Fail(summary.error), kExitFailed;
  Out(summary.value->Text() + QLatin1Char('\n'));
  return 0;
}

}  // namespace

int RunHistoryCommand(const QStringList& args) {
  QString why;
  const auto options = Parse(args, &why);
  if (!options) {
    Fail(why);
    return kExitUsage;
  }
  if (options->help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const QString& v = options->verb;
  if (v == QLatin1String("drives")) return Drives(*options);
  if (v == QLatin1String("visits")) return Visits(*options);
  if (v == QLatin1String("snapshots")) return Snapshots(*options);
  if (v == QLatin1String("diff")) return Diff(*options);
  if (v == QLatin1String("export")) return Export(*options);
  // Parse accepts only the six verbs, so whatever reaches here is import.
  return Import(*options);
}

}  // namespace kelvara

namespace kelvara {

int RunHistoryCommandLine(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Kelvara"));
  // Drops the program path and the "history" word, leaving what RunHistoryCommand expects.
  return RunHistoryCommand(QCoreApplication::arguments().mid(2));
}

}  // namespace kelvara

namespace kelvara {

// Every word, the verb included, is scanned. Words other than the two options keep their order in
// `rest`, and `args` is replaced only on success. For example, [save, f.json, --drive, M1, --port,
// COM3] leaves [save, f.json, --port, COM3] with drive "M1". A failure can still leave `options`
// partly filled.
bool TakeDriveHistoryOptions(QStringList& args, DriveHistoryOptions* options, QString* why) {
  QStringList rest;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    std::optional<QString>* into = a == QLatin1String("--drive")     ? &options->drive
                                   : a == QLatin1String("--history") ? &options->history
                                                                     : nullptr;
    if (!into) {
      rest << a;
      continue;
    }
    // A value that begins with "--" is taken as a forgotten value, so "--drive --port COM3" fails
    // here rather than naming a drive "--port".
    if (i + 1 >= args.size() || args[i + 1].startsWith(QLatin1String("--"))) {
      *why = QStringLiteral("%1 needs a value").arg(a);
      return false;
    }
    if (*into) {
      *why = QStringLiteral("%1 is given twice").arg(a);
      return false;
    }
    *into = args[++i];
  }
  if (options->drive && options->drive->trimmed().isEmpty()) {
    *why = QStringLiteral("--drive needs a name");
    return false;
  }
  // A history URL only matters when a visit is recorded, and a visit is recorded only with
  // --drive.
  if (options->history && !options->drive) {
    *why = QStringLiteral("--history is for recording a visit: give --drive NAME with it");
    return false;
  }
  args = rest;
  return true;
}

}  // namespace kelvara
