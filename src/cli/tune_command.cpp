/*
 * Runs the tuning assistant from the command line for the current or the position loop.
 * RunTuneCommand prints the help or parses the words with Parse, and for the current loop checks
 * the access code before any port is opened; it then starts RunAndExit from the event loop, whose
 * exit code becomes the value exec returns. TuneCurrent and TunePosition each open the link, read
 * the parameters and a baseline of the error history, run one opening measurement and print a
 * proposal. With --yes they hand the session to ApplyAndVerify, which writes, measures and reports
 * cycle by cycle, then leaves the chosen gains. A VisitRecord built from --drive and --history
 * mirrors each stage into the service history.
 */
#include "cli/tune_command.h"

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "cli/command_line_link.h"
#include "cli/history_command.h"
#include "cli/tune_drive.h"
#include "cli/tuning_try_record.h"
#include "history/history_recorder.h"
#include "history/visit_events.h"
#include "drive/registers.h"
#include "params/drive_transfer.h"
#include "tuning/current_session.h"
#include "tuning/position_session.h"
#include "common/access_code.h"
#include "common/access_code_command.h"

namespace kelvara {

namespace {

using namespace tuning;

// Returned for a failed link, write, measurement or access code, and for a run that ends failed.
constexpr int kExitFailed = 1;
// Returned when Parse rejects the words, and when the test move's entries cannot be turned into
// registers.
constexpr int kExitUsage = 2;

// Printed whole on --help or -h; kUsage below is the short form put into parse failures.
const char kHelp[] =
    "Usage: kelvara tune current --port COMn [--baud B] [--amps A] [--overshoot PCT] [--cycles N] [--yes] [--drive NAME] [--history URL]\n"
    "       kelvara tune position --port COMn [--baud B] [--overshoot COUNTS] [--cycles N] [--speed RPM] [--accel R/S/S] [--length COUNTS] [--interval MS] [--trace-time CODE] [--yes] [--drive NAME] [--history URL]\n"
    "\n"
    "The tuning assistant, without a window: it identifies the loop from what the drive\n"
    "returns, proposes gains for the target, and with --yes applies, verifies and keeps or\n"
    "reverts them, cycle by cycle.\n"
    "\n"
    "  current     the current loop, by its step test; asks for the access code first (not\n"
    "              echoed on a terminal; otherwise one line of standard input)\n"
    "  position    the position loop, by the test move and its capture\n"
    "  --port COMn        the port, named as in the port window (COM1 ... COM12)\n"
    "  --baud B           9600, 19200 or 38400 (default)\n"
    "  --amps A           current: the step, 0 < A <= 5 amperes (default 1)\n"
    "  --overshoot PCT    current: the overshoot allowed, % of the step (default 5)\n"
    "  --overshoot COUNTS position: the overshoot allowed past the end of the move (default 5)\n"
    "  --cycles N         at most N cycles of apply and verify, 1 to 20 (default 6)\n"
    "  --speed RPM        position: the test move's top speed (default 1000 r/min)\n"
    "  --accel R/S/S      position: its acceleration (default 100 r/s/s)\n"
    "  --length COUNTS    position: its length (default 40000 counts)\n"
    "  --interval MS      position: its dwell at each end (default 50 ms)\n"
    "  --trace-time CODE  position: the capture's sample period, CODE x 0.5 ms: 1 to 10,\n"
    "                     12, 15, 20, 25 or 30 (default 12: a 1.2 s capture)\n"
    "  --yes              apply the proposals and verify each; without it the gains in the\n"
    "                     drive are left as they are, but the opening step test or test\n"
    "                     move runs all the same: the drive moves\n"
    "  --drive NAME       record the visit in the service history under the drive's name\n"
    "  --history URL      the service history to record it in (with --drive; see\n"
    "                     kelvara history --help)\n"
    "\n"
    "Each cycle writes gains within twice and half of those before (the feed-forward Kaff\n"
    "goes straight to its identified value) and stops at the first sign of trouble: an\n"
    "oscillation, the current held at its limit, the following error near register 18, a\n"
    "new record in the error history, a lost link. Nothing is stored in the drive's\n"
    "non-volatile memory: SaveToDrive does that.\n"
    "\n"
    "Exit status: 0 target met (without --yes: the proposal printed), 3 improved but the\n"
    "target not met, 1 failed (the gains before written back; what the drive holds is\n"
    "said), 2 for a command line that cannot be understood.\n";

const QString kUsage = QStringLiteral(
    "usage: kelvara tune current --port COMn [options] | kelvara tune position --port COMn [options]; "
    "kelvara tune --help lists them");

// Out prints a result line; Fail hands the reason to CommandFail under this command's name, so
// every failure is one line naming the tune command.
void Out(const QString& text) { CommandOut(text); }
void Fail(const QString& reason) { CommandFail(kTuneCommand, reason); }

// Checked before Parse, so a help word anywhere prints the usage even when the other words are
// wrong.
bool AsksForHelp(const QStringList& args) {
  return args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
}

// What Parse fills in; the defaults here are those the help text states.
struct Options {
  QString loop;  // "current" or "position"
  int com = 0;
  int baud = 38400;
  double amps = 1.0;
  // Left unset when --overshoot is absent, so the session target keeps its own default; it is a
  // percentage for the current loop and counts for the position loop.
  std::optional<double> overshoot;
  int cycles = 6;
  // Filled only by the position options; the current loop never reads it.
  TuneMoveEntries move;
  bool yes = false;
  // Whatever --drive and --history gave.
  DriveHistoryOptions history;
};

// Takes the loop word first, then the options in any order; on failure `why` holds the one-line
// reason and nothing is returned.
std::optional<Options> Parse(QStringList args, QString* why) {
  Options o;
  if (args.isEmpty()) {
    *why = QStringLiteral("no loop given; ") + kUsage;
    return std::nullopt;
  }
  // The loop must be the first word: "tune --port COM1 current" fails here as an unknown loop.
  o.loop = args.takeFirst();
  const bool current = o.loop == QLatin1String("current"), position = o.loop == QLatin1String("position");
  if (!current && !position) {
    *why = QStringLiteral("unknown loop \"%1\"; ").arg(o.loop.left(40)) + kUsage;
    return std::nullopt;
  }
  // The history options are handled first; whatever TakeDriveHistoryOptions leaves in args goes
  // through the loop below.
  if (!TakeDriveHistoryOptions(args, &o.history, why)) return std::nullopt;
  bool portGiven = false;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // Moves i onto the value, so the value is never read as an option itself; a name as the last
    // word is an error.
    auto value = [&](const char* name) -> std::optional<QString> {
      if (i + 1 >= args.size()) {
        *why = QStringLiteral("%1 needs a value").arg(QLatin1String(name));
        return std::nullopt;
      }
      return args[++i];
    };
    // A number within (low, high]; the reason names the option.
    auto number = [&](const char* name, double low, double high, double* into) -> bool {
      const auto v = value(name);
      if (!v) return false;
      bool ok = false;
      const double d = v->toDouble(&ok);
      // Written as !(d > low) so that a NaN, which fails every comparison, is rejected too; for
      // --amps, 0 fails, 5 passes and 5.01 fails.
      if (!ok || !(d > low) || d > high) {
        *why = QStringLiteral("%1: \"%2\" is not a number above %3 and at most %4")
                   .arg(QLatin1String(name), v->left(40))
                   .arg(low)
                   .arg(high);
        return false;
      }
      *into = d;
      return true;
    };
    double d = 0;
    if (a == QLatin1String("--port")) {
      const auto v = value("--port");
      if (!v) return std::nullopt;
      const auto com = ComPortNumber(*v);
      if (!com) {
        *why = QStringLiteral("--port: \"%1\" is not a port name like COM1").arg(v->left(40));
        return std::nullopt;
      }
      o.com = *com;
      portGiven = true;
    } else if (a == QLatin1String("--baud")) {
      const auto v = value("--baud");
      if (!v) return std::nullopt;
      o.baud = v->toInt();
      if (!SupportedBaud(o.baud)) {
        *why = QStringLiteral("--baud: %1 is not one of 9600, 19200, 38400").arg(v->left(40));
        return std::nullopt;
      }
    } else if (a == QLatin1String("--amps") && current) {
      if (!number("--amps", 0, 5, &o.amps)) return std::nullopt;
    } else if (a == QLatin1String("--overshoot")) {
      // The same option, two scales: at most 100 (%) for the current loop, at most 100000 counts
      // for the position loop.
      if (!number("--overshoot", 0, current ? 100 : 100000, &d)) return std::nullopt;
      o.overshoot = d;
    } else if (a == QLatin1String("--cycles")) {
      const auto v = value("--cycles");
      if (!v) return std::nullopt;
      bool ok = false;
      o.cycles = v->toInt(&ok);
      if (!ok || o.cycles < 1 || o.cycles > 20) {
        *why = QStringLiteral("--cycles: \"%1\" is not a whole number from 1 to 20").arg(v->left(40));
        return std::nullopt;
      }
    } else if (a == QLatin1String("--speed") && position) {
      if (!number("--speed", 0, 1e6, &o.move.rpm)) return std::nullopt;
    } else if (a == QLatin1String("--accel") && position) {
      if (!number("--accel", 0, 1e7, &o.move.accel)) return std::nullopt;
    } else if (a == QLatin1String("--length") && position) {
      if (!number("--length", 0, 2147483646, &o.move.length)) return std::nullopt;
    } else if (a == QLatin1String("--interval") && position) {
      if (!number("--interval", 0, 16383.5, &o.move.intervalMs)) return std::nullopt;
    } else if (a == QLatin1String("--trace-time") && position) {
      const auto v = value("--trace-time");
      if (!v) return std::nullopt;
      bool ok = false;
      o.move.traceTime = v->toInt(&ok);
      if (!ok || !IsTraceTimeCode(o.move.traceTime)) {
        *why = QStringLiteral("--trace-time: \"%1\" is not one of 1 to 10, 12, 15, 20, 25, 30").arg(v->left(40));
        return std::nullopt;
      }
    } else if (a == QLatin1String("--yes")) {
      o.yes = true;
    } else {
      *why = QStringLiteral("unknown option \"%1\" for tune %2").arg(a.left(40), o.loop);
      return std::nullopt;
    }
  }
  // Only --port is required; every other option has its default.
  if (!portGiven) {
    *why = QStringLiteral("tune %1 needs --port COMn").arg(o.loop);
    return std::nullopt;
  }
  return o;
}

// The access code, as the gate checks it: the settings' digest, or the factory one.
bool AccessCodeAccepted(QString code, QString* why) {
  // The code is taken by value, so the copy moved in from the caller can be wiped here along with
  // its UTF-8 bytes.
  QByteArray bytes = code.toUtf8();
  code.fill(QLatin1Char('\0'));
  const AccessCodeSetting setting = ReadAccessCodeFile(ToolSettingsPath());
  // Without a readable record no code at all is accepted; the problem from the settings file goes
  // into the reason.
  if (!setting.record) {
    bytes.fill('\0');
    *why = QStringLiteral("the access code settings are incomplete or damaged (%1): no code is accepted until "
                          "one is set with kelvara --set-access-code")
               .arg(setting.problem);
    return false;
  }
  // The entered bytes are stretched with the record's salt and iteration count and the result
  // compared with the stored hash; every buffer is zero-filled as soon as it has served.
  QByteArray key = Pbkdf2Sha256::Derive(bytes, setting.record->salt, setting.record->iterations);
  bytes.fill('\0');
  const bool match = ConstantTimeEqual(key, setting.record->hash);
  key.fill('\0');
  if (!match) *why = QStringLiteral("wrong access code; nothing was done");
  return match;
}

// "rise 0.21 ms (predicted 0.20 ms), overshoot 0.2 % (predicted 0.1 %)".
QString FiguresText(const TryRow& row) {
  QStringList parts;
  for (const TryFigure& f : row.figures) {
    // Two decimals for ms, one for %, none for other units such as counts or mA.
    const int decimals = f.unit == QLatin1String("ms") ? 2 : f.unit == QLatin1String("%") ? 1 : 0;
    QString text = f.name + QLatin1Char(' ') + FigureText(f.measured, decimals, qPrintable(f.unit));
    // The prediction is added only when the row carries one.
    if (f.predicted) text += QStringLiteral(" (predicted %1)").arg(FigureText(f.predicted, decimals, qPrintable(f.unit)));
    parts << text;
  }
  return parts.join(QStringLiteral(", "));
}

QString GainsOf(const TryRow& row) {
  QStringList parts;
  // One "name value" pair per gain, in the row's order, for example "Kp 120, Ki 30".
  for (const auto& [name, value] : row.gains) parts << QStringLiteral("%1 %2").arg(name).arg(value);
  return parts.join(QStringLiteral(", "));
}

// The history's record of a try.
QString OutcomeText(Outcome o) {
  switch (o) {
    case Outcome::kTargetMet: return QStringLiteral("target met");
    case Outcome::kImproved: return QStringLiteral("improved, target not met");
    // Every other outcome, kFailed included, reads as failed.
    default: return QStringLiteral("failed, the gains before written back");
  }
}

// The last line: the gains before and after, the figures of the gains left, the outcome and
// why the run ended.
QString ClosingLine(const QString& before, const QString& after, const TryRow* row, Outcome outcome,
                    const QString& reason) {
  QString text = QStringLiteral("%1 → %2").arg(before, after);
  if (row) text += QStringLiteral(": ") + FiguresText(*row);
  text += QStringLiteral("; ") + OutcomeText(outcome);
  // The reason is added only when it says more than the outcome text, so "target met" is never
  // printed twice.
  if (reason != OutcomeText(outcome)) text += QStringLiteral(" (%1)").arg(reason);
  return text + QLatin1Char('\n');
}

// The visit in the service history, when --drive names the drive: as found, each try, after
// tune, as left. The history never holds the command up, and a history that cannot be used is
// said once and does not fail the command.
class VisitRecord {
 public:
  // Without --drive nothing is set up and each method below does nothing; a history that cannot be
  // chosen is reported once and tuning goes on unrecorded.
  VisitRecord(const DriveHistoryOptions& options, const QString& port) {
    if (!options.drive) return;
    const HistoryUrlResult url = ChooseHistoryUrl(options.history);
    if (!url.url) {
      Fail(QStringLiteral("the service history cannot be used (%1); tuning without recording the visit").arg(url.error));
      return;
    }
    recorder_ = std::make_unique<HistoryRecorder>(*url.url);
    // Later problems of the recorder are reported through Fail too, and do not end the command.
    recorder_->SetProblemHandler([](const QString& text) { Fail(text); });
    DriveDetails drive;
    drive.name = *options.drive;
    // The visit's key, kept in visit_, is passed to every later record.
    visit_ = recorder_->BeginVisit(drive, DefaultEngineerName(), QStringLiteral("kelvara tune on %1").arg(port),
                                   QStringLiteral("command line"));
  }
  // Flushes what the recorder holds when the tuning function returns, on every path, the early
  // failures included.
  ~VisitRecord() {
    if (recorder_) recorder_->Flush();
  }
  void Read(const ParameterSet& set) {
    if (recorder_) recorder_->ParametersRead(visit_, set);
  }
  void Tried(const TuningTry& t) {
    if (recorder_) recorder_->TuningTried(visit_, t);
  }
  void Tuned(const ParameterSet& set) {
    if (recorder_) recorder_->ParametersTuned(visit_, set);
  }
  void End(const QString& note, const std::optional<ParameterSet>& asLeft) {
    if (recorder_) recorder_->EndVisit(visit_, note, asLeft);
  }

