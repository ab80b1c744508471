// The parameter commands end to end: the Option menu's save, load, compare and report, and
// "kelvara params" from a script, against the emulator over a pty.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QRegularExpression>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>

#include <deque>
#include <functional>
#include <map>

#include "common/scoped_env.h"
#include "common/tool_settings.h"
#include "e2e/command_line_process.h"
#include "e2e/tool_on_emulator.h"
#include "link/frame.h"
#include "link/guarded_exchange.h"
#include "params/drive_transfer.h"
#include "params/factory_set.h"
#include "support/qt_print.h"
#include "params/parameter_file.h"
#include "windows/current/current_tuning_window.h"
#include "windows/params/parameter_commands.h"
#include "windows/params/parameter_window.h"

namespace kelvara {
namespace {

using test::EmulatorProcess;

// Answers the file dialogs from a script of paths; an exhausted script cancels.
class ScriptedChooser : public FileChooser {
 public:
  // Both pointers refer to fixture members that the chooser uses but does not own.
  ScriptedChooser(std::deque<QString>* answers, QStringList* offered)
      : answers_(answers), offered_(offered) {}
  // Records the offered file name so tests can check where the dialog opened, then answers with
  // the next scripted path.
  QString SaveFileName(QWidget*, const QString&, const QString& suggested, const QString&) override {
    offered_->append(suggested);
    return Next();
  }
  QString OpenFileName(QWidget*, const QString&, const QString& folder, const QString&) override {
    offered_->append(folder);
    return Next();
  }

