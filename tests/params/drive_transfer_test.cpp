// What a load reports for each register, from its write's answer and the read-back; and the
// backup's name and file.
#include "params/drive_transfer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "params/factory_set.h"
#include "params/load_backup.h"
#include "params/parameter_file.h"
#include "support/qt_print.h"

namespace kelvara {
namespace {

using State = RegisterResult::State;
using Verdict = RegisterResult::Verdict;

// Every result built here asks the drive for 2000. A readBack of 2000 therefore confirms the
// write, and any other number shows what the drive holds instead. The defaults name the
// encoder-lines parameter at register 19.
RegisterResult Result(State state, std::optional<int> readBack, bool readFailed = false,
                      ParameterId id = ParameterId::kEncoderLines, int reg = 19) {
  RegisterResult r;
  r.write = RegisterWrite{id, reg, 2000};
  r.state = state;
  r.readBack = readBack;
  r.readFailed = readFailed;
  return r;
}

// The table pins how verdict() weighs the write's answer against the read-back. A matching
// read-back makes even a lost reply "written", and a differing one makes even an answered write
// "not written". Only a lost reply without a read-back value is uncertain, whether the read-back
// failed or, as for register 25, is not taken.
TEST(LoadOutcome, EachRegisterSaysWhatTheDriveHolds) {
  struct Case {
    const char* what;
    RegisterResult result;
    Verdict verdict;
    const char* text;
  };
  const Case cases[] = {
      {"answered and read back", Result(State::kWritten, 2000), Verdict::kWritten, "written"},
      {"reply lost, the drive took it", Result(State::kFailed, 2000), Verdict::kWritten, "written"},
      {"reply lost, the drive did not take it", Result(State::kFailed, 4000), Verdict::kNotWritten,
       "not written (the drive holds 4000)"},
      {"answered, but the drive holds another value", Result(State::kWritten, 1999),
       Verdict::kNotWritten, "not written (the drive holds 1999)"},
      {"reply lost and the read-back too", Result(State::kFailed, std::nullopt, true),
       Verdict::kUncertain, "uncertain: the drive did not answer"},
      {"answered, read-back lost", Result(State::kWritten, std::nullopt, true), Verdict::kWritten,
       "written"},
      {"a test-move register, answered", Result(State::kWritten, std::nullopt, false, ParameterId::kRepeat, 25),
       Verdict::kWritten, "written"},
      {"a test-move register, reply lost", Result(State::kFailed, std::nullopt, false, ParameterId::kRepeat, 25),
       Verdict::kUncertain, "uncertain: the drive did not answer"},
      {"never sent", Result(State::kNotSent, std::nullopt), Verdict::kNotWritten, "not written"},
  };
  // Each case's description is streamed into the failure message, so a broken row names itself.
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.verdict(), c.verdict) << c.what;
    EXPECT_EQ(VerdictText(c.result), QString::fromLatin1(c.text)) << c.what;
  }
}

// One answered write and one lost reply confirmed by its read-back. The outcome is ok() even
// though linkFailed() is true, so a lost reply counts against the link but not against the result.
TEST(LoadOutcome, SummaryAndWhatTheToolRecords) {
  WriteOutcome all;
  all.results = {Result(State::kWritten, 2000), Result(State::kFailed, 2000)};
  EXPECT_TRUE(all.ok());
  EXPECT_TRUE(all.linkFailed());
  EXPECT_EQ(WriteOutcomeSummary(all), "All 2 changed registers written.");

  // One result in each state. The summary groups register numbers by verdict in a fixed order:
  // written, then not written, then uncertain.
  WriteOutcome lost;
  lost.results = {Result(State::kWritten, std::nullopt, false, ParameterId::kPositionKp, 6),
                  Result(State::kFailed, std::nullopt, true, ParameterId::kGearNumerator, 14),
                  Result(State::kNotSent, std::nullopt, false, ParameterId::kEncoderLines, 19)};
  EXPECT_FALSE(lost.ok());
  EXPECT_EQ(WriteOutcomeSummary(lost),
            "The link was lost: registers written: 6; not written: 19; uncertain, the drive did "
            "not answer: 14.");
  // Index 1 is the register-14 result whose reply and read-back were both lost. Its line shows the
  // parameter's key and the requested value 2000.
  EXPECT_EQ(WriteOutcomeLines(lost)[1],
            "register 14 (CAM_numerator) = 2000: uncertain: the drive did not answer");

  // The drive answered but reads back 4000 instead of 2000. The link did not fail, yet the outcome
  // is not ok and nothing counts as written.
  WriteOutcome refused;
  refused.results = {Result(State::kWritten, 4000)};
  EXPECT_FALSE(refused.linkFailed());
  EXPECT_EQ(WriteOutcomeSummary(refused),
            "The drive did not take every value: registers written: none; not written: 19.");
  // The tool records what the drive holds: the value read back, else the answered write.
  const std::vector<RegisterWrite> held = lost.Held();
  // Of the three results in lost, only register 6 was answered. Register 14 has no read-back and
  // register 19 was never sent, so neither is recorded.
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].reg, 6);
  ASSERT_EQ(refused.Held().size(), 1u);
  // The record keeps the read-back 4000 rather than the requested 2000.
  EXPECT_EQ(refused.Held()[0].value, 4000);
}