 private:
  // Null when no visit is being recorded.
  std::unique_ptr<HistoryRecorder> recorder_;
  // Filled by BeginVisit.
  QString visit_;
};

// A cycle's line for the engineer (its gains, figures, prediction error and verdict), and its
// try in the service history.
void ReportCycle(int cycle, const TriesTable& tries, const std::vector<std::pair<QString, ParameterId>>& keys,
                 VisitRecord& visit) {
  // Reports the row the session has just added, so it must be called after each Measured.
  const TryRow& r = tries.rows().back();
  QString text = QStringLiteral("Cycle %1: %2: %3").arg(cycle).arg(GainsOf(r), FiguresText(r));
  if (r.predictionErrorPct) text += QStringLiteral(", prediction error %1 %").arg(*r.predictionErrorPct, 0, 'f', 1);
  Out(text + QStringLiteral("; %1\n").arg(r.verdict));
  // The index of that same last row is passed to TryRecord for the history.
  visit.Tried(TryRecord(tries, static_cast<int>(tries.rows().size()) - 1, keys));
}

// What the drive's error history holds, to tell a new record from the old ones.
QCoro::Task<std::optional<std::vector<std::uint16_t>>> ErrorRecords(DriveLink& link) {
  // The whole error history, read again after each step or move; a change against the previous
  // read marks a new record.
  co_return co_await ReadErrorHistoryRegisters(link);
}

// The registers of a set, as it was read.
int Raw(const ParameterSet& set, ParameterId id) {
  const ParameterEntry* e = set.Find(id);
  // A parameter missing from the set reads as 0; only its first raw register is used.
  return e ? e->raw[0] : 0;
}

// The gains written and read back; on a failure, what the drive holds is printed as a load
// prints it.
QCoro::Task<bool> WriteGains(CommandLineLink& line, const std::vector<RegisterWrite>& writes) {
  // Returns true when every register was written and read back; otherwise the per-register lines
  // are printed, the summary goes to Fail and false is returned.
  const WriteOutcome outcome = co_await WriteDriveRegisters(line.link(), writes);
  if (outcome.ok()) co_return true;
  Out(WriteOutcomeLines(outcome).join(QLatin1Char('\n')) + QLatin1Char('\n'));
  Fail(WriteOutcomeSummary(outcome));
  co_return false;
}

// The register writes for a set of current gains, in the order Kp, Ki.
std::vector<RegisterWrite> CurrentWrites(const CurrentGains& g) {
  return {{ParameterId::kCurrentKp, reg::kCurrentKp, g.kp}, {ParameterId::kCurrentKi, reg::kCurrentKi, g.ki}};
}

// Four writes in the order Kp, Ki, Kd, Kaff, matching the keys TunePosition builds.
std::vector<RegisterWrite> PositionWrites(const PositionGains& g) {
  return {{ParameterId::kPositionKp, reg::kPositionKp, g.kp},
          {ParameterId::kPositionKi, reg::kPositionKi, g.ki},
          {ParameterId::kPositionKd, reg::kPositionKd, g.kd},
          {ParameterId::kKaff, reg::kKaff, g.kaff}};
}

// The row of the table that brought `gains` last, for the closing line.
template <class Gains>
const TryRow* LastRowWith(const TriesTable& tries, const Gains& gains, Gains (*of)(const TryRow&)) {
  const TryRow* found = nullptr;
  // Keeps the last match, not the first; nullptr when no row holds those gains, and the closing
  // line then has no figures.
  for (const TryRow& row : tries.rows())
    if (of(row) == gains) found = &row;
  return found;
}

// Reads the gains by position: index 0 as Kp, 1 as Ki, as in the keys order.
CurrentGains CurrentGainsOf(const TryRow& row) { return {row.gains[0].second, row.gains[1].second}; }
PositionGains PositionGainsOf(const TryRow& row) {
  return {row.gains[0].second, row.gains[1].second, row.gains[2].second, row.gains[3].second};
}

// What --yes does for either loop after the opening measurement: each proposal written (and
// read back) and measured, one line per cycle; then the gains to leave written wherever the
// drive is, the closing line, the visit's record and the exit code.
struct CycleRun {
  // Also "position"; used in the visit's closing note.
  QString loop;  // "current"
  std::vector<std::pair<QString, ParameterId>> keys;
  ParameterSet found;                     // as the drive was read
  // Awaited after the final write, whether that write succeeded or not; empty for the position
  // loop.
  std::function<QCoro::Task<bool>()> leave;  // after the last write (may be empty)
};

template <class Session, class Action, class Gains, class Measure>
QCoro::Task<int> ApplyAndVerify(CommandLineLink& line, Session& session, Action opened,
                                std::vector<RegisterWrite> (*writes)(const Gains&), Gains (*gainsOf)(const TryRow&),
                                const Measure& measure, const CycleRun& run,
                                VisitRecord& visit) {
  // (A coroutine here never assigns to a parameter: GCC 12 resumes such a frame wrongly.)
  Action a = opened;
  // The gains the session began from, used for the closing line and to decide whether the visit
  // records tuned parameters.
  const Gains opening = session.opening();
  // Tracks what was last written, so that a final write is skipped when the drive already holds
  // the gains to leave.
  Gains inDrive = opening;
  bool linkLost = false;
  // Runs while the session asks for another measurement; if the opening action is already final,
  // the loop is skipped and only the final write below can happen.
  while (a.step == NextStep::kMeasure) {
    Out(a.announce + QLatin1Char('\n'));
    // A failed write stops the session with that reason; linkLost makes the exit code 1 whatever
    // outcome the session gives.
    if (!co_await WriteGains(line, writes(a.gains))) {
      linkLost = true;
      a = session.Stop(QStringLiteral("the gains could not be written"));
      break;
    }
    // Set only after the write succeeded, so inDrive never names gains the drive did not accept.
    inDrive = a.gains;
    auto measured = co_await measure(a.gains);
    if (!measured.value) {
      Fail(measured.failed);
      linkLost = true;
      a = session.Stop(QStringLiteral("the link was lost"));
      break;
    }
    // The session judges the measurement and returns the next action: another proposal to measure,
    // or a final one with its outcome.
    a = session.Measured(*measured.value);
    ReportCycle(session.cycles(), session.tries(), run.keys, visit);
  }
  // The gains to leave: the last good ones, wherever the drive is now.
  bool written = true;
  // For example, cycle 3 wrote Kp 150, Ki 25 and the session decided to keep cycle 2's Kp 120, Ki
  // 30: these differ from inDrive and are written again.
  if (!(inDrive == a.gains)) written = co_await WriteGains(line, writes(a.gains));
  // For the current loop this leaves the step test after the last write.
  if (run.leave) co_await run.leave();
  const TryRow* last = LastRowWith(session.tries(), a.gains, gainsOf);
  Out(ClosingLine(GainsText(opening), GainsText(a.gains), last, a.outcome, a.reason));
  ParameterSet after = run.found;
  // The parameters as left: the set read at the start with the written gains laid over it.
  for (const RegisterWrite& w : writes(a.gains)) after.SetRaw(w.id, w.value);
  // Parameters tuned are recorded only when gains other than the opening ones were actually
  // written.
  if (written && !(a.gains == opening)) visit.Tuned(after);
  // With a failed final write the visit ends with no as-left set, since what the drive holds is
  // unsure.
  visit.End(QStringLiteral("tune %1: %2").arg(run.loop, OutcomeText(a.outcome)),
            written ? std::optional(after) : std::nullopt);
  // When the final write failed, WriteGains has already printed the failure, so only a
  // written-but-lost run adds a line naming the gains left.
  if (!written || linkLost) {
    if (written) Fail(QStringLiteral("%1; the drive holds %2").arg(a.reason, GainsText(a.gains)));
    co_return kExitFailed;
  }
  // Otherwise the session's outcome decides; ExitCodeOf maps it to the exit status.
  if (a.outcome == Outcome::kFailed) Fail(QStringLiteral("%1; the drive holds %2").arg(a.reason, GainsText(a.gains)));
  co_return ExitCodeOf(a.outcome);
}

// ---- The current loop --------------------------------------------------------------------

// One step at the gains the drive holds, with the error history before and after it.
QCoro::Task<Recorded<CurrentMeasurement>> Step(CommandLineLink& line, double amps, std::vector<std::uint16_t>& errors) {
  // On a failed step the reason is passed through line.Lost before it is returned.
  Recorded<CurrentMeasurement> r = co_await RecordCurrentStep(line.link(), amps);
  if (!r.value) {
    r.failed = line.Lost(r.failed);
    co_return r;
  }
  // The error history is read again after every step; a failed read empties the result so the
  // caller treats it as a lost link.
  const auto after = co_await ErrorRecords(line.link());
  if (!after) {
    r.value.reset();
    r.failed = line.Lost(QStringLiteral("reading the error history (register 16)"));
    co_return r;
  }
  // For example, a history of [3, 7] before and [9, 3, 7] after marks the step as a fault; the
  // baseline then moves on so the next step compares with [9, 3, 7].
  r.value->fault = *after != errors;
  errors = *after;
  co_return r;
}

// The order matters: parameters, then the error baseline, then the opening step, so that the first
// fault check has something to compare with.
QCoro::Task<int> TuneCurrent(Options o) {
  CommandLineLink line;
  // The comma operator runs Fail and then returns kExitFailed; a non-empty result from Open is the
  // reason it failed.
  if (const auto why = line.Open(o.com, o.baud)) co_return Fail(*why), kExitFailed;
  DriveLink& link = line.link();
  VisitRecord visit(o.history, line.name());
  const DriveRead found = co_await ReadDriveParameters(link, CurrentLoopParameters(), MoveGlobals{});
  if (!found.set) co_return Fail(line.Lost(QStringLiteral("reading register %1").arg(found.failedRegister))), kExitFailed;
  visit.Read(*found.set);
  // The opening gains are the raw registers as read, not values from the options.
  const CurrentGains opening{Raw(*found.set, ParameterId::kCurrentKp), Raw(*found.set, ParameterId::kCurrentKi)};
  auto errors = co_await ErrorRecords(link);
  if (!errors) co_return Fail(line.Lost(QStringLiteral("reading the error history (register 16)"))), kExitFailed;

  CurrentTarget target;
  if (o.overshoot) target.overshootPct = *o.overshoot;
  CurrentTuningSession session(opening, target, o.cycles);
  const std::vector<std::pair<QString, ParameterId>> keys = {{QStringLiteral("Kp"), ParameterId::kCurrentKp},
                                                             {QStringLiteral("Ki"), ParameterId::kCurrentKi}};
  Out(QStringLiteral("Opening step of %1 A with %2 on %3.\n").arg(o.amps).arg(GainsText(opening), line.name()));
  // Updates *errors in place, as every later step does through the lambda below.
  Recorded<CurrentMeasurement> first = co_await Step(line, o.amps, *errors);
  if (!first.value) {
    // The step test is left before returning, even on failure.
    co_await LeaveStepTest(link);
    co_return Fail(first.failed), kExitFailed;
  }
  CurrentAction a = session.Begin(*first.value);
  Out(QStringLiteral("Opening: %1: %2\n").arg(GainsText(opening), FiguresText(session.tries().rows().front())));
  visit.Tried(TryRecord(session.tries(), 0, keys));
  if (session.model()) Out(QStringLiteral("Model: %1\n").arg(session.model()->Describe()));

  // Without --yes the step test is left and the visit closed with the set as read; exit 0 when a
  // proposal exists, 1 when the session has none.
  if (!o.yes) {
    co_await LeaveStepTest(link);
    visit.End(QStringLiteral("tune current: proposal only, nothing written"), found.set);
    if (!session.proposal()) co_return Fail(QStringLiteral("no proposal: %1").arg(a.reason)), kExitFailed;
    const CurrentProposal& p = *session.proposal();
    Out(QStringLiteral("Proposal: %1 (%2): predicted rise %3, overshoot %4, settling %5; phase margin %6°, gain "
                       "margin %7 dB.\n")
            .arg(GainsText(p.proposed.gains), p.why, FigureText(p.proposed.figures.riseMs, 2, "ms"),
                 FigureText(p.proposed.figures.overshootPct, 1, "%"), FigureText(p.proposed.figures.settlingMs, 2, "ms"))
            .arg(p.proposed.margins.phaseDeg, 0, 'f', 0)
            .arg(p.proposed.margins.gainDb, 0, 'f', 1));
    Out(QStringLiteral("Nothing written: give --yes to apply and verify the proposals (at most %1 cycles).\n").arg(o.cycles));
    co_return 0;
  }

  // Named, not temporaries in the co_await: GCC 12 destroys such temporaries twice.
  const auto step = [&](const CurrentGains&) { return Step(line, o.amps, *errors); };
  // leave captures link by reference; it stays valid because TuneCurrent awaits ApplyAndVerify
  // before returning.
  const CycleRun run{.loop = QStringLiteral("current"),
                     .keys = keys,
                     .found = *found.set,
                     .leave = [&] { return LeaveStepTest(link); }};
  const int code = co_await ApplyAndVerify(line, session, a, CurrentWrites, CurrentGainsOf, step, run, visit);
  co_return code;
}

// ---- The position loop -------------------------------------------------------------------

QCoro::Task<Recorded<MoveCapture>> Move(CommandLineLink& line, const MoveRegisters& move, double length,
                                        const PositionGains& gains, double followingErrorLimit,
                                        std::vector<std::uint16_t>& errors) {
  // The move is run with the drive's own gains; the measured gains and limit are added below,
  // since the capture does not carry them.
  Recorded<MoveCapture> r = co_await RecordTestMove(line.link(), move, length);
  if (!r.value) {
    // A failed capture is followed by a stop of the test move before the reason is returned.
    co_await StopTestMove(line.link());
    r.failed = line.Lost(r.failed);
    co_return r;
  }
  const auto after = co_await ErrorRecords(line.link());
  if (!after) {
    r.value.reset();
    r.failed = line.Lost(QStringLiteral("reading the error history (register 16)"));
    co_return r;
  }
  // The gains and the following error limit are stored with each capture so the session can judge
  // it.
  r.value->gains = gains;
  r.value->followingErrorLimit = followingErrorLimit;
  r.value->fault = *after != errors;
  errors = *after;
  co_return r;
}

// Same order as TuneCurrent, with two checks before anything moves: the gear ratio and the move's
// registers.
QCoro::Task<int> TunePosition(Options o) {
  CommandLineLink line;
  if (const auto why = line.Open(o.com, o.baud)) co_return Fail(*why), kExitFailed;
  DriveLink& link = line.link();
  VisitRecord visit(o.history, line.name());
  const DriveRead found = co_await ReadDriveParameters(link, PositionParameters(), MoveGlobals{});
  if (!found.set) co_return Fail(line.Lost(QStringLiteral("reading register %1").arg(found.failedRegister))), kExitFailed;
  visit.Read(*found.set);
  const ParameterSet& set = *found.set;
  // Numerator and denominator must be equal, so 1000/1000 passes as 1/1; any other ratio ends the
  // command before the drive moves.
  if (Raw(set, ParameterId::kGearNumerator) != Raw(set, ParameterId::kGearDenominator)) {
    co_return Fail(QStringLiteral("the electronic gear is %1/%2 (registers 14, 15): the assistant follows the test "
                                  "move's reference only at 1/1; nothing was written")
                       .arg(Raw(set, ParameterId::kGearNumerator))
                       .arg(Raw(set, ParameterId::kGearDenominator))),
        kExitFailed;
  }
  // The encoder lines are what MoveRegistersFor uses to turn the move's entries into registers.
  const double lines = Raw(set, ParameterId::kEncoderLines);
  QString why;
  const auto move = MoveRegistersFor(o.move, lines, &why);
  // Entries that cannot become registers count as a bad command line: exit 2.
  if (!move) co_return Fail(why + QStringLiteral("; nothing was written")), kExitUsage;
  // The following error limit as read, passed with each capture.
  const double limit = Raw(set, ParameterId::kFollowErrLimit);
  const PositionGains opening{Raw(set, ParameterId::kPositionKp), Raw(set, ParameterId::kPositionKi),
                              Raw(set, ParameterId::kPositionKd), Raw(set, ParameterId::kKaff)};
  auto errors = co_await ErrorRecords(link);
  if (!errors) co_return Fail(line.Lost(QStringLiteral("reading the error history (register 16)"))), kExitFailed;

  PositionTarget target;
  if (o.overshoot) target.overshootCounts = *o.overshoot;
  PositionTuningSession session(opening, target, o.cycles);
  const std::vector<std::pair<QString, ParameterId>> keys = {{QStringLiteral("Kp"), ParameterId::kPositionKp},
                                                             {QStringLiteral("Ki"), ParameterId::kPositionKi},
                                                             {QStringLiteral("Kd"), ParameterId::kPositionKd},
                                                             {QStringLiteral("Kaff"), ParameterId::kKaff}};
  Out(QStringLiteral("Opening test move (%1 r/min, %2 r/s/s, %3 counts, %4 ms) with %5 on %6.\n")
          .arg(o.move.rpm)
          .arg(o.move.accel)
          .arg(o.move.length)
          .arg(o.move.intervalMs)
          .arg(GainsText(opening), line.name()));
  Recorded<MoveCapture> first = co_await Move(line, *move, o.move.length, opening, limit, *errors);
  // No stop is needed here: Move has already stopped the test move on failure.
  if (!first.value) co_return Fail(first.failed), kExitFailed;
  PositionAction a = session.Begin(*first.value);
  Out(QStringLiteral("Opening: %1: %2\n").arg(GainsText(opening), FiguresText(session.tries().rows().front())));
  visit.Tried(TryRecord(session.tries(), 0, keys));
  if (session.model()) Out(QStringLiteral("Model: %1\n").arg(session.model()->Describe()));

  // Unlike the current loop there is no test to leave; the visit is closed with the set as read
  // and the proposal printed.
  if (!o.yes) {
    visit.End(QStringLiteral("tune position: proposal only, nothing written"), found.set);
    if (!session.proposal()) co_return Fail(QStringLiteral("no proposal: %1").arg(a.reason)), kExitFailed;
    const PositionProposal& p = *session.proposal();
    Out(QStringLiteral("Proposal: %1 (%2): predicted peak following error %3, overshoot at the end %4, settling %5, "
                       "peak current %6; phase margin %7°, gain margin %8 dB.\n")
            .arg(GainsText(p.proposed.gains), p.why, FigureText(p.proposed.figures.peakErrorMoving, 0, "counts"),
                 FigureText(p.proposed.figures.endOvershoot, 0, "counts"), FigureText(p.proposed.figures.settlingMs, 1, "ms"),
                 FigureText(p.proposed.figures.peakCurrent, 0, "mA"))
            .arg(p.proposed.margins.phaseDeg, 0, 'f', 0)
            .arg(p.proposed.margins.gainDb, 0, 'f', 1));
    Out(QStringLiteral("Nothing written: give --yes to apply and verify the proposals (at most %1 cycles).\n").arg(o.cycles));
    co_return 0;
  }

  // Named, not temporaries in the co_await: GCC 12 destroys such temporaries twice.
  const auto testMove = [&](const PositionGains& g) { return Move(line, *move, o.move.length, g, limit, *errors); };
  // No leave step: each Move ends its own motion.
  const CycleRun run{.loop = QStringLiteral("position"), .keys = keys, .found = set, .leave = {}};
  const int code = co_await ApplyAndVerify(line, session, a, PositionWrites, PositionGainsOf, testMove, run, visit);
  co_return code;
}

QCoro::Task<> RunAndExit(Options o) {
  // Only "current" and "position" reach here, since Parse rejects every other loop word.
  const int code = o.loop == QLatin1String("current") ? co_await TuneCurrent(o) : co_await TunePosition(o);
  // Ends the event loop; the code becomes the value QCoreApplication::exec returns in
  // RunTuneCommand.
  QCoreApplication::exit(code);
}

}  // namespace