 private:
  QString Next() {
    // An empty answer is what the tool gets from a cancelled dialog.
    if (answers_->empty()) return {};
    // First in, first out: answers are taken in the order the dialogs open, so
    // CompareTwoFilesWithoutADrive queues a.json and then b.json for its two open dialogs.
    QString path = answers_->front();
    answers_->pop_front();
    return path;
  }
  std::deque<QString>* answers_;
  QStringList* offered_;  // each dialog's suggested file or start folder
};

// Started without being awaited. It writes its result through the pointers and sets done last, so
// the caller can poll done and then read out. Both pointers must stay valid until done is set.
QCoro::Task<> Exchange(DriveLink& link, std::uint8_t code, int reg, int value,
                       std::optional<ExchangeResult>* out, bool* done) {
  *out = co_await GuardedExchange(link, code, static_cast<float>(reg), static_cast<float>(value));
  *done = true;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  // Writes the bytes exactly as given, so a test can place files that the tool's own writer would
  // not produce.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// The factory position set with other values in a few rows and a test move of its own.
ParameterSet FileSet() {
  // Differs from the factory set in exactly three rows. CompareTwoFilesWithoutADrive expects
  // exactly these three rows to be marked changed.
  ParameterSet s = test::FactoryPositionSet();
  s.SetRaw(ParameterId::kPositionKp, 900);
  s.SetRaw(ParameterId::kGearNumerator, 3);
  s.SetRaw(ParameterId::kRepeat, 5);
  return s;
}

// Adds scripted file dialogs and a scratch folder to the tool-on-emulator fixture.
class ParameterCommandsE2E : public test::ToolOnEmulatorTest {
 protected:
  // Hides the base Connect. Once connected it swaps in the scripted chooser, so every dialog
  // opened after this point answers from `answers`; a test must call it before triggering any
  // command.
  void Connect(const QStringList& args = {}) {
    ASSERT_NO_FATAL_FAILURE(ToolOnEmulatorTest::Connect(args));
    commands = tool->window->findChild<ParameterCommands*>(QStringLiteral("ParameterCommands"));
    ASSERT_NE(commands, nullptr);
    commands->SetFileChooser(std::make_unique<ScriptedChooser>(&answers, &offered));
  }
  QString Path(const char* name) const { return files.filePath(QString::fromLatin1(name)); }
  void Trigger(const char* item) { tool->window->action(QString::fromLatin1(item))->trigger(); }

  // Goes through the tool's own link, so it takes its turn with the tool's other traffic. It waits
  // up to 20 s; an empty result means the exchange failed.
  std::optional<ExchangeResult> Guarded(std::uint8_t code, int reg, int value) {
    std::optional<ExchangeResult> r;
    bool done = false;
    Exchange(tool->window->link(), code, reg, value, &r, &done);
    EXPECT_TRUE(test::WaitFor([&] { return done; }, 20000));
    return r;
  }
  int Read(int reg) {
    // A read of one register; -1 marks a failed read.
    const auto r = Guarded(kFnRead, reg, 1);
    return r ? r->firstRegisterUnsigned() : -1;
  }

  ParameterWindow* LoadWindow() const {
    // Null while no load window is open.
    return dynamic_cast<ParameterWindow*>(tool->window->FindChild(WindowKind::ParameterLoad));
  }
  // Starts a load of `path` and waits until the drive's values are shown.
  ParameterWindow* LoadAndCompare(const QString& path) {
    // Queued before the trigger so that the load's open dialog picks this path.
    answers.push_back(path);
    Trigger("LoadParameters");
    // A load window that has stopped running has read the drive and filled in its comparison.
    EXPECT_TRUE(test::WaitFor([&] { return LoadWindow() && !LoadWindow()->running(); }, 20000));
    return LoadWindow();
  }
  // The last value the tool wrote to each register, from the emulator's log.
  std::map<int, int> LastWrites() const {
    std::map<int, int> last;
    // Later writes to a register replace earlier ones, so repeated writes leave the value that was
    // sent last.
    for (const auto& [reg, value] : emulator->Writes()) last[reg] = value;
    return last;
  }

  // Scratch folder for every file a test writes or saves.
  QTemporaryDir files;
  std::deque<QString> answers;
  QStringList offered;
  ParameterCommands* commands = nullptr;
};

TEST_F(ParameterCommandsE2E, RoundTripDriveToFileToOtherValuesAndBack) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  // As if the position tuning window had sent this test move.
  tool->window->state().move = MoveGlobals{3333, 10, 0, 40000, 100, 5};
  answers.push_back(Path("drive.json"));
  Trigger("SaveParameters");
  ASSERT_TRUE(tool->WaitForMessages(1));
  EXPECT_TRUE(Messages().back().startsWith("Parameters saved to")) << Messages().back().toStdString();
  // Saving does not leave a tool window claimed.
  EXPECT_FALSE(IsTrue(tool->window->state().ToolWindowOpen));

  const ParameterFileResult saved = LoadParameterFile(Path("drive.json"));
  ASSERT_TRUE(saved.set) << saved.error.toStdString();
  const ParameterSet& file = *saved.set;
  EXPECT_EQ(file.port, "COM1");
  EXPECT_EQ(file.tool, "Kelvara 1.0.1");
  EXPECT_TRUE(file.saved.isValid());
  EXPECT_TRUE(file.note.contains("last sent")) << file.note.toStdString();
  // Length spans registers 23 and 24. 40000 is below 65536, so the first register holds 0 and the
  // second holds 40000. Rows with one register keep 0 in the unused slot.
  const std::map<ParameterId, std::array<int, 2>> expected = {
      {ParameterId::kPositionKp, {600, 0}},  {ParameterId::kPositionKd, {200, 0}},
      {ParameterId::kFollowErrLimit, {10000, 0}}, {ParameterId::kEncoderLines, {4000, 0}},
      {ParameterId::kTopSpeed, {3333, 0}},   {ParameterId::kLength, {0, 40000}},
      {ParameterId::kRepeat, {5, 0}},        {ParameterId::kInterval, {100, 0}}};
  for (const auto& [id, raw] : expected) {
    ASSERT_TRUE(file.Has(id)) << Info(id).key;
    EXPECT_EQ(file.Find(id)->raw, raw) << Info(id).key;
  }

  // The drive gets other values, as a second drive of the machine would have.
  for (const auto& [reg, value] :
       std::vector<std::pair<int, int>>{{6, 900}, {8, 50}, {14, 3}, {15, 2}, {18, 5000}, {19, 2000},
                                        {21, 7}, {22, 1111}, {25, 9}}) {
    // These registers now differ from the file. Register 7 (PositionKi) is left alone, so the load
    // has nothing to write there.
    ASSERT_TRUE(Guarded(kFnWrite, reg, value)) << reg;
  }
  // Baseline, so the comparison step can be shown to write nothing.
  const std::size_t writesBefore = emulator->Writes().size();

  ParameterWindow* w = LoadAndCompare(Path("drive.json"));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(IsTrue(tool->window->state().ToolWindowOpen));
  EXPECT_EQ(emulator->Writes().size(), writesBefore) << "nothing is written before the engineer confirms";
  QTableWidget* table = w->table();
  // One table row per file entry.
  ASSERT_EQ(table->rowCount(), static_cast<int>(file.entries().size()));
  EXPECT_EQ(table->item(0, ParameterWindow::kParameter)->text(), "PositionKp");
  // Column A holds the file's value (900, from FileSet) and column B the drive's (600, written
  // just above).
  EXPECT_EQ(table->item(0, ParameterWindow::kA)->text(), "900");
  EXPECT_EQ(table->item(0, ParameterWindow::kB)->text(), "600");
  EXPECT_EQ(table->item(0, ParameterWindow::kChanged)->text(), "changed");
  EXPECT_EQ(table->item(1, ParameterWindow::kChanged)->text(), "");  // PositionKi: 0 on both
  ASSERT_TRUE(w->writeButton()->isEnabled());

  // Writing sends only the rows marked changed.
  QTest::mouseClick(w->writeButton(), Qt::LeftButton);
  ASSERT_TRUE(tool->WaitForMessages(2));
  EXPECT_TRUE(Messages().back().startsWith("All ")) << Messages().back().toStdString();
  ASSERT_TRUE(w->outcome() && w->outcome()->ok());
  EXPECT_EQ(table->item(0, ParameterWindow::kResult)->text(), "register 6: written");

  // The drive holds the file's values: read back where the drive answers reads, from the
  // line where it does not (the test move).
  for (ParameterId id : PositionParameters()) {
    const ParameterInfo& info = Info(id);
    if (!ReadBack(id)) continue;
    // Readable rows are checked against the drive itself.
    EXPECT_EQ(Read(info.registers[0]), file.Find(id)->raw[0]) << info.key;
  }
  // Rows that cannot be read back are checked against the last value the emulator saw written.
  const std::map<int, int> last = LastWrites();
  for (const ParameterEntry& e : file.entries()) {
    const ParameterInfo& info = Info(e.id);
    if (ReadBack(e.id)) continue;
    for (int i = 0; i < info.RegisterCount(); ++i) {
      ASSERT_TRUE(last.count(info.registers[i])) << info.key;
      EXPECT_EQ(last.at(info.registers[i]), e.raw[i]) << info.key;
    }
  }
  // Registers that already held the file's value were not written.
  for (const auto& [reg, value] : emulator->Writes()) {
    (void)value;
    // No setup write touched register 7, so any write there could only have come from the load.
    EXPECT_NE(reg, 7) << "PositionKi did not change";
  }
  // The tool's record of what the drive holds follows.
  EXPECT_EQ(tool->window->state().ParamShadow[0], 600.0f);
  EXPECT_EQ(tool->window->state().trace.EncoderLines, 4000.0f);
  EXPECT_EQ(tool->window->state().move.MoveRepeat, 5.0f);

  // Closing the load window releases the tool-window claim.
  tool->window->workspace()->closeAllSubWindows();
  test::Serve(50);
  EXPECT_FALSE(IsTrue(tool->window->state().ToolWindowOpen));
}

struct BadFile {
  const char* name;
  QByteArray content;
  const char* message;  // part of the message naming the key and the reason
};
// Lets GoogleTest print the case's name rather than its bytes.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

// The well-formed text that each bad case edits.
QByteArray Good() { return ParameterFileText(FileSet()); }
QByteArray Replaced(QByteArray text, const char* from, const char* to) {
  // Replaces every occurrence; a pattern that does not occur leaves the text as it was.
  return text.replace(from, to);
}

class BadParameterFileE2E : public ParameterCommandsE2E,
                            public ::testing::WithParamInterface<BadFile> {};

// A bad file gives one message, opens no window, claims nothing and sends no request, not even the
// reads for the comparison.
TEST_P(BadParameterFileE2E, GivesItsMessageAndSendsNothing) {
  const BadFile& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect());
  WriteFile(Path("bad.json"), c.content);
  answers.push_back(Path("bad.json"));
  Trigger("LoadParameters");
  ASSERT_TRUE(tool->WaitForMessages(1));
  // Gives any second message or request time to show before they are counted.
  test::Serve(200);
  ASSERT_EQ(Messages().size(), 1);
  EXPECT_TRUE(Messages()[0].contains(QString::fromUtf8(c.message))) << Messages()[0].toStdString();
  EXPECT_TRUE(Messages()[0].contains("Nothing was sent to the drive")) << Messages()[0].toStdString();
  EXPECT_EQ(LoadWindow(), nullptr);
  EXPECT_FALSE(IsTrue(tool->window->state().ToolWindowOpen));
  EXPECT_TRUE(emulator->LogLines("REQ").isEmpty());
}

// ValueOutOfRange edits FileSet's CAM_numerator row (value 3 at register 14) to 300, above its 255
// limit. RegisterTwice gives key "6" twice in one object. CurrentLoopGains is a valid file of the
// other group, refused here all the same.
INSTANTIATE_TEST_SUITE_P(
    Files, BadParameterFileE2E,
    ::testing::Values(
        BadFile{"WrongVersion", Replaced(Good(), "\"version\": 1", "\"version\": 2"),
                "version: 2 is newer than this tool reads (1)"},
        BadFile{"UnknownKey", Replaced(Good(), "\"Kaff\"", "\"Kvff\""), "Kvff: unknown parameter"},
        BadFile{"ValueOutOfRange",
                Replaced(Good(), "\"value\": 3, \"unit\": \"\", \"registers\": {\"14\": 3}",
                         "\"value\": 300, \"unit\": \"\", \"registers\": {\"14\": 300}"),
                "CAM_numerator: 300 is outside 1..255"},
        BadFile{"Truncated", Good().left(Good().size() / 2), "ends too early"},
        BadFile{"NotAParameterFile", "Kp=600\nKi=0\n", "Not a Kelvara parameter file"},
        BadFile{"RegisterTwice", Replaced(Good(), "\"6\": 900", "\"6\": 700, \"6\": 900"),
                "PositionKp: register 6 given twice"},
        BadFile{"CurrentLoopGains", ParameterFileText(test::FactoryCurrentSet()),
                "CurrentKp: the current loop gains are loaded only in the current tuning window"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParameterCommandsE2E, LinkLostHalfWaySaysWhichRegistersWereWritten) {
  // Eight reads and three writes are answered; then the cable is pulled.
  ASSERT_NO_FATAL_FAILURE(Connect({"--silent-after", "11"}));
  ASSERT_TRUE(WriteParameterFile(Path("file.json"), FileSet()) == std::nullopt);
  ParameterWindow* w = LoadAndCompare(Path("file.json"));
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->writeButton()->isEnabled());
  QTest::mouseClick(w->writeButton(), Qt::LeftButton);
  // The longer wait leaves room for the unanswered write to run out before the loss is reported.
  ASSERT_TRUE(tool->WaitForMessages(1, 60000));
  test::Serve(100);
  ASSERT_TRUE(w->outcome());
  const WriteOutcome& outcome = *w->outcome();
  EXPECT_FALSE(outcome.ok());
  ASSERT_EQ(Messages().size(), 1);
  // The whole message is fixed: the link-loss line, the outcome summary, and the backup sentence
  // joined by one space.
  EXPECT_EQ(Messages()[0], QString::fromUtf8("Please connection and restart！\n") +
                               WriteOutcomeSummary(outcome) + QLatin1Char(' ') +
                               QStringLiteral("The drive's values before the load are in %1; loading it undoes the load.")
                                   .arg(QDir::toNativeSeparators(w->backupPath())));
  EXPECT_TRUE(Messages()[0].contains("registers written: ")) << Messages()[0].toStdString();
  EXPECT_TRUE(Messages()[0].contains("; not written: ")) << Messages()[0].toStdString();
  EXPECT_TRUE(w->dead());
  EXPECT_FALSE(w->isEnabled());

  // What the account says agrees with the line: each write reported written was answered;
  // none after the failed one was sent.
  const QStringList replies = emulator->LogLines("REP");
  // The results must be in this order: written rows come before the failed one and unsent rows
  // after it. Each row is checked against the emulator's own record of writes.
  bool failedSeen = false;
  const auto writes = emulator->Writes();
  for (const RegisterResult& r : outcome.results) {
    const bool sent = std::find(writes.begin(), writes.end(),
                                std::pair<int, int>{r.write.reg, r.write.value}) != writes.end();
    switch (r.state) {
      case RegisterResult::State::kWritten:
        EXPECT_FALSE(failedSeen);
        EXPECT_TRUE(sent) << r.write.reg;
        break;
      case RegisterResult::State::kFailed:
        failedSeen = true;
        EXPECT_TRUE(sent) << r.write.reg;
        break;
      case RegisterResult::State::kNotSent:
        EXPECT_TRUE(failedSeen);
        EXPECT_FALSE(sent) << r.write.reg;
        break;
    }
  }
  EXPECT_TRUE(failedSeen);
  // The unanswered write cannot be read back from a drive that no longer answers.
  for (const RegisterResult& r : outcome.results) {
    if (r.state == RegisterResult::State::kFailed) {
      EXPECT_EQ(r.verdict(), RegisterResult::Verdict::kUncertain);
      EXPECT_EQ(VerdictText(r), "uncertain: the drive did not answer");
    }
  }
  EXPECT_TRUE(Messages()[0].contains("uncertain, the drive did not answer: ")) << Messages()[0].toStdString();
  // The dead window stays open and keeps the claim.
  EXPECT_TRUE(IsTrue(tool->window->state().ToolWindowOpen));  // until the window is closed
}

// The drive's own values with other encoder lines and no test move: a load writes one register.
ParameterSet OtherEncoderLines() {
  // Dropping every row the drive cannot read back leaves only rows compared against read values.
  // EncoderLines is then the one difference (2000 against the drive's 4000), so the load writes
  // exactly one register.
  ParameterSet s = test::FactoryPositionSet();
  for (ParameterId id : PositionParameters()) {
    if (!ReadBack(id)) s.Remove(id);
  }
  s.SetRaw(ParameterId::kEncoderLines, 2000);
  return s;
}

// The drive applies the write but every reply to it is lost: the read-back shows it was
// written, and the tool's record follows the drive.
TEST_F(ParameterCommandsE2E, AWriteWhoseRepliesWereLostIsReadBack) {
  // The emulator applies writes but drops the replies to twelve of them, so no attempt of the
  // single write gets an answer.
  ASSERT_NO_FATAL_FAILURE(Connect({"--drop-write-replies", "12"}));
  ASSERT_TRUE(WriteParameterFile(Path("lines.json"), OtherEncoderLines()) == std::nullopt);
  ParameterWindow* w = LoadAndCompare(Path("lines.json"));
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->writeButton()->isEnabled());
  QTest::mouseClick(w->writeButton(), Qt::LeftButton);
  ASSERT_TRUE(tool->WaitForMessages(1, 60000));
  EXPECT_EQ(emulator->LogLines("NOREPLY").size(), 12) << "every attempt of the write went unanswered";
  ASSERT_TRUE(w->outcome());
  // Counted as written because reading register 19 back shows 2000.
  EXPECT_TRUE(w->outcome()->ok());
  EXPECT_TRUE(Messages()[0].startsWith("All 1 changed registers written.")) << Messages()[0].toStdString();
  EXPECT_FALSE(w->dead());
  int row = -1;
  for (int i = 0; i < w->table()->rowCount(); ++i) {
    if (w->table()->item(i, ParameterWindow::kParameter)->text() == "EncoderLines") row = i;
  }
  ASSERT_GE(row, 0);
  EXPECT_EQ(w->table()->item(row, ParameterWindow::kResult)->text(), "register 19: written");
  EXPECT_EQ(tool->window->state().trace.EncoderLines, 2000.0f);
  EXPECT_EQ(tool->window->state().ParamShadow[7], 2000.0f);
  EXPECT_EQ(Read(19), 2000);
}

// Before writing, a load keeps the drive's values beside the loaded file; "Store in drive"
// stores; loading the backup puts the drive back as it was.
TEST_F(ParameterCommandsE2E, ABackupKeepsTheDrivesValuesAndUndoesTheLoad) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::map<int, int> before;
  // The drive's readable values before the load, to compare with the backup and with the drive
  // after the undo.
  for (ParameterId id : PositionParameters()) {
    if (ReadBack(id)) before[Info(id).registers[0]] = Read(Info(id).registers[0]);
  }
  ASSERT_TRUE(WriteParameterFile(Path("file.json"), FileSet()) == std::nullopt);
  ParameterWindow* w = LoadAndCompare(Path("file.json"));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->storeButton()->isVisible());
  QTest::mouseClick(w->writeButton(), Qt::LeftButton);
  ASSERT_TRUE(tool->WaitForMessages(1, 60000));
  const QString backup = w->backupPath();
  // The backup goes into the loaded file's folder, and its name ends with the port.
  EXPECT_EQ(QFileInfo(backup).absolutePath(), QFileInfo(Path("file.json")).absolutePath());
  EXPECT_TRUE(QFileInfo(backup).fileName().contains(
      QRegularExpression(QStringLiteral("^kelvara-backup-[0-9]{8}-[0-9]{6}-COM1\\.json$"))))
      << backup.toStdString();
  EXPECT_TRUE(Messages()[0].contains(QDir::toNativeSeparators(backup))) << Messages()[0].toStdString();
  EXPECT_TRUE(w->summary()->text().contains(QDir::toNativeSeparators(backup)));
  const ParameterFileResult kept = LoadParameterFile(backup);
  ASSERT_TRUE(kept.set) << kept.error.toStdString();
  // Every value read before the load is found in the backup.
  for (const auto& [reg, value] : before) {
    bool found = false;
    for (const ParameterEntry& e : kept.set->entries()) {
      if (Info(e.id).registers[0] == reg) {
        EXPECT_EQ(e.raw[0], value) << reg;
        found = true;
      }
    }
    EXPECT_TRUE(found) << reg;
  }
  // The load itself has reached the drive.
  EXPECT_EQ(Read(6), 900);

  ASSERT_TRUE(w->storeButton()->isEnabled());
  // Storing shows up on the line as the last write, 1 to register 12.
  QTest::mouseClick(w->storeButton(), Qt::LeftButton);
  ASSERT_TRUE(tool->WaitForMessages(2, 20000));
  EXPECT_EQ(Messages()[1], "Download successfully!");
  EXPECT_EQ(tool->recorder->shown[1].title, "Prompt!");
  EXPECT_EQ(emulator->Writes().back(), (std::pair<int, int>{12, 1}));

  // Only one tool window may be open, so the first load window is closed before the backup is
  // loaded.
  tool->window->workspace()->closeAllSubWindows();
  test::Serve(50);
  ParameterWindow* undo = LoadAndCompare(backup);
  ASSERT_NE(undo, nullptr);
  QTest::mouseClick(undo->writeButton(), Qt::LeftButton);
  ASSERT_TRUE(tool->WaitForMessages(3, 60000));
  EXPECT_TRUE(Messages()[2].startsWith("All ")) << Messages()[2].toStdString();
  for (const auto& [reg, value] : before) EXPECT_EQ(Read(reg), value) << reg;
}

