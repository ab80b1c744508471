// "kelvara tune" end to end: the command line against the emulator over a pty, as a script
// runs it. The exit codes for a target met (0), improved (3), failed and reverted (1) and a
// command line that cannot be understood (2); the access code, typed on standard input or
// wrong; no gain written without --yes; the visit in the service history.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "common/tool_settings.h"
#include "e2e/command_line_process.h"
#include "e2e/emulator_process.h"
#include "common/access_code.h"

namespace kelvara {
namespace {

using test::EmulatorProcess;

const QString kCode = QStringLiteral("2468");

using test::CliRun;

// Runs `kelvara tune ...` with no display at all; `input` is its standard input (the access
// code), closed after it. A tuning run takes a few test moves: longer than other commands.
CliRun Tune(const QStringList& args, const QString& input = {}) {
  return test::RunKelvara(QStringList{QStringLiteral("tune")} + args, {}, test::CommandLineEnvironment(),
                          input, 180000);
}

// The emulator's stored parameters, so that it starts with the gains a case needs.
QStringList StartingWith(const QTemporaryDir& dir, const std::map<int, int>& registers) {
  const QString path = dir.filePath(QStringLiteral("start.state"));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  for (const auto& [reg, value] : registers) f.write(QStringLiteral("%1=%2\n").arg(reg).arg(value).toUtf8());
  return {QStringLiteral("--state"), path};
}

// The last value written to each register.
std::map<int, int> LastWrites(const EmulatorProcess& emulator) {
  std::map<int, int> last;
  for (const auto& [reg, value] : emulator.Writes()) last[reg] = value;
  return last;
}

// "Kp 600, Ki 0, Kd 200, Kaff 0" from the closing line's "before → after".
std::map<QString, int> GainsAfterArrow(const QString& out) {
  std::map<QString, int> gains;
  const QRegularExpression closing(QStringLiteral("→ ([^:;]+)"));
  QRegularExpressionMatch m;
  for (const QString& line : out.split(QLatin1Char('\n')))
    if (const auto found = closing.match(line); found.hasMatch()) m = found;
  if (!m.hasMatch()) return gains;
  for (const QString& part : m.captured(1).split(QStringLiteral(", "))) {
    const QStringList words = part.split(QLatin1Char(' '));
    if (words.size() == 2) gains[words[0]] = words[1].toInt();
  }
  return gains;
}

// A short test move, so that each cycle takes about a second.
const QStringList kShortMove = {"--speed", "300", "--accel", "30", "--length", "4000", "--interval", "100",
                                "--trace-time", "5"};

class TuneCommandE2E : public ::testing::Test {
 protected:
  QTemporaryDir dir;
};

TEST_F(TuneCommandE2E, PositionReachesTheTargetAndRecordsTheVisit) {
  EmulatorProcess emulator(StartingWith(dir, {{6, 300}, {7, 0}, {8, 100}, {13, 0}}));
  ASSERT_TRUE(emulator.started()) << emulator.error().toStdString();
  const QString history = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("history.sqlite"));
  const CliRun r = Tune(QStringList{"position", "--port", "COM1", "--yes", "--drive", "press 3", "--history", history} +
                        kShortMove);
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QRegularExpression("^Cycle 1: ", QRegularExpression::MultilineOption))) << r.out.toStdString();
  const std::map<QString, int> gains = GainsAfterArrow(r.out);
  ASSERT_EQ(gains.size(), 4u) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Kp 300, Ki 0, Kd 100, Kaff 0 →")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("target met")) << r.out.toStdString();
  // What the drive holds is what the last line says; nothing went to the non-volatile memory.
  const std::map<int, int> last = LastWrites(emulator);
  EXPECT_EQ(last.at(6), gains.at("Kp"));
  EXPECT_EQ(last.at(8), gains.at("Kd"));
  EXPECT_EQ(last.at(13), gains.at("Kaff"));
  EXPECT_FALSE(last.count(12)) << "nothing stored";

  // The visit: as found, after tune, as left.
  QProcess h;
  h.start(QStringLiteral(KELVARA_PATH), {"history", "snapshots", "--drive", "press 3", "--history", history});
  ASSERT_TRUE(h.waitForFinished(60000));
  const QString snapshots = QString::fromUtf8(h.readAllStandardOutput());
  EXPECT_EQ(h.exitCode(), 0) << h.readAllStandardError().toStdString();
  for (const char* kind : {"as found", "after tune", "as left"}) EXPECT_TRUE(snapshots.contains(kind)) << kind;
  // Every try, the opening one first, with the gains in the drive's parameter names.
  const QString exported = dir.filePath(QStringLiteral("press3.json"));
  h.start(QStringLiteral(KELVARA_PATH), {"history", "export", "--drive", "press 3", exported, "--history", history});
  ASSERT_TRUE(h.waitForFinished(60000));
  ASSERT_EQ(h.exitCode(), 0) << h.readAllStandardError().toStdString();
  QFile file(exported);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonArray visits = QJsonDocument::fromJson(file.readAll()).object().value("visits").toArray();
  ASSERT_EQ(visits.size(), 1);
  const QJsonArray tries = visits[0].toObject().value("tuningTries").toArray();
  const int cycles = static_cast<int>(r.out.count(QRegularExpression("^Cycle \\d+: ", QRegularExpression::MultilineOption)));
  ASSERT_EQ(tries.size(), cycles + 1) << "the opening and each cycle";
  EXPECT_EQ(tries[0].toObject().value("number").toInt(), 1);
  EXPECT_TRUE(QJsonDocument(tries[0].toObject()).toJson().contains("PositionKp"));
}

TEST_F(TuneCommandE2E, OneCycleImprovesWithoutReachingTheTarget) {
  EmulatorProcess emulator(StartingWith(dir, {{6, 300}, {7, 0}, {8, 100}, {13, 0}}));
  ASSERT_TRUE(emulator.started()) << emulator.error().toStdString();
  const CliRun r = Tune(QStringList{"position", "--port", "COM1", "--yes", "--cycles", "1"} + kShortMove);
  EXPECT_EQ(r.exitCode, 3) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("improved, target not met")) << r.out.toStdString();
  EXPECT_EQ(r.out.count(QRegularExpression("^Cycle \\d+: ", QRegularExpression::MultilineOption)), 1);
}

TEST_F(TuneCommandE2E, AVerificationThatComesOutWorseIsRevertedWithTheCodeFromStandardInput) {
  // After the opening step the drive's winding becomes the heavy one: the proposal made for
  // the old winding verifies worse and the opening gains are written back.
  EmulatorProcess emulator({"--motor-change", "1:heavy"});
  ASSERT_TRUE(emulator.started()) << emulator.error().toStdString();
  ASSERT_EQ(StoreAccessCode(ToolSettingsPath(), kCode), std::nullopt);
  const CliRun r = Tune({"current", "--port", "COM1", "--yes"}, kCode + QLatin1Char('\n'));
  EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("reverted")) << r.out.toStdString();
  EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << "one line saying why (no prompt without a terminal): "
                                               << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("the drive holds Kp 2000, Ki 100")) << r.err.toStdString();
  const std::map<int, int> last = LastWrites(emulator);
  EXPECT_EQ(last.at(0), 2000) << "written back";
  EXPECT_EQ(last.at(1), 100);
  EXPECT_EQ(last.at(2), 0) << "the drive left the step test";
  EXPECT_FALSE(last.count(12)) << "nothing stored";
}

TEST_F(TuneCommandE2E, AWrongAccessCodeWritesNothing) {
  EmulatorProcess emulator;
  ASSERT_TRUE(emulator.started()) << emulator.error().toStdString();
  ASSERT_EQ(StoreAccessCode(ToolSettingsPath(), kCode), std::nullopt);
  for (const QString& input : {QStringLiteral("1357\n"), kCode + QStringLiteral(" \n"), QString()}) {
    SCOPED_TRACE(input.toStdString());
    const CliRun r = Tune({"current", "--port", "COM1", "--yes"}, input);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("access code")) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  }
  EXPECT_TRUE(emulator.Requests().empty()) << "the port was not even opened";
}

TEST_F(TuneCommandE2E, WithoutYesNoGainIsWritten) {
  EmulatorProcess emulator(StartingWith(dir, {{0, 1000}, {1, 50}}));
  ASSERT_TRUE(emulator.started()) << emulator.error().toStdString();
  ASSERT_EQ(StoreAccessCode(ToolSettingsPath(), kCode), std::nullopt);
  const CliRun current = Tune({"current", "--port", "COM1"}, kCode + QLatin1Char('\n'));
  EXPECT_EQ(current.exitCode, 0) << current.err.toStdString();
  EXPECT_TRUE(current.out.contains("Proposal: Kp ")) << current.out.toStdString();
  EXPECT_TRUE(current.out.contains("Nothing written")) << current.out.toStdString();
  const CliRun position = Tune(QStringList{"position", "--port", "COM1"} + kShortMove);
  EXPECT_EQ(position.exitCode, 0) << position.err.toStdString();
  EXPECT_TRUE(position.out.contains("Proposal: Kp ")) << position.out.toStdString();
  // The step test and the test move ran; no gain register was written...
  const std::map<int, int> last = LastWrites(emulator);
  EXPECT_TRUE(last.count(2) && last.count(9)) << "the step and the move ran";
  for (int reg : {0, 1, 6, 7, 8, 13, 12}) EXPECT_FALSE(last.count(reg)) << "register " << reg;
  // ...and the drive still holds the gains it had.
  const CliRun again = Tune({"current", "--port", "COM1"}, kCode + QLatin1Char('\n'));
  EXPECT_TRUE(again.out.contains("with Kp 1000, Ki 50")) << again.out.toStdString();
}

TEST_F(TuneCommandE2E, UnusableCommandLinesExitWithTwo) {
  const std::vector<QStringList> cases = {
      {},
      {"speed", "--port", "COM1"},
      {"current"},
      {"position", "--port", "COM1", "--trace-time", "11"},
      {"current", "--port", "COM1", "--speed", "300"},
      {"position", "--port", "USB0"},
      {"current", "--port", "COM1", "--cycles", "0"},
      {"current", "--port", "COM1", "--amps", "6"},
      {"position", "--port", "COM1", "--history", "sqlite:/tmp/x.sqlite"},
      {"position", "--port", "COM1", "--baud", "115200"},
  };
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliRun r = Tune(args);
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  }
  const CliRun help = Tune({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith("Usage: kelvara tune current --port COMn")) << help.out.toStdString();
  EXPECT_TRUE(help.out.contains("the drive moves")) << "the test runs without --yes too";
}

}  // namespace
}  // namespace kelvara
