// The tool's settings: one folder, one file written 0600, the folders the file dialogs open
// in, the recent parameter files, and the export folder taken over from the old place.
#include "common/tool_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "common/scoped_env.h"
#include "support/qt_print.h"
#include "common/access_code.h"

namespace kelvara {
namespace {

using test::ScopedEnv;

QByteArray Contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Put(const QString& path, const QByteArray& bytes) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

mode_t PermissionsOf(const QString& path) {
  struct stat st {};
  if (lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A home and a configuration folder of the test's own; the working folder is elsewhere.
class ToolSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("home/Documents")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("work")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("b")));
    home = std::make_unique<ScopedEnv>("HOME", Path("home").toUtf8());
    config = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("home/.config").toUtf8());
    before = QDir::currentPath();
    QDir::setCurrent(Path("work"));
  }
  void TearDown() override { QDir::setCurrent(before); }
  QString Path(const QString& name) const { return dir.filePath(name); }
  QString Conf() const { return Path("home/.config/Kelvara/kelvara.conf"); }

  QTemporaryDir dir;
  std::unique_ptr<ScopedEnv> home;
  std::unique_ptr<ScopedEnv> config;
  QString before;
};

TEST_F(ToolSettings, OneFolderAndOneFileWrittenPrivately) {
  EXPECT_EQ(SettingsFolder(), Path("home/.config/Kelvara"));
  EXPECT_EQ(ToolSettingsPath(), Conf());

  ASSERT_EQ(StoreSetting(QStringLiteral("folders"), QStringLiteral("report"), Path("a")), std::nullopt);
  EXPECT_EQ(PermissionsOf(Conf()), 0600u);
  // A file that was readable by others before is private after the next write.
  ASSERT_EQ(chmod(QFile::encodeName(Conf()).constData(), 0644), 0);
  ASSERT_EQ(StoreAccessCode(Conf(), QStringLiteral("31415926")), std::nullopt);
  EXPECT_EQ(PermissionsOf(Conf()), 0600u);
  ASSERT_EQ(chmod(QFile::encodeName(Conf()).constData(), 0644), 0);
  ASSERT_EQ(StoreSetting(QStringLiteral("folders"), QStringLiteral("report"), Path("b")), std::nullopt);
  EXPECT_EQ(PermissionsOf(Conf()), 0600u);

  // Each keeps what the other wrote.
  EXPECT_EQ(SettingValue(QStringLiteral("folders"), QStringLiteral("report")), Path("b"));
  const auto record = ReadAccessCodeFile(Conf()).record;
  ASSERT_TRUE(record);
  EXPECT_EQ(record->hash, MakeAccessCodeRecord(QStringLiteral("31415926"), record->salt, record->iterations).hash);
  EXPECT_EQ(QDir(SettingsFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kelvara.conf")});
}

TEST_F(ToolSettings, AnyPathSurvivesTheFile) {
  const QString odd = QStringLiteral("/srv/a=b;c #d \"e\" \\f\n[access]\nhash=00 ü %20 ");
  ASSERT_EQ(StoreSetting(QStringLiteral("folders"), QStringLiteral("captures"), odd), std::nullopt);
  EXPECT_EQ(SettingValue(QStringLiteral("folders"), QStringLiteral("captures")), odd);
  // The value cannot have made an [access] group: the factory code still opens the gate.
  EXPECT_TRUE(ReadAccessCodeFile(Conf()).record.has_value());
  EXPECT_FALSE(Contents(Conf()).contains("[access]"));
}

TEST_F(ToolSettings, ADamagedFileIsNotRewrittenSoTheGateStaysLocked) {
  // Emptied (as a full disk once left it) or cut off: the access gate is locked.
  for (const QByteArray& damaged : {QByteArray(), QByteArray("[access]\nhash=0a\n[fol")}) {
    Put(Conf(), damaged);
    ASSERT_FALSE(ReadAccessCodeFile(Conf()).record.has_value());
    const auto error = StoreSetting(QStringLiteral("folders"), QStringLiteral("report"), Path("a"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(Conf())) << error->toStdString();
    EXPECT_EQ(Contents(Conf()), damaged);
    EXPECT_FALSE(ReadAccessCodeFile(Conf()).record.has_value());
    EXPECT_EQ(SettingValue(QStringLiteral("folders"), QStringLiteral("report")), QString());
  }
  // Clearing the last group leaves a file that still reads as well formed, not an empty one.
  QFile::remove(Conf());
  AddRecentParameterFile(Path("a/x.json"));
  ClearRecentParameterFiles();
  EXPECT_TRUE(RecentParameterFiles().isEmpty());
  EXPECT_TRUE(ReadAccessCodeFile(Conf()).record.has_value()) << Contents(Conf()).toStdString();
}

TEST_F(ToolSettings, DialogsOpenInTheLastFolderOfTheirKindElseTheDocuments) {
  const QString documents = Path("home/Documents");
  for (FileKind kind : {FileKind::kParameters, FileKind::kReport, FileKind::kCaptures}) {
    EXPECT_EQ(StartFolder(kind), documents) << "never the working folder";
  }
  RememberFolder(FileKind::kParameters, Path("a/drive.json"));
  RememberFolder(FileKind::kReport, Path("b/report.html"));
  EXPECT_EQ(StartFolder(FileKind::kParameters), Path("a"));
  EXPECT_EQ(StartFolder(FileKind::kReport), Path("b"));
  EXPECT_EQ(StartFolder(FileKind::kCaptures), documents);

  // A folder that is gone, then no documents folder either.
  ASSERT_TRUE(QDir(Path("a")).removeRecursively());
  EXPECT_EQ(StartFolder(FileKind::kParameters), documents);
  ASSERT_TRUE(QDir(documents).removeRecursively());
  EXPECT_EQ(StartFolder(FileKind::kParameters), Path("home"));

  // A FIFO in the settings file's place: no hang, the fallback, and the FIFO stays.
  QFile::remove(Conf());
  ASSERT_EQ(mkfifo(QFile::encodeName(Conf()).constData(), 0600), 0);
  EXPECT_EQ(StartFolder(FileKind::kReport), Path("home"));
  RememberFolder(FileKind::kReport, Path("b/r.html"));
  struct stat st {};
  ASSERT_EQ(lstat(QFile::encodeName(Conf()).constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ToolSettings, TheOldExportFolderIsTakenOverOnce) {
  const QString old = Path("home/.config/Unknown Organization/Kelvara.conf");
  Put(old, "[export]\nlastFolder=" + Path("a").toUtf8() + "\n");
  EXPECT_EQ(StartFolder(FileKind::kCaptures), Path("a"));
  EXPECT_EQ(SettingValue(QStringLiteral("folders"), QStringLiteral("captures")), Path("a"));
  EXPECT_EQ(StartFolder(FileKind::kParameters), Path("home/Documents")) << "only the export folder";
  // Taken over: what the old file says later no longer counts.
  Put(old, "[export]\nlastFolder=" + Path("b").toUtf8() + "\n");
  EXPECT_EQ(StartFolder(FileKind::kCaptures), Path("a"));

  // An old file that is a FIFO is not waited for.
  QFile::remove(Conf());
  QFile::remove(old);
  ASSERT_EQ(mkfifo(QFile::encodeName(old).constData(), 0600), 0);
  EXPECT_EQ(StartFolder(FileKind::kCaptures), Path("home/Documents"));
}

TEST_F(ToolSettings, RecentParameterFilesLatestFirstWithoutRepeats) {
  EXPECT_TRUE(RecentParameterFiles().isEmpty());
  for (int i = 1; i <= kMaxRecentFiles + 2; ++i) AddRecentParameterFile(Path(QStringLiteral("a/%1.json").arg(i)));
  QStringList files = RecentParameterFiles();
  ASSERT_EQ(files.size(), kMaxRecentFiles);
  EXPECT_EQ(files.front(), Path(QStringLiteral("a/%1.json").arg(kMaxRecentFiles + 2)));
  EXPECT_EQ(files.back(), Path("a/3.json"));

  AddRecentParameterFile(Path("a/5.json"));
  files = RecentParameterFiles();
  EXPECT_EQ(files.front(), Path("a/5.json"));
  EXPECT_EQ(files.count(Path("a/5.json")), 1);
  EXPECT_EQ(files.size(), kMaxRecentFiles);

  // Relative names are kept as whole paths: the working folder changes.
  AddRecentParameterFile(QStringLiteral("here.json"));
  EXPECT_EQ(RecentParameterFiles().front(), Path("work/here.json"));

  ClearRecentParameterFiles();
  EXPECT_TRUE(RecentParameterFiles().isEmpty());
}

}  // namespace
}  // namespace kelvara
