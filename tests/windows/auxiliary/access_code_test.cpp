// The access code's digest: PBKDF2-HMAC-SHA256, the comparison, the settings and the command
// that sets a site's own code.
#include "common/access_code.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ini_text.h"
#include "common/access_code_command.h"

namespace kelvara {
namespace {

// The factory code of the KTR425 service tools.
const QString kFactoryCode = QStringLiteral("907318");

// Test-side check of a code against a stored record. The code's UTF-8 bytes are derived with the
// record's own salt and iteration count, and the result is compared with the stored hash through
// ConstantTimeEqual. A record with a different salt or count therefore gives a different digest
// for the same code.
bool Accepts(const AccessCodeRecord& record, const QString& code) {
  return ConstantTimeEqual(Pbkdf2Sha256::Derive(code.toUtf8(), record.salt, record.iterations), record.hash);
}

// Each case pairs a password, a salt and a round count with the expected key written as hex. The
// 64 hex digits mean Derive yields 32 bytes, the same length the stored hash has. The cases vary
// the round count (1, 2, 4096), then the password alone, then use long inputs for both.
TEST(Pbkdf2Sha256, KnownVectors) {
  struct Case {
    const char *password, *salt;
    int iterations;
    const char* key;
  };
  const Case cases[] = {
      {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
      {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
      {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
      {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1"},
  };
  for (const Case& c : cases) {
    // Comparing hex strings makes a failure print readable digits, and the password and round
    // count name the failing case.
    EXPECT_EQ(Pbkdf2Sha256::Derive(c.password, c.salt, c.iterations).toHex(), QByteArray(c.key))
        << c.password << " " << c.iterations;
  }
}

// Step(n) runs up to n more rounds and returns true once all rounds are done. With 4096 rounds and
// slices of 1000, calls one to four end at 1000, 2000, 3000 and 4000 rounds and return false. The
// fifth runs the last 96 and returns true, so the loop counts 4.
TEST(Pbkdf2Sha256, SlicesGiveTheSameKey) {
  Pbkdf2Sha256 job("password", "salt", 4096);
  int slices = 0;
  while (!job.Step(1000)) ++slices;
  EXPECT_EQ(slices, 4);
  // The sliced key must equal the one-shot vector for the same inputs.
  EXPECT_EQ(job.key().toHex(), "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43");
  // A job that was never stepped has run none of its 10 rounds, so key() is still empty.
  EXPECT_TRUE(Pbkdf2Sha256("x", "y", 10).key().isEmpty()) << "no key before the last round";
}

// Unequal lengths compare unequal even when one array is a prefix of the other, and two empty
// arrays compare equal.
TEST(ConstantTimeEqual, ComparesLengthAndEveryByte) {
  EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
  EXPECT_TRUE(ConstantTimeEqual("", ""));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "Abc"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abcd"));
  // The explicit size of 3 keeps the bytes after the NUL, so the comparison must reach the third
  // byte to see the difference.
  EXPECT_FALSE(ConstantTimeEqual(QByteArray("a\0c", 3), QByteArray("a\0d", 3)));
}

TEST(AccessCode, TheFactoryRecordIsTheFactoryCodeExactly) {
  const AccessCodeRecord factory = FactoryAccessCode();
  EXPECT_EQ(factory.salt.size(), kAccessCodeSaltBytes);
  // 32 bytes is the size of a SHA-256 digest and of every key in the vectors above.
  EXPECT_EQ(factory.hash.size(), 32);
  EXPECT_TRUE(Accepts(factory, kFactoryCode));
  // These are near misses: a space before or after, one digit changed, one digit short, one digit
  // extra, and the empty string. None is trimmed or padded before derivation.
  for (const char* wrong : {"907318 ", " 907318", "907319", "90731", "9073180", ""}) {
    EXPECT_FALSE(Accepts(factory, QString::fromLatin1(wrong))) << '"' << wrong << '"';
  }
}

// Fixture for the settings-file tests. Each test gets its own temporary folder, and Path() names
// one fixed file in it that the test writes, reads and replaces.
class AccessCodeSettings : public ::testing::Test {
 protected:
  QString Path() const { return dir.filePath("kelvara.conf"); }
  void Write(const QByteArray& text) const {
    QFile file(Path());
    // ASSERT_TRUE inside a void helper ends only Write, not the calling test, so a failed open is
    // reported but the test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }
  // Returns the file's bytes, or an empty array when the file cannot be opened, so a missing file
  // reads as empty.
  QByteArray Text() const {
    QFile file(Path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir dir;
};

TEST_F(AccessCodeSettings, NoFileOrNoAccessGroupMeansTheFactoryCode) {
  // The null entry must come first. Nothing has been written yet, so it covers the missing file;
  // the later entries overwrite the same file with text that has no [access] group.
  for (const char* text : {static_cast<const char*>(nullptr), "[General]\nlanguage=en\n", "; comment\nkey=1\n"}) {
    if (text) Write(text);
    const AccessCodeSetting setting = ReadAccessCodeFile(Path());
    ASSERT_TRUE(setting.record) << (text ? text : "no file") << setting.problem.toStdString();
    // With no [access] group the reader falls back to the factory record, so its hash equals
    // FactoryAccessCode()'s.
    EXPECT_EQ(setting.record->hash, FactoryAccessCode().hash);
  }
}

TEST_F(AccessCodeSettings, AStoredCodeReplacesTheFactoryOneAndIsNeverWrittenInTheClear) {
  // StoreAccessCode returns no value on success and an error text otherwise.
  ASSERT_EQ(StoreAccessCode(Path(), QStringLiteral("site-4711")), std::nullopt);
  const auto record = ReadAccessCodeFile(Path()).record;
  ASSERT_TRUE(record);
  EXPECT_TRUE(Accepts(*record, QStringLiteral("site-4711")));
  EXPECT_FALSE(Accepts(*record, kFactoryCode));
  // A newly stored record uses the current iteration count, kAccessCodeIterations.
  EXPECT_EQ(record->iterations, kAccessCodeIterations);

  const QByteArray text = Text();
  // Only derived values reach the file; the code text itself does not.
  EXPECT_FALSE(text.contains("site-4711"));
  EXPECT_TRUE(text.contains("[access]"));
  // QSettings reads what was written.
  QSettings qt(Path(), QSettings::IniFormat);
  // The file is written by the tool's own writer but read back here by QSettings' INI parser, so
  // the keys sit under access/ where a standard reader also finds them.
  EXPECT_EQ(qt.value("access/hash").toString(), QString::fromLatin1(record->hash.toHex()));
  EXPECT_EQ(qt.value("access/iterations").toInt(), kAccessCodeIterations);

  // A fresh salt every time: the same code never gives the same digest twice.
  ASSERT_EQ(StoreAccessCode(Path(), QStringLiteral("site-4711")), std::nullopt);
  const auto again = ReadAccessCodeFile(Path()).record;
  ASSERT_TRUE(again);
  // Storing the same code again picks a new salt, and that alone changes the hash.
  EXPECT_NE(again->salt, record->salt);
  EXPECT_NE(again->hash, record->hash);
  // The second store replaces the group rather than adding a second [access] header.
  EXPECT_EQ(Text().count("[access]"), 1);
  EXPECT_TRUE(StoreAccessCode(Path(), QString()).has_value()) << "an empty code is refused";
}

TEST_F(AccessCodeSettings, StoringKeepsTheOtherSettingsAndReplacesADamagedFile) {
  // The [access] group sits between two other groups. After storing, [General]'s language and
  // [window]'s x must read as before, and the old record must no longer be in force.
  Write("[General]\nlanguage=en\n\n[access]\nhash=00\nsalt=11\niterations=1\n\n[window]\nx=10\n");
  ASSERT_EQ(StoreAccessCode(Path(), QStringLiteral("abc")), std::nullopt);
  QSettings qt(Path(), QSettings::IniFormat);
  EXPECT_EQ(qt.value("language").toString(), "en");
  EXPECT_EQ(qt.value("window/x").toInt(), 10);
  EXPECT_TRUE(Accepts(*ReadAccessCodeFile(Path()).record, QStringLiteral("abc")));

  // The way out of a locked gate: a damaged file is replaced by a good one.
  Write(QByteArray("\x00\x01junk[acc", 9));
  // The damaged file yields no record. StoreAccessCode does not need to read it first: it writes a
  // whole new file that accepts the new code.
  ASSERT_FALSE(ReadAccessCodeFile(Path()).record);
  ASSERT_EQ(StoreAccessCode(Path(), QStringLiteral("abc")), std::nullopt);
  EXPECT_TRUE(Accepts(*ReadAccessCodeFile(Path()).record, QStringLiteral("abc")));
}

// Each case writes an [access] group holding only its non-empty keys. Every case must give no
// record and a problem that names the group.
TEST_F(AccessCodeSettings, IncompleteOrMalformedKeysAcceptNoCode) {
  const QString goodSalt = QString::fromLatin1(FactoryAccessCode().salt.toHex());
  const QString goodHash = QString::fromLatin1(FactoryAccessCode().hash.toHex());
  struct Case {
    const char* name;
    QString salt, iterations, hash;
  };
  // A 62-digit hash is 31 bytes, one short of the derived key. An odd salt leaves a digit over
  // after pairing. Zero rounds and 2000000000 rounds are both refused, while 100000 is accepted by
  // the control below.
  const Case cases[] = {
      {"no keys", "", "", ""},
      {"no hash", goodSalt, "100000", ""},
      {"no salt", "", "100000", goodHash},
      {"hash not hex", goodSalt, "100000", goodHash.left(62) + "zz"},
      {"hash too short", goodSalt, "100000", goodHash.left(62)},
      {"odd salt", goodSalt + "a", "100000", goodHash},
      {"no count", goodSalt, "", goodHash},
      {"zero count", goodSalt, "0", goodHash},
      {"huge count", goodSalt, "2000000000", goodHash},
      {"count not a number", goodSalt, "many", goodHash},
  };
  for (const Case& c : cases) {
    QString text = "[access]\n";
    // Empty fields are left out of the text, so "no hash" means the key is absent, not present and
    // empty.
    if (!c.salt.isEmpty()) text += "salt=" + c.salt + "\n";
    if (!c.iterations.isEmpty()) text += "iterations=" + c.iterations + "\n";
    if (!c.hash.isEmpty()) text += "hash=" + c.hash + "\n";
    Write(text.toUtf8());
    const AccessCodeSetting setting = ReadAccessCodeFile(Path());
    EXPECT_FALSE(setting.record.has_value()) << c.name;
    EXPECT_TRUE(setting.problem.contains("[access]")) << c.name;
  }
  // The good keys, once as a control and once with a key given twice.
  const QByteArray good = "[access]\nsalt=" + goodSalt.toLatin1() + "\niterations=100000\nhash=" + goodHash.toLatin1() + "\n";
  Write(good);
  EXPECT_TRUE(ReadAccessCodeFile(Path()).record.has_value());
  // Appending a second hash line turns an accepted file into a refused one, so a repeated key
  // counts as malformed.
  Write(good + "hash=" + goodHash.toLatin1() + "\n");
  EXPECT_FALSE(ReadAccessCodeFile(Path()).record.has_value()) << "a key given twice";
}

// A settings file that exists but cannot be read, or is not INI, must not fall back to the
// factory code: that would let a damaged or emptied file open the gate.
TEST_F(AccessCodeSettings, AFileThatCannotBeReadOrParsedLocksTheGate) {
  struct Case {
    const char* name;
    QByteArray text;
  };
  // Each of these texts exists on disk yet gives no record. Unlike a missing file or a file
  // without the group, they do not fall back to the factory code.
  const Case texts[] = {
      {"empty", ""},
      {"blank lines", "\n \n\t\n"},
      {"not INI", "hello world\n"},
      {"cut off in a header", "[General]\nx=1\n[acc"},
      {"NUL bytes", QByteArray("[access]\nsalt=\0\0\0\n", 18)},
      {"not UTF-8", "[access]\nsalt=\xff\xfe\n"},
      {"key without a name", "[access]\n=123\n"},
  };
  for (const Case& c : texts) {
    Write(c.text);
    const AccessCodeSetting setting = ReadAccessCodeFile(Path());
    EXPECT_FALSE(setting.record.has_value()) << c.name;
    // The problem text starts with the file's path, which tells the user which file to repair.
    EXPECT_TRUE(setting.problem.startsWith(Path())) << c.name << ": " << setting.problem.toStdString();
  }

  QFile::remove(Path());
  // A folder stands at the settings path.
  ASSERT_TRUE(QDir(dir.path()).mkdir("kelvara.conf"));
  EXPECT_FALSE(ReadAccessCodeFile(Path()).record.has_value()) << "a folder";
  ASSERT_TRUE(QDir(dir.path()).rmdir("kelvara.conf"));

  // QFile::link makes Path() a symbolic link to gone.conf, which does not exist.
  ASSERT_TRUE(QFile::link(dir.filePath("gone.conf"), Path()));
  const AccessCodeSetting dangling = ReadAccessCodeFile(Path());
  EXPECT_FALSE(dangling.record.has_value()) << "a link to nothing";
  EXPECT_TRUE(dangling.problem.contains("link to nothing")) << dangling.problem.toStdString();
  QFile::remove(Path());

  // This is a FIFO with no writer. Reading it must not wait for one, or the test would hang here.
  ASSERT_EQ(mkfifo(QFile::encodeName(Path()).constData(), 0600), 0);
  EXPECT_FALSE(ReadAccessCodeFile(Path()).record.has_value()) << "a FIFO (read without blocking)";
  QFile::remove(Path());

  if (geteuid() != 0) {  // root reads every file
    Write("[General]\nx=1\n");
    // The file is owner-write only, so opening it for reading fails for a non-root user.
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::WriteOwner));
    EXPECT_FALSE(ReadAccessCodeFile(Path()).record.has_value()) << "unreadable";
  }
}

TEST_F(AccessCodeSettings, StoringRefusesATargetThatIsNotARegularFile) {
  // A link (to a file here; to a device node it once replaced the node with a file), a FIFO
  // and a folder are left exactly as they are.
  const QString target = dir.filePath("elsewhere.conf");
  {
    // A real file with known content, so the test can check that the link's target is untouched
    // after the refused store.
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nx=1\n");
  }
  ASSERT_TRUE(QFile::link(target, Path()));
  auto error = StoreAccessCode(Path(), QStringLiteral("abc"));
  ASSERT_TRUE(error.has_value());
  // The error says why the store was refused, and the link itself stays a link.
  EXPECT_TRUE(error->contains("not a regular file")) << error->toStdString();
  EXPECT_TRUE(QFileInfo(Path()).isSymLink());
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "[General]\nx=1\n");
  QFile::remove(Path());

  ASSERT_EQ(mkfifo(QFile::encodeName(Path()).constData(), 0600), 0);
  EXPECT_TRUE(StoreAccessCode(Path(), QStringLiteral("abc")).has_value());
  struct stat st {};
  // lstat examines the path itself rather than following it, so this checks the FIFO was not
  // replaced by a file.
  ASSERT_EQ(lstat(QFile::encodeName(Path()).constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  QFile::remove(Path());

  ASSERT_TRUE(QDir(dir.path()).mkdir("kelvara.conf"));
  EXPECT_TRUE(StoreAccessCode(Path(), QStringLiteral("abc")).has_value());
  EXPECT_TRUE(QFileInfo(Path()).isDir());
  // The only regular file left in the folder is elsewhere.conf from the first step. A second entry
  // would be a temporary file left behind by the refused store.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

// WithoutIniGroup must find where a group starts and ends by the same line rules ParseIniText
// uses. Each input is first checked to parse; then every access group is dropped and the rest kept
// byte for byte.
TEST(IniText, RemovingAGroupReadsLinesAsTheReaderDoes) {
  struct Case {
    const char* name;
    QByteArray text;
    QByteArray kept;
  };
  // In "group twice" both access groups go. In "continued value kept whole" the trailing backslash
  // carries the line on, so "[access]" is part of x's value and the text comes back unchanged.
  const Case cases[] = {
      {"group in the middle", "a=1\n[access]\nhash=00\n[window]\nx=1\n", "a=1\n[window]\nx=1\n"},
      {"group twice", "[access]\nk=1\n[g]\nx=1\n[access]\nk=2\n", "[g]\nx=1\n"},
      // Found by fuzzing: a header continued over two lines is still the group's header.
      {"continued header", "[acces\\\ns]\nhash=00\n[g]\nx=1\n", "[g]\nx=1\n"},
      {"continued value kept whole", "[g]\nx=1\\\n[access]\n", "[g]\nx=1\\\n[access]\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ParseIniText(c.text).ok()) << c.name;
    const QByteArray kept = WithoutIniGroup(c.text, QStringLiteral("access"));
    EXPECT_EQ(kept, c.kept) << c.name;
    // The result is parsed again to confirm that no access group survives in it.
    EXPECT_FALSE(ParseIniText(kept).groups.contains(QStringLiteral("access"))) << c.name;
  }
}

// Runs the set-code command against the fixture's file with scripted answers and collects what the
// command prints.
class SetAccessCodeCommand : public AccessCodeSettings {
 protected:
  // Answers the prompts in turn; after the last answer the input ends.
  int Run(QStringList answers) {
    // Each prompt call records the prompt and hands out the next answer; an empty list gives
    // nullopt. The command's return value is its exit code.
    QTextStream out(&output);
    return SetAccessCode(
        Path(),
        [&](const QString& prompt) -> std::optional<QString> {
          prompts << prompt;
          if (answers.isEmpty()) return std::nullopt;
          return answers.takeFirst();
        },
        out);
  }
  // False both when the file gives no record and when the record refuses the code.
  bool StoredCodeIs(const QString& code) {
    const auto record = ReadAccessCodeFile(Path()).record;
    return record && Accepts(*record, code);
  }
  QString output;
  QStringList prompts;
};

TEST_F(SetAccessCodeCommand, StoresACodeTypedTwice) {
  // There are two prompts, the code and its repetition, and the exit code is 0 on success.
  EXPECT_EQ(Run({QStringLiteral("new code 1"), QStringLiteral("new code 1")}), 0);
  EXPECT_EQ(prompts.size(), 2);
  EXPECT_TRUE(StoredCodeIs(QStringLiteral("new code 1")));
  // The output names the file that was written but never echoes the code.
  EXPECT_TRUE(output.contains(Path()));
  EXPECT_FALSE(output.contains(QStringLiteral("new code 1"))) << "the code is never shown";
}

TEST_F(SetAccessCodeCommand, ChangesNothingOnAMismatchAnEmptyCodeOrTheEndOfInput) {
  // The four inputs are a mismatched repeat, an empty code twice, input ending after the first
  // answer, and input ending at once.
  const QStringList cases[] = {
      {QStringLiteral("abc123"), QStringLiteral("abc124")},
      {QString(), QString()},
      {QStringLiteral("abc123")},
      {},
  };
  for (const auto& answers : cases) {
    output.clear();
    EXPECT_EQ(Run(answers), 1);
    EXPECT_FALSE(output.isEmpty());
    // Nothing is written in any case, so the missing file still reads as the factory record and
    // accepts the factory code.
    EXPECT_TRUE(StoredCodeIs(kFactoryCode)) << output.toStdString();
  }
}

TEST_F(SetAccessCodeCommand, AFailedWriteIsReportedWithANonZeroExit) {
  // A folder at the path makes the store fail as a non-regular file. The command relays that error
  // and exits with 1 instead of reporting success.
  ASSERT_TRUE(QDir(dir.path()).mkdir("kelvara.conf"));
  EXPECT_EQ(Run({QStringLiteral("abc123"), QStringLiteral("abc123")}), 1);
  EXPECT_TRUE(output.contains("not a regular file")) << output.toStdString();
  EXPECT_FALSE(output.contains("stored")) << output.toStdString();
}

}  // namespace
}  // namespace kelvara