// Returns 0 for help, 2 when the words cannot be parsed, 1 for a missing or wrong access code,
// otherwise the code the tuning run ends with.
int RunTuneCommand(const QStringList& args) {
  if (AsksForHelp(args)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  QString why;
  const auto options = Parse(args, &why);
  if (!options) {
    Fail(why);
    return kExitUsage;
  }
  if (options->loop == QLatin1String("current")) {
    // The current loop is behind the access code, as its window is; asked before the port
    // is opened, so that a wrong code leaves the drive untouched.
    // A script gives it as a line of standard input: no prompt then, so that standard error
    // holds only the one line of a failure.
    std::optional<QString> code = ReadHiddenLine(isatty(STDIN_FILENO) ? QStringLiteral("Access code: ") : QString());
    // An empty input, with no line at all, fails here before the port is touched.
    if (!code) {
      Fail(QStringLiteral("no access code given; nothing was done"));
      return kExitFailed;
    }
    // The code is moved in so that AccessCodeAccepted can wipe it.
    if (!AccessCodeAccepted(std::move(*code), &why)) {
      Fail(why);
      return kExitFailed;
    }
  }
  // The drive's waits need the event loop; the command starts once it runs.
  QTimer::singleShot(0, [o = *options] { RunAndExit(o); });
  return QCoreApplication::exec();
}

}  // namespace kelvara