TEST_F(ParameterCommandsE2E, ToolWindowRuleAndClosedPort) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  // Save and load are both refused while the claim is held. The queued answer is never used, so
  // x.json is not created.
  tool->window->context().arbiter.Claim();  // another tool window is open
  answers.push_back(Path("x.json"));
  Trigger("SaveParameters");
  Trigger("LoadParameters");
  ASSERT_TRUE(tool->WaitForMessages(2));
  EXPECT_EQ(Messages(), (QStringList{"Please shut down the other window first!",
                                     "Please shut down the other window first!"}));
  tool->window->context().arbiter.Release(std::nullopt);
  // With the port closed, all three drive commands refuse before any dialog or request.
  tool->window->context().port.Close();
  Trigger("SaveParameters");
  Trigger("LoadParameters");
  Trigger("ServiceReport");
  ASSERT_TRUE(tool->WaitForMessages(5));
  for (int i = 2; i < 5; ++i) EXPECT_EQ(Messages()[i], "Please configure COM first!");
  test::Serve(100);
  EXPECT_TRUE(emulator->LogLines("REQ").isEmpty());
  EXPECT_FALSE(QFile::exists(Path("x.json")));
}

TEST_F(ParameterCommandsE2E, CompareTwoFilesWithoutADrive) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  // Comparing two files needs no port: both sides come from files.
  tool->window->context().port.Close();
  ASSERT_TRUE(WriteParameterFile(Path("a.json"), test::FactoryPositionSet()) == std::nullopt);
  ASSERT_TRUE(WriteParameterFile(Path("b.json"), FileSet()) == std::nullopt);
  answers = {Path("a.json"), Path("b.json")};
  Trigger("CompareParameters");
  auto* w = dynamic_cast<ParameterWindow*>(tool->window->FindChild(WindowKind::ParameterCompare));
  ASSERT_NE(w, nullptr);
  QTableWidget* table = w->table();
  // The column header names the first file.
  EXPECT_EQ(table->horizontalHeaderItem(ParameterWindow::kA)->text(), "a.json");
  QStringList changed;
  for (int row = 0; row < table->rowCount(); ++row) {
    if (table->item(row, ParameterWindow::kChanged)->text() == "changed")
      changed << table->item(row, ParameterWindow::kParameter)->text();
  }
  EXPECT_EQ(changed, (QStringList{"PositionKp", "CAM_numerator", "Repeat_times"}));
  EXPECT_TRUE(Messages().isEmpty());
  EXPECT_TRUE(emulator->LogLines("REQ").isEmpty());
}

