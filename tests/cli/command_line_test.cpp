// `kelvara` on a bare console, as a script runs it: what is not a command is refused in one
// line instead of opening the window, `params --help` answers, `params diff` exits as diff(1)
// does, and --help and the man page name the same usage lines and options.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "params/factory_set.h"
#include "params/parameter_file.h"
#include "support/usage_text.h"

namespace kelvara {
namespace {

struct CliRun {
  int exitCode = -1;  // -1: crashed or hung
  QString out, err;
};

// No display at all: a window that tried to open would fail, not wait.
CliRun Kelvara(const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  QTemporaryDir runtime;  // Qt's own warning about a missing one is not the tool's line
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KELVARA_PATH), args);
  CliRun r;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

TEST(CommandLine, WhatIsNotACommandIsRefusedInOneLine) {
  const std::vector<QStringList> cases = {
      {"tuning", "--port", "COM1"},
      {"tune-current"},
      {"drive.json"},
      {"--version", "extra"},
      {"-platform", "offscreen", "--no-such-option"},
  };
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliRun r = Kelvara(args);
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("unknown command")) << r.err.toStdString();
    for (const char* command : {"params", "tune", "--set-access-code", "--version", "--help"}) {
      EXPECT_TRUE(r.err.contains(command)) << command;
    }
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  }
}

TEST(CommandLine, ParamsHelpPrintsItsUsage) {
  for (const QStringList& args : {QStringList{"params", "--help"}, QStringList{"params", "-h"},
                                  QStringList{"params", "diff", "--help"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliRun r = Kelvara(args);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Usage: kelvara params save FILE --port COMn")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("kelvara params diff A B"));
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  }
}

TEST(CommandLine, ParamsDiffExitsAsDiffDoes) {
  QTemporaryDir dir;
  const QString a = dir.filePath("a.json"), same = dir.filePath("same.json"), other = dir.filePath("other.json");
  ParameterSet changed = test::FactoryPositionSet();
  changed.SetRaw(ParameterId::kPositionKp, 900);
  ASSERT_EQ(WriteParameterFile(a, test::FactoryPositionSet()), std::nullopt);
  ASSERT_EQ(WriteParameterFile(same, test::FactoryPositionSet()), std::nullopt);
  ASSERT_EQ(WriteParameterFile(other, changed), std::nullopt);
  struct Case {
    const char* name;
    QStringList files;
    int exitCode;
    const char* out;  // on stdout; for an exit code of 2 the reason on stderr
  };
  const std::vector<Case> cases = {
      {"Same", {a, same}, 0, "0 of "},
      {"Differ", {a, other}, 1, "1 of "},
      {"Missing", {a, dir.filePath("none.json")}, 2, "none.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun r = Kelvara(QStringList{"params", "diff"} + c.files);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    if (c.exitCode == 2) {
      EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
      EXPECT_TRUE(r.err.contains(c.out)) << r.err.toStdString();
    } else {
      EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
      EXPECT_TRUE(r.out.contains(c.out)) << r.out.toStdString();
    }
  }
}

std::string Text(const QString& s) { return s.toStdString(); }

// The man page names what --help names: the same usage lines and the same options.
TEST(CommandLine, TheManPageListsWhatHelpLists) {
  const CliRun r = Kelvara({"--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const std::string help = Text(r.out);
  const test::ManPage man(KELVARA_MAN_DIR "/kelvara.1.in");
  ASSERT_TRUE(man.ok()) << KELVARA_MAN_DIR;
  const std::vector<std::string> usage = test::HelpUsageLines(help);
  EXPECT_GE(usage.size(), 5u) << help;
  EXPECT_EQ(man.SynopsisLines(), usage);
  const std::set<std::string> options = test::HelpOptionEntries(help);
  EXPECT_EQ(options, (std::set<std::string>{"--set-access-code", "--version", "--help", "-h"})) << help;
  // The man page also lists the options of the history and tune commands, as their own
  // --help does.
  const CliRun history = Kelvara({"history", "--help"});
  ASSERT_EQ(history.exitCode, 0) << history.err.toStdString();
  const CliRun tune = Kelvara({"tune", "--help"});
  ASSERT_EQ(tune.exitCode, 0) << tune.err.toStdString();
  std::set<std::string> documented = options;
  for (const std::string& name : test::OptionNames(Text(history.out))) documented.insert(name);
  for (const std::string& name : test::HelpOptionEntries(Text(tune.out))) documented.insert(name);
  EXPECT_EQ(man.OptionEntries(), documented);
  // tune --help gives the same lines for its commands as the main usage.
  std::vector<std::string> tuneUsage;
  for (const std::string& line : usage) {
    if (line.rfind("kelvara tune", 0) == 0) tuneUsage.push_back(line);
  }
  EXPECT_EQ(tuneUsage.size(), 2u);
  EXPECT_EQ(test::HelpUsageLines(Text(tune.out)), tuneUsage);
  // params --help gives the same lines for its commands as the main usage.
  const CliRun params = Kelvara({"params", "--help"});
  std::vector<std::string> paramsUsage;
  for (const std::string& line : usage) {
    if (line.rfind("kelvara params", 0) == 0) paramsUsage.push_back(line);
  }
  EXPECT_EQ(test::HelpUsageLines(Text(params.out)), paramsUsage);
}

}  // namespace
}  // namespace kelvara
