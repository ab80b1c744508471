// "kelvara history ..." as a script runs it: the program itself, its output and exit status.
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "history/history_adapters.h"
#include "history/history_store.h"
#include "history/visit_events.h"
#include "history_samples.h"
#include "params/factory_set.h"

namespace kelvara {
namespace {

struct Outcome {
  int code;
  QString out, err;
};

class HistoryCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store file sits inside the temporary directory, so it is removed with dir_ when the test
    // ends. url_ is the same file in the "sqlite:" form that the command line takes.
    path_ = dir_.filePath(QStringLiteral("history.sqlite"));
    url_ = QStringLiteral("sqlite:") + path_;
    HistoryUrl u;
    u.path = path_;
    // SetUp opens the store in this process only to seed it. Each child process later opens the
    // same file through url_.
    auto opened = HistoryStore::Open(u);
    ASSERT_TRUE(opened.store) << opened.error.toStdString();
    HistoryStore& s = *opened.store;
    DriveDetails d;
    d.name = QStringLiteral("Press 3");
    d.site = QStringLiteral("Plant 2");
    // Dereferencing value assumes AddDrive succeeded. The second drive reuses d, so it keeps the
    // site and adds notes; the --search check later matches those notes with a partial word.
    const HistoryId press = *s.AddDrive(d).value;
    d.name = QStringLiteral("Lathe 7");
    d.notes = QStringLiteral("spindle");
    s.AddDrive(d);
    // The timestamp is fixed and carries a one-hour offset, so listed times are predictable. Each
    // later event is placed a set number of seconds after it.
    const QDateTime day(QDate(2026, 3, 2), QTime(10, 0), QTimeZone(3600));
    const HistoryId v = *s.BeginVisit(press, QStringLiteral("li.wei"), QStringLiteral("annual check"),
                                      QStringLiteral("command line"), day).value;
    ParameterSet set = test::FactoryPositionSet();
    // The visit gets three snapshots. moveOnly_ differs from asFound_ only in top speed, and
    // asLeft_ also has a raised position Kp; the diff cases depend on exactly these differences.
    asFound_ = *visit_events::ParametersRead(s, v, set, day.addSecs(60)).value;
    set.SetRaw(ParameterId::kTopSpeed, 100);
    moveOnly_ = *visit_events::ParametersTuned(s, v, set, day.addSecs(120)).value;
    set.SetRaw(ParameterId::kPositionKp, 900);
    asLeft_ = *visit_events::ParametersSaved(s, v, set, day.addSecs(180)).value;
    // The capture is stamped at 150 s, which falls between the tuned snapshot and the saved one.
    ASSERT_TRUE(s.RecordCapture(v, test::SampleCapture(day.addSecs(150)), test::SampleFigures(5, 100)).ok());
    // Ending the visit adds a closing note. The visits listing joins it to the opening note with "
    // / ".
    ASSERT_TRUE(s.EndVisit(v, QStringLiteral("Kp raised"), std::nullopt, day.addSecs(240)).ok());
  }

  // Runs the built binary as "kelvara history" followed by args. It appends --history url_ unless
  // the caller passes false because it names its own store.
  Outcome Kelvara(QStringList args, bool withHistory = true) {
    if (withHistory) args << QStringLiteral("--history") << url_;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // KELVARA_HISTORY is removed so that only --history chooses the store, and DISPLAY is removed
    // to run as on a bare console. Both XDG directories point into the temporary directory, so the
    // user's own settings and default history are never read or written.
    env.remove(QStringLiteral("KELVARA_HISTORY"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KELVARA_PATH), QStringList{QStringLiteral("history")} + args);
    // On a timeout the expectation fails, but the outcome is still returned with whatever output
    // was read.
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  }

  QTemporaryDir dir_;
  QString path_, url_;
  HistoryId asFound_ = 0, moveOnly_ = 0, asLeft_ = 0;
};

TEST_F(HistoryCommandTest, ListsDrivesVisitsAndSnapshotsOneALine) {
  Outcome r = Kelvara({QStringLiteral("drives")});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // Each drive is one tab-separated line. Lathe 7 is expected before Press 3, and the Press 3 line
  // carries its site, model, visit count and the start of an ISO time.
  const QStringList drives = r.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(drives.size(), 2);
  EXPECT_TRUE(drives[0].startsWith(QStringLiteral("Lathe 7\t"))) << drives[0].toStdString();
  EXPECT_TRUE(drives[1].startsWith(QStringLiteral("Press 3\tPlant 2\tKTR425\t1 visit\t2026-03-02T"))) << drives[1].toStdString();

  r = Kelvara({QStringLiteral("drives"), QStringLiteral("--search"), QStringLiteral("spind")});
  EXPECT_EQ(r.out.split(u'\n', Qt::SkipEmptyParts).size(), 1);
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("Lathe 7")));

  r = Kelvara({QStringLiteral("visits"), QStringLiteral("--drive"), QStringLiteral("Press 3")});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("\tli.wei\tcommand line\tannual check / Kp raised\n"))) << r.out.toStdString();

  r = Kelvara({QStringLiteral("snapshots"), QStringLiteral("--drive"), QStringLiteral("Press 3")});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
  // The three snapshots of the one visit come oldest first. Each line has four tab-separated
  // fields: id, ISO time, kind, and one more.
  ASSERT_EQ(lines.size(), 3);
  const QStringList first = lines[0].split(u'\t');
  ASSERT_EQ(first.size(), 4);
  EXPECT_EQ(first[0], QString::number(asFound_));
  EXPECT_TRUE(QDateTime::fromString(first[1], Qt::ISODate).isValid());
  EXPECT_EQ(first[2], QStringLiteral("as found"));
  EXPECT_TRUE(lines[2].contains(QStringLiteral("\tas left\t")));
}