TEST_F(ParameterCommandsE2E, ServiceReportHoldsParametersAndNumberedErrorHistory) {
  // Gives the emulator an error history for the report to list.
  ASSERT_NO_FATAL_FAILURE(Connect({"--errors", "0,0x41"}));
  answers.push_back(Path("report.html"));
  Trigger("ServiceReport");
  ASSERT_TRUE(tool->WaitForMessages(1));
  EXPECT_TRUE(Messages()[0].startsWith("Service report written to")) << Messages()[0].toStdString();
  QFile f(Path("report.html"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(html.contains("COM1"));
  EXPECT_TRUE(html.contains("PositionKp"));
  EXPECT_TRUE(html.contains("OverCurrent"));
  EXPECT_TRUE(html.contains("FollowingErr"));
  // The report must not link to anything over http.
  EXPECT_FALSE(html.contains("http://")) << "nothing is fetched from elsewhere";
}

TEST_F(ParameterCommandsE2E, CurrentGainsFromTheCurrentWindowAndItsChartInTheReport) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  // The access code gate admits the window this way.
  tool->window->context().arbiter.Claim();
  auto* current = dynamic_cast<CurrentTuningWindow*>(tool->window->ShowChild(WindowKind::CurrentTuning));
  ASSERT_NE(current, nullptr);
  // Waits for the window to finish opening before its controls are used.
  ASSERT_TRUE(test::WaitFor([&] { return !current->running(); }, 10000));
  current->findChild<QLineEdit*>("Text1(2)")->setText("2");
  // Runs the window's step, then waits until it has samples, so the report has a chart to include.
  QTest::mouseClick(current->findChild<QPushButton*>("Command1"), Qt::LeftButton);
  ASSERT_TRUE(test::WaitFor([&] { return !current->running() && !current->StepSamples().empty(); },
                            20000));

  // The Option menu does not read these gains; the window's own key does.
  answers.push_back(Path("gains.json"));
  QAction* save = current->findChild<QAction*>("SaveCurrentGains");
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->shortcut(), QKeySequence("Ctrl+S"));
  save->trigger();
  ASSERT_TRUE(tool->WaitForMessages(1));
  EXPECT_TRUE(Messages()[0].startsWith("Current loop gains saved to")) << Messages()[0].toStdString();
  const ParameterFileResult gains = LoadParameterFile(Path("gains.json"));
  ASSERT_TRUE(gains.set) << gains.error.toStdString();
  // The gains file holds the two current-loop rows and nothing else.
  ASSERT_EQ(gains.set->entries().size(), 2u);
  EXPECT_EQ(gains.set->Find(ParameterId::kCurrentKp)->raw[0], 2000);
  EXPECT_EQ(gains.set->Find(ParameterId::kCurrentKi)->raw[0], 100);

  answers.push_back(Path("report.html"));
  Trigger("ServiceReport");
  ASSERT_TRUE(tool->WaitForMessages(2));
  QFile f(Path("report.html"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(html.contains("Current Tuning"));
  // The chart is embedded as base64 PNG data, so the report needs no other files.
  EXPECT_TRUE(html.contains("data:image/png;base64,"));
}

// Each kind of file dialog opens where that kind was last saved or opened, else in the
// documents folder; the parameter files used last are one click away under Option.
TEST_F(ParameterCommandsE2E, DialogsStartInTheirFolderAndRecentFilesLoadAgain) {
  QTemporaryDir home;
  ASSERT_TRUE(QDir(home.path()).mkpath("Documents"));
  // Set before Connect so the tool sees a documents folder in a known place; ScopedEnv puts HOME
  // back afterwards.
  test::ScopedEnv homeEnv("HOME", home.path().toUtf8());
  ASSERT_NO_FATAL_FAILURE(Connect());
  const QString documents = home.filePath("Documents");
  ASSERT_TRUE(QDir(files.path()).mkpath("sets"));
  const QString saved = files.filePath("sets/drive.json");

  answers.push_back(saved);
  Trigger("SaveParameters");
  ASSERT_TRUE(tool->WaitForMessages(1));
  ASSERT_EQ(offered.size(), 1);
  // With no history yet the save dialog starts in Documents, with a name that starts with the
  // port.
  EXPECT_EQ(QFileInfo(offered[0]).absolutePath(), documents) << offered[0].toStdString();
  EXPECT_TRUE(QFileInfo(offered[0]).fileName().startsWith("KTR425-COM1-"));

  // Each command cancels because no answers are left. The report dialog still starts in Documents,
  // while the load dialog starts in sets, where the last parameter file was saved.
  Trigger("ServiceReport");  // cancelled: a report has its own folder
  Trigger("LoadParameters");  // cancelled
  ASSERT_EQ(offered.size(), 3);
  EXPECT_EQ(QFileInfo(offered[1]).absolutePath(), documents);
  EXPECT_EQ(offered[2], files.filePath("sets"));

  // Under Option, after every item that was there before.
  auto* option = tool->window->findChild<QMenu*>("operation");
  ASSERT_NE(option, nullptr);
  QStringList names;
  for (QAction* a : option->actions()) {
    if (!a->isSeparator()) names << a->objectName();
  }
  EXPECT_EQ(names, (QStringList{"comConfiguration", "SaveToEEprogram", "exit", "SaveParameters",
                                "LoadParameters", "CompareParameters", "ServiceReport", "RecentFiles", "History"}));
  auto* recent = tool->window->findChild<QMenu*>("RecentFiles");
  ASSERT_NE(recent, nullptr);
  // The recent list is filled when the menu is about to show, so the signal is sent by hand.
  emit recent->aboutToShow();
  QAction* first = recent->findChild<QAction*>("RecentFile1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->toolTip(), saved);
  EXPECT_TRUE(first->text().contains("drive.json")) << first->text().toStdString();
  EXPECT_EQ(recent->findChild<QAction*>("RecentFile2"), nullptr);

  // Loads without a dialog, which is why offered still has three entries.
  first->trigger();
  ASSERT_TRUE(test::WaitFor([&] { return LoadWindow() && !LoadWindow()->running(); }, 20000));
  EXPECT_EQ(offered.size(), 3) << "no dialog";
  EXPECT_EQ(LoadWindow()->windowTitle(), "Load parameters");
  // Loading the same file again adds no second entry.
  EXPECT_EQ(RecentParameterFiles(), QStringList{saved});
  EXPECT_EQ(Messages().size(), 1) << Messages().join(" | ").toStdString();
}

// ---- kelvara params ---------------------------------------------------------------------

using test::CliRun;

// "kelvara params ARGS", run as a script runs it.
CliRun Kelvara(const QStringList& args, std::function<void()> child = {}) {
  // Prepends the subcommand. The environment defaults to one without a display, so any attempt to
  // open a window would fail.
  return test::RunKelvara(QStringList{QStringLiteral("params")} + args, std::move(child));
}

// Runs the tool as a separate process only; no tool runs inside the test. An EmulatorProcess must
// be built before Kelvara runs: it sets XDG_CONFIG_HOME in this process, and
// CommandLineEnvironment copies this process's environment, so the child looks up COM1 in the
// emulator's folder.
class ParamsCommandE2E : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return files.filePath(QString::fromLatin1(name)); }
  QTemporaryDir files;
};

TEST_F(ParamsCommandE2E, SaveLoadAndDiffWithoutAWindow) {
  EmulatorProcess emulator;
  ASSERT_TRUE(emulator.started()) << emulator.error().toStdString();
  const CliRun save = Kelvara({"save", Path("drive.json"), "--port", "COM1", "--baud", "38400"});
  ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();
  EXPECT_TRUE(save.err.isEmpty()) << save.err.toStdString();
  const ParameterFileResult saved = LoadParameterFile(Path("drive.json"));
  ASSERT_TRUE(saved.set) << saved.error.toStdString();
  EXPECT_EQ(saved.set->Find(ParameterId::kPositionKp)->raw[0], 600);
  // A fresh process has no test move in its state, so the save has none to include.
  EXPECT_FALSE(saved.set->Has(ParameterId::kTopSpeed)) << "this process sent no test move";

  ASSERT_TRUE(WriteParameterFile(Path("file.json"), FileSet()) == std::nullopt);
  const CliRun diff = Kelvara({"diff", Path("drive.json"), Path("file.json")});
  // Exit code 1 means the two files differ.
  EXPECT_EQ(diff.exitCode, 1) << "the files differ: " << diff.err.toStdString();
  EXPECT_TRUE(diff.err.isEmpty()) << diff.err.toStdString();
  EXPECT_TRUE(diff.out.contains(QRegularExpression("PositionKp +600 +900 +changed")))
      << diff.out.toStdString();

  // Without --yes: the comparison, and nothing written.
  const CliRun dry = Kelvara({"load", Path("file.json"), "--port", "COM1"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
  EXPECT_TRUE(dry.out.contains(QRegularExpression("PositionKp +600 +900 +changed")))
      << dry.out.toStdString();
  EXPECT_TRUE(dry.out.contains("give --yes"));
  EXPECT_TRUE(emulator.Writes().empty());

  const CliRun load = Kelvara({"load", Path("file.json"), "--port", "COM1", "--yes"});
  EXPECT_EQ(load.exitCode, 0) << load.err.toStdString();
  std::map<int, int> last;
  for (const auto& [reg, value] : emulator.Writes()) last[reg] = value;
  EXPECT_EQ(last[6], 900);
  EXPECT_EQ(last[14], 3);
  EXPECT_EQ(last[25], 5);
  EXPECT_EQ(last[24], 40000);
  // Only rows that differ from the drive are written.
  EXPECT_FALSE(last.count(7)) << "unchanged registers are not written";

  const CliRun again = Kelvara({"save", Path("after.json"), "--port", "COM1"});
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  const ParameterFileResult after = LoadParameterFile(Path("after.json"));
  ASSERT_TRUE(after.set);
  // A second save, made after the load, shows the drive now holds FileSet's values in every row it
  // saves.
  for (const ParameterEntry& e : after.set->entries()) {
    EXPECT_EQ(e.raw, FileSet().Find(e.id)->raw) << Info(e.id).key;
  }
}

TEST_F(ParamsCommandE2E, SaveOnAFullDiskFailsAndKeepsTheOldFile) {
  EmulatorProcess emulator;
  ASSERT_TRUE(emulator.started()) << emulator.error().toStdString();
  WriteFile(Path("drive.json"), Good());
  // A full disk: every write past 200 bytes fails with EFBIG (SIGXFSZ ignored, or the
  // signal would end the tool); the file needs more.
  const CliRun save = Kelvara({"save", Path("drive.json"), "--port", "COM1"}, [] {
    // Runs in the child before the tool starts, so only the tool gets the 200-byte file size
    // limit.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 200;
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(save.exitCode, 1) << save.out.toStdString();
  EXPECT_FALSE(save.out.contains("Saved")) << save.out.toStdString();
  EXPECT_TRUE(save.err.contains("File too large")) << save.err.toStdString();
  QFile kept(Path("drive.json"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // The earlier file is unchanged byte for byte.
  EXPECT_EQ(kept.readAll(), Good());
  // Hidden files are listed too, so a leftover temporary file would also fail this check.
  EXPECT_EQ(QDir(files.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"drive.json"});
}

TEST_F(ParamsCommandE2E, SaveOverASpecialFileIsRefusedAndLeavesIt) {
  EmulatorProcess emulator;
  ASSERT_TRUE(emulator.started()) << emulator.error().toStdString();
  // As root a device node of our own, never a real one; otherwise /dev/null is only looked at.
  QString device = QStringLiteral("/dev/null");
  if (geteuid() == 0) {
    device = Path("null");
    // Makes a character device inside the scratch folder, so no device in /dev is touched.
    ASSERT_EQ(mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
  }
  ASSERT_TRUE(QDir(files.path()).mkdir("folder.json"));
  ASSERT_EQ(mkfifo(QFile::encodeName(Path("fifo.json")).constData(), 0600), 0);
  ASSERT_TRUE(WriteParameterFile(Path("real.json"), FileSet()) == std::nullopt);
  ASSERT_TRUE(QFile::link(Path("real.json"), Path("link.json")));
  // Each target is paired with its file type, checked again after the refused save.
  const std::pair<QString, mode_t> targets[] = {{device, S_IFCHR},
                                                 {Path("folder.json"), S_IFDIR},
                                                 {Path("fifo.json"), S_IFIFO},
                                                 {Path("link.json"), S_IFLNK}};
  for (const auto& [target, type] : targets) {
    const CliRun save = Kelvara({"save", target, "--port", "COM1"});
    EXPECT_EQ(save.exitCode, 1) << target.toStdString();
    EXPECT_TRUE(save.err.contains("not a regular file")) << save.err.toStdString();
    struct stat st {};
    // lstat looks at the link itself, not its target, so an unchanged type shows no target was
    // replaced or followed.
    ASSERT_EQ(lstat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, type) << target.toStdString();
  }
  // The link's target still loads as a parameter file.
  EXPECT_TRUE(LoadParameterFile(Path("real.json")).set) << "the link's file is untouched";
}

TEST_F(ParamsCommandE2E, AFifoOrAHugeFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(QFile::encodeName(Path("fifo.json")).constData(), 0600), 0);
  ASSERT_TRUE(WriteParameterFile(Path("good.json"), FileSet()) == std::nullopt);
  {
    QFile big(Path("big.json"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 64 << 20 bytes is 64 MiB, sparse, so it takes almost no disk.
    ASSERT_TRUE(big.resize(64 << 20));  // sparse
  }
  // Opening a FIFO for reading would block until a writer came; an exit code of 2 within
  // RunKelvara's limit shows the tool refused it before opening it.
  const CliRun fifo = Kelvara({"diff", Path("fifo.json"), Path("good.json")});
  EXPECT_EQ(fifo.exitCode, 2);
  EXPECT_TRUE(fifo.err.contains("it is a FIFO (named pipe), not a regular file")) << fifo.err.toStdString();
  const CliRun big = Kelvara({"diff", Path("good.json"), Path("big.json")});
  EXPECT_EQ(big.exitCode, 2);
  EXPECT_TRUE(big.err.contains("too large")) << big.err.toStdString();
  // A name with a line break still gives one line.
  const CliRun odd = Kelvara({"diff", Path("good.json"), Path("a\nb\x1b[2J.json")});
  EXPECT_EQ(odd.exitCode, 2);
  EXPECT_EQ(odd.err.count('\n'), 1) << odd.err.toStdString();
  EXPECT_TRUE(odd.err.contains("a\\nb\\x1b[2J.json")) << odd.err.toStdString();
}

// A load from a script: the backup beside the file, a write whose replies were lost read back
// as written, and --store with SaveToDrive's message.
TEST_F(ParamsCommandE2E, LoadBacksUpReadsBackAndStores) {
  // Every write's replies are dropped, as in AWriteWhoseRepliesWereLostIsReadBack, so the CLI must
  // read the write back to report it written.
  EmulatorProcess emulator({"--drop-write-replies", "12"});
  ASSERT_TRUE(emulator.started()) << emulator.error().toStdString();
  ASSERT_TRUE(WriteParameterFile(Path("lines.json"), OtherEncoderLines()) == std::nullopt);
  const CliRun load = Kelvara({"load", Path("lines.json"), "--port", "COM1", "--yes", "--store"});
  EXPECT_EQ(load.exitCode, 0) << load.err.toStdString();
  EXPECT_TRUE(load.out.contains("register 19 (EncoderLines) = 2000: written\n")) << load.out.toStdString();
  EXPECT_TRUE(load.out.endsWith("Download successfully!\n")) << load.out.toStdString();
  EXPECT_EQ(emulator.Writes().back(), (std::pair<int, int>{12, 1}));
  const QStringList backups =
      QDir(files.path()).entryList({QStringLiteral("kelvara-backup-*-COM1.json")}, QDir::Files);
  // Exactly one backup is made, in the loaded file's folder.
  ASSERT_EQ(backups.size(), 1) << backups.join(' ').toStdString();
  EXPECT_TRUE(load.out.contains(QDir::toNativeSeparators(files.filePath(backups[0])))) << load.out.toStdString();
  const ParameterFileResult kept = LoadParameterFile(files.filePath(backups[0]));
  ASSERT_TRUE(kept.set) << kept.error.toStdString();
  // The backup holds the drive's value from before the load.
  EXPECT_EQ(kept.set->Find(ParameterId::kEncoderLines)->raw[0], 4000);

  // Loading the backup puts the drive back.
  const CliRun undo = Kelvara({"load", files.filePath(backups[0]), "--port", "COM1", "--yes"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err.toStdString();
  EXPECT_TRUE(undo.out.contains("register 19 (EncoderLines) = 4000: written\n")) << undo.out.toStdString();
}

struct CliFailure {
  const char* name;
  QStringList emulatorArgs;
  QStringList args;  // "@" stands for the scratch folder
  // An empty file field means no in.json is written.
  QByteArray file;   // written to @/in.json first when not empty
  int exitCode;
  const char* reason;
};
void PrintTo(const CliFailure& c, std::ostream* os) { *os << c.name; }

class ParamsCommandFailureE2E : public ParamsCommandE2E,
                                public ::testing::WithParamInterface<CliFailure> {};

TEST_P(ParamsCommandFailureE2E, ExitsNonZeroWithOneLineOnStderr) {
  const CliFailure& c = GetParam();
  EmulatorProcess emulator(c.emulatorArgs);
  ASSERT_TRUE(emulator.started());
  if (!c.file.isEmpty()) WriteFile(Path("in.json"), c.file);
  QStringList args;
  // Replaces every "@" with the scratch folder path.
  for (const QString& a : c.args) args << QString(a).replace("@", files.path());
  const CliRun r = Kelvara(args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
  EXPECT_TRUE(r.err.endsWith('\n'));
  // Exactly one line on stderr, ending in a newline.
  EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.reason))) << r.err.toStdString();
  // Only these two cases get past the comparison and write before the drive goes silent; in every
  // other case nothing may be written.
  if (c.name != std::string("LinkLostDuringLoad") && c.name != std::string("StoreUnanswered")) {
    EXPECT_TRUE(emulator.Writes().empty());
  }
}

// Across these cases, bad or missing files, ports and drives exit with 1, and option errors exit
// with 2. StoreUnanswered lets the single EncoderLines write through, then goes silent before the
// store.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParamsCommandFailureE2E,
    ::testing::Values(
        CliFailure{"BadFile", {}, {"load", "@/in.json", "--port", "COM1", "--yes"},
                   Replaced(Good(), "\"version\": 1", "\"version\": 7"), 1, "version: 7 is newer"},
        CliFailure{"MissingFile", {}, {"load", "@/none.json", "--port", "COM1"}, {}, 1,
                   "Cannot read"},
        CliFailure{"NoSuchPort", {}, {"save", "@/out.json", "--port", "COM9"}, {}, 1,
                   "COM9 is not present"},
        CliFailure{"SilentDrive", {"--silent"}, {"save", "@/out.json", "--port", "COM1"}, {}, 1,
                   "no answer from the drive on COM1 reading register 6"},
        CliFailure{"LinkLostDuringLoad", {"--silent-after", "11"},
                   {"load", "@/in.json", "--port", "COM1", "--yes"}, Good(), 1,
                   "; not written: "},
        CliFailure{"NoPortGiven", {}, {"save", "@/out.json"}, {}, 2, "save needs --port COMn"},
        CliFailure{"StoreWithoutYes", {}, {"load", "@/in.json", "--port", "COM1", "--store"}, Good(), 2,
                   "--store needs --yes"},
        CliFailure{"StoreUnanswered", {"--silent-after", "9"},
                   {"load", "@/in.json", "--port", "COM1", "--yes", "--store"},
                   ParameterFileText(OtherEncoderLines()), 1, "Com Error"},
        CliFailure{"BadBaud", {}, {"save", "@/out.json", "--port", "COM1", "--baud", "57600"}, {},
                   2, "--baud: 57600"},
        CliFailure{"UnknownCommand", {}, {"restore", "@/in.json"}, {}, 2, "unknown command"},
        CliFailure{"HistoryWithoutDrive", {},
                   {"save", "@/out.json", "--port", "COM1", "--history", "sqlite:@/h.sqlite"}, {}, 2,
                   "--history is for recording a visit"},
        CliFailure{"DriveWithoutName", {}, {"save", "@/out.json", "--port", "COM1", "--drive"}, {}, 2,
                   "--drive needs a value"},
        CliFailure{"DriveForDiff", {}, {"diff", "@/in.json", "@/in.json", "--drive", "Press 3"}, Good(), 2,
                   "unknown option \"--drive\" for diff"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvara
