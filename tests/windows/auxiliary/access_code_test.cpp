// The access code's digest: PBKDF2-HMAC-SHA256, the comparison, the settings and the command
// that sets a site's own code.
#include "windows/auxiliary/access_code.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>


#include "windows/auxiliary/access_code_command.h"

namespace kelvara {
namespace {

// The factory code of the KTR425 service tools.
const QString kFactoryCode = QStringLiteral("907318");

bool Accepts(const AccessCodeRecord& record, const QString& code) {
  return ConstantTimeEqual(Pbkdf2Sha256::Derive(code.toUtf8(), record.salt, record.iterations), record.hash);
}

TEST(Pbkdf2Sha256, KnownVectors) {
  struct Case {
    const char *password, *salt;
    int iterations;
    const char* key;
  };
  const Case cases[] = {
      {"password", "salt", 1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"password", "salt", 2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
      {"password", "salt", 4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
      {"passwd", "salt", 1, "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pbkdf2Sha256::Derive(c.password, c.salt, c.iterations).toHex(), QByteArray(c.key))
        << c.password << " " << c.iterations;
  }
}

TEST(Pbkdf2Sha256, SlicesGiveTheSameKey) {
  Pbkdf2Sha256 job("password", "salt", 4096);
  int slices = 0;
  while (!job.Step(1000)) ++slices;
  EXPECT_EQ(slices, 4);
  EXPECT_EQ(job.key().toHex(), "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
  EXPECT_TRUE(Pbkdf2Sha256("x", "y", 10).key().isEmpty()) << "no key before the last round";
}

TEST(ConstantTimeEqual, ComparesLengthAndEveryByte) {
  EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
  EXPECT_TRUE(ConstantTimeEqual("", ""));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "Abc"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abcd"));
  EXPECT_FALSE(ConstantTimeEqual(QByteArray("a\0c", 3), QByteArray("a\0d", 3)));
}

TEST(AccessCode, TheFactoryRecordIsTheFactoryCodeExactly) {
  const AccessCodeRecord factory = FactoryAccessCode();
  EXPECT_EQ(factory.salt.size(), kAccessCodeSaltBytes);
  EXPECT_EQ(factory.hash.size(), 32);
  EXPECT_TRUE(Accepts(factory, kFactoryCode));
  for (const char* wrong : {"907318 ", " 907318", "907319", "90731", "9073180", ""}) {
    EXPECT_FALSE(Accepts(factory, QString::fromLatin1(wrong))) << '"' << wrong << '"';
  }
}

class AccessCodeSettings : public ::testing::Test {
 protected:
  QSettings Settings() const { return QSettings(dir.filePath("kelvara.conf"), QSettings::IniFormat); }
  QTemporaryDir dir;
};

TEST_F(AccessCodeSettings, NoKeysMeansTheFactoryCode) {
  QSettings s = Settings();
  const auto record = LoadAccessCode(s);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->hash, FactoryAccessCode().hash);
}

TEST_F(AccessCodeSettings, AStoredCodeReplacesTheFactoryOneAndIsNeverWrittenInTheClear) {
  {
    QSettings s = Settings();
    ASSERT_TRUE(StoreAccessCode(s, QStringLiteral("site-4711")));
  }
  QSettings s = Settings();
  const auto record = LoadAccessCode(s);
  ASSERT_TRUE(record);
  EXPECT_TRUE(Accepts(*record, QStringLiteral("site-4711")));
  EXPECT_FALSE(Accepts(*record, kFactoryCode));
  EXPECT_EQ(record->iterations, kAccessCodeIterations);

  QFile file(dir.filePath("kelvara.conf"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_FALSE(text.contains("site-4711"));
  EXPECT_TRUE(text.contains("[access]"));

  // A fresh salt every time: the same code never gives the same digest twice.
  ASSERT_TRUE(StoreAccessCode(s, QStringLiteral("site-4711")));
  const auto again = LoadAccessCode(s);
  ASSERT_TRUE(again);
  EXPECT_NE(again->salt, record->salt);
  EXPECT_NE(again->hash, record->hash);
  EXPECT_FALSE(StoreAccessCode(s, QString())) << "an empty code is refused";
}

TEST_F(AccessCodeSettings, IncompleteOrMalformedKeysAcceptNoCode) {
  const QString goodSalt = QString::fromLatin1(FactoryAccessCode().salt.toHex());
  const QString goodHash = QString::fromLatin1(FactoryAccessCode().hash.toHex());
  struct Case {
    const char* name;
    QString salt, iterations, hash;
  };
  const Case cases[] = {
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
    QSettings s = Settings();
    s.clear();
    if (!c.salt.isEmpty()) s.setValue("access/salt", c.salt);
    if (!c.iterations.isEmpty()) s.setValue("access/iterations", c.iterations);
    if (!c.hash.isEmpty()) s.setValue("access/hash", c.hash);
    EXPECT_FALSE(LoadAccessCode(s).has_value()) << c.name;
  }
}

class SetAccessCodeCommand : public AccessCodeSettings {
 protected:
  // Answers the prompts in turn; after the last answer the input ends.
  int Run(QStringList answers) {
    QSettings s = Settings();
    QTextStream out(&output);
    return SetAccessCode(
        s,
        [&](const QString& prompt) -> std::optional<QString> {
          prompts << prompt;
          if (answers.isEmpty()) return std::nullopt;
          return answers.takeFirst();
        },
        out);
  }
  bool StoredCodeIs(const QString& code) {
    QSettings s = Settings();
    const auto record = LoadAccessCode(s);
    return record && Accepts(*record, code);
  }
  QString output;
  QStringList prompts;
};

TEST_F(SetAccessCodeCommand, StoresACodeTypedTwice) {
  EXPECT_EQ(Run({QStringLiteral("new code 1"), QStringLiteral("new code 1")}), 0);
  EXPECT_EQ(prompts.size(), 2);
  EXPECT_TRUE(StoredCodeIs(QStringLiteral("new code 1")));
  EXPECT_TRUE(output.contains(dir.filePath("kelvara.conf")));
  EXPECT_FALSE(output.contains(QStringLiteral("new code 1"))) << "the code is never shown";
}

TEST_F(SetAccessCodeCommand, ChangesNothingOnAMismatchAnEmptyCodeOrTheEndOfInput) {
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
    EXPECT_TRUE(StoredCodeIs(kFactoryCode)) << output.toStdString();
  }
}

}  // namespace
}  // namespace kelvara