// The exit status follows diff: 0 when nothing compared differs, 1 when something does, 2 when a
// snapshot id is unknown. A top-speed change alone counts only with --all, where it is shown as
// volatile.
TEST_F(HistoryCommandTest, DiffExitsLikeDiff) {
  const struct {
    HistoryId a, b;
    QStringList extra;
    int code;
    const char* shows;
  } cases[] = {
      {asFound_, asFound_, {}, 0, "0 of 8 parameters differ"},
      {asFound_, moveOnly_, {}, 0, "not compared"},        // only the test move changed
      {asFound_, moveOnly_, {QStringLiteral("--all")}, 1, "volatile"},
      {asFound_, asLeft_, {}, 1, "changed"},
      {asFound_, 9999, {}, 2, ""},
  };
  // Each case runs one child process and checks its exit status and a word expected in standard
  // output; the empty word of the unknown-id case matches any output.
  for (const auto& c : cases) {
    const Outcome r = Kelvara(QStringList{QStringLiteral("diff"), QString::number(c.a), QString::number(c.b)} + c.extra);
    EXPECT_EQ(r.code, c.code) << c.a << " " << c.b << ": " << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String(c.shows))) << r.out.toStdString();
  }
  const Outcome r = Kelvara({QStringLiteral("diff"), QString::number(asFound_), QString::number(asLeft_)});
  // A changed row shows the parameter name, its old and new raw values, and the word "changed",
  // separated by whitespace.
  EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("PositionKp\\s+600\\s+900\\s+changed")))) << r.out.toStdString();
}

TEST_F(HistoryCommandTest, ExportAndImportCarryADriveToAnotherStore) {
  const QString file = dir_.filePath(QStringLiteral("press3.json"));
  Outcome r = Kelvara({QStringLiteral("export"), QStringLiteral("--drive"), QStringLiteral("Press 3"), file});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  QFile exported(file);
  ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QJsonDocument::fromJson(exported.readAll()).isObject());

  const QString other = QStringLiteral("sqlite:") + dir_.filePath(QStringLiteral("other.sqlite"));
  // The import names its target store itself, so withHistory is false and url_ is not appended as
  // a second --history.
  r = Kelvara({QStringLiteral("import"), file, QStringLiteral("--history"), other}, false);
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("1 visit added"))) << r.out.toStdString();
  // Importing the same file again adds no visits and no records. This shows that rows already
  // present are recognised and skipped.
  r = Kelvara({QStringLiteral("import"), file, QStringLiteral("--history"), other}, false);
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.contains(QStringLiteral("0 visits added, 0 records added"))) << r.out.toStdString();
  r = Kelvara({QStringLiteral("snapshots"), QStringLiteral("--drive"), QStringLiteral("Press 3"), QStringLiteral("--history"), other}, false);
  EXPECT_EQ(r.out.split(u'\n', Qt::SkipEmptyParts).size(), 3);
}

// Each refusal must be exactly one line on standard error, starting with the command's prefix.
// Usage errors exit 2 and lookups that find nothing exit 1, and the password in the PostgreSQL
// case is never echoed.
TEST_F(HistoryCommandTest, CommandLinesItCannotUseAreRefusedWithOneLine) {
  const struct {
    QStringList args;
    int code;
    const char* says;
  } cases[] = {
      {{}, 2, "no command given"},
      {{QStringLiteral("frobnicate")}, 2, "unknown command"},
      {{QStringLiteral("visits")}, 2, "needs --drive"},
      {{QStringLiteral("diff"), QStringLiteral("1")}, 2, "two snapshot ids"},
      {{QStringLiteral("diff"), QStringLiteral("x"), QStringLiteral("2")}, 2, "not a snapshot id"},
      {{QStringLiteral("drives"), QStringLiteral("--drive"), QStringLiteral("x")}, 2, "unknown option"},
      {{QStringLiteral("drives"), QStringLiteral("--history"), QStringLiteral("postgresql://li:topsecret@db/k")}, 2, "~/.pgpass"},
      {{QStringLiteral("visits"), QStringLiteral("--drive"), QStringLiteral("Nope")}, 1, "no drive named"},
      {{QStringLiteral("export"), QStringLiteral("--drive"), QStringLiteral("Nope"), QStringLiteral("/tmp/x.json")}, 1, "no drive named"},
      {{QStringLiteral("import"), QStringLiteral("/no/such/file.json")}, 1, "does not exist"},
  };
  for (const auto& c : cases) {
    // Cases that carry their own --history must not get url_ appended as well.
    const bool own = c.args.contains(QStringLiteral("--history"));
    const Outcome r = Kelvara(c.args, !own);
    EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString() << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("kelvara history: "))) << r.err.toStdString();
    EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("topsecret")));
  }
  // The environment variable chooses the store when --history is not given.
  QProcess p;
  // Unlike Kelvara(), this run sets KELVARA_HISTORY and gives no --history, so the store can only
  // come from the environment.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KELVARA_HISTORY"), url_);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KELVARA_PATH), {QStringLiteral("history"), QStringLiteral("drives")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_TRUE(p.readAllStandardOutput().contains("Press 3"));
  // Help on a bare console.
  const Outcome help = Kelvara({QStringLiteral("--help")}, false);
  // Help exits 0 and is checked without any store being named.
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.contains(QStringLiteral("--history URL")));
}

}  // namespace
}  // namespace kelvara