TEST(LoadBackup, NameFileAndContent) {
  // The time carries a one-hour offset. The file name uses the wall-clock 10:15:02 as given, not
  // the UTC time.
  const QDateTime when(QDate(2026, 12, 13), QTime(10, 15, 2), QTimeZone(3600));
  EXPECT_EQ(BackupFileName(when, QStringLiteral("COM1")), "kelvara-backup-20261213-101502-COM1.json");
  // Dots, slashes, the space, the colon and the asterisk are all dropped, leaving only "xy" from
  // the port name.
  EXPECT_EQ(BackupFileName(when, QStringLiteral("../x y:*")), "kelvara-backup-20261213-101502-xy.json");
  // An empty port name becomes "drive" in the file name.
  EXPECT_EQ(BackupFileName(when, QString()), "kelvara-backup-20261213-101502-drive.json");

  // The drive's set is the factory set without the parameters ReadBack() rejects, matching what
  // reading a drive yields.
  ParameterSet drive = test::FactoryPositionSet();
  for (ParameterId id : PositionParameters()) {
    if (!ReadBack(id)) drive.Remove(id);  // as read from the drive: no test move
  }
  const ParameterSet loaded = test::FactoryPositionSet();
  // With an empty MoveGlobals the backup gets no test-move parameters. Its note names the loaded
  // file and says the drive holds none.
  const ParameterSet unknownMove = BackupSet(drive, loaded, MoveGlobals{}, QStringLiteral("a.json"),
                                             QStringLiteral("COM1"));
  EXPECT_FALSE(unknownMove.Has(ParameterId::kTopSpeed));
  EXPECT_TRUE(unknownMove.note.startsWith("The drive's values before a.json was loaded.")) << unknownMove.note.toStdString();
  EXPECT_TRUE(unknownMove.note.contains("holds none")) << unknownMove.note.toStdString();
  // The six numbers follow the factory set's test-move values in order. The last one, 5, is
  // therefore expected in kRepeat's register.
  const ParameterSet knownMove = BackupSet(drive, loaded, MoveGlobals{3333, 10, 0, 40000, 100, 5},
                                           QStringLiteral("a.json"), QStringLiteral("COM1"));
  ASSERT_TRUE(knownMove.Has(ParameterId::kRepeat));
  EXPECT_EQ(knownMove.Find(ParameterId::kRepeat)->raw[0], 5);

  QTemporaryDir dir;
  // The file name takes its port, COM1, from the backup set rather than from the factory set's
  // COM3.
  const BackupResult first = WriteBackup(dir.path(), unknownMove, when);
  ASSERT_EQ(first.error, std::nullopt);
  EXPECT_EQ(first.path, QDir(dir.path()).filePath("kelvara-backup-20261213-101502-COM1.json"));
  // A second load within the same second keeps the first backup.
  const BackupResult second = WriteBackup(dir.path(), knownMove, when);
  ASSERT_EQ(second.error, std::nullopt);
  // An existing name gets "-2" before ".json" instead of being overwritten.
  EXPECT_EQ(second.path, QDir(dir.path()).filePath("kelvara-backup-20261213-101502-COM1-2.json"));
  const ParameterFileResult read = LoadParameterFile(first.path);
  ASSERT_TRUE(read.set) << read.error.toStdString();
  EXPECT_EQ(read.set->entries().size(), unknownMove.entries().size());
  // The file read back from disk holds the same entries, including the drive's 4000 encoder lines.
  EXPECT_EQ(read.set->Find(ParameterId::kEncoderLines)->raw[0], 4000);

  // A folder that does not exist is not created, and the result carries an error instead of a
  // path.
  const BackupResult nowhere = WriteBackup(dir.filePath("no such folder"), unknownMove, when);
  ASSERT_TRUE(nowhere.error);
  EXPECT_TRUE(nowhere.error->startsWith("Cannot write")) << nowhere.error->toStdString();
}

}  // namespace
}  // namespace kelvara
