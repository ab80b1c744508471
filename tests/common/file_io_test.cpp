// Every file the tool writes goes through the one writer, and every file it is given through
// the one reader: here each writer meets each way a save can go wrong, and the reader each
// kind of file that is not what it seems.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sstream>

#include "app/capture_tools.h"
#include "common/atomic_write.h"
#include "common/scoped_env.h"
#include "common/file_read.h"
#include "common/path_text.h"
#include "common/tool_settings.h"
#include "params/factory_set.h"
#include "params/parameter_file.h"
#include "params/service_report.h"
#include "support/qt_print.h"
#include "trace/capture_csv.h"
#include "common/access_code.h"
#include "tuning/tries_export.h"

namespace kelvara {
namespace {

// Turns an errno value into the C library's own message text, in the same local encoding the
// writers use, so the expected reason matches what they put in their messages.
QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A full disk, as an unprivileged test can have one: writes past `bytes` fail with EFBIG
// (SIGXFSZ ignored, or it would end the test program).
class FileSizeLimit {
 public:
  // Lowers only the soft limit and keeps the hard one, so the destructor can raise it back. The
  // old SIGXFSZ handler is kept for the same reason.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  // Restores both the limit and the handler, so the tests that run after this one write files of
  // any size.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, handler_);
  }

 private:
  rlimit old_{};
  void (*handler_)(int) = SIG_DFL;
};

using test::ScopedEnv;

// A file that cannot be opened yields a marker rather than empty bytes. A missing file then never
// compares equal to an empty one.
QByteArray Contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A failed ASSERT here leaves only this helper; the calling test goes on to its next line.
void Put(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// lstat does not follow a link, so a symlink shows as S_IFLNK and not as its target's type. A
// missing path gives 0, which matches no S_IF* type.
mode_t TypeOf(const QString& path) {
  struct stat st {};
  if (lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & S_IFMT;
}

// Keeps the setuid, setgid and sticky bits as well as rwx: a mode of 0100644 gives 0644.
mode_t PermissionsOf(const QString& path) {
  struct stat st {};
  if (lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

CaptureRecord SomeCapture() {
  CaptureRecord r;
  r.tool = QStringLiteral("Kelvara 1.0.1");
  r.port = QStringLiteral("COM1");
  r.window = QStringLiteral("Position Tuning");
  r.channels = {{QStringLiteral("p_err"), QStringLiteral("counts"), std::vector<float>(100, 1.5f)}};
  return r;
}

QImage SomePicture() {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::darkBlue);
  return image;
}

tuning::TriesTable SomeTries() {
  tuning::TriesTable t;
  t.Add({QStringLiteral("opening"), {{QStringLiteral("Kp"), 600}}, {{QStringLiteral("overshoot"), QStringLiteral("counts"), 3.0, {}}}, {}, {}, 1.0});
  return t;
}

// One of the tool's writers: its file name and how it writes there.
struct Writer {
  const char* name;
  const char* file;
  // Returns std::nullopt on success and the message shown to the user on failure.
  std::function<std::optional<QString>(const QString& path)> write;
  // Writes only the settings file (ToolSettingsPath()), whatever `path` says.
  bool settings = false;
};
// Lets gtest print a Writer parameter by its name instead of as raw bytes.
void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

const Writer kWriters[] = {
    {"ParameterFile", "drive.json",
     [](const QString& p) { return WriteParameterFile(p, test::FactoryPositionSet()); }},
    {"CaptureCsv", "capture.csv", [](const QString& p) { return WriteCaptureCsv(p, SomeCapture()); }},
    {"TriesCsv", "capture-tries.csv",
     [](const QString& p) {
       // The writer is given the capture's own name, capture.csv, yet each case still expects the
       // failure to be reported at capture-tries.csv.
       return tuning::WriteTriesCsv(QString(p).replace(QStringLiteral("-tries.csv"), QStringLiteral(".csv")),
                                    QStringLiteral("Position Tuning"), SomeTries());
     }},
    {"ChartPng", "chart.png", [](const QString& p) { return WritePngFile(p, SomePicture()); }},
    {"ServiceReport", "report.html", [](const QString& p) { return WriteServiceReport(p, ServiceReport{}); }},
    {"AccessCode", "kelvara.conf", [](const QString& p) { return StoreAccessCode(p, QStringLiteral("31415926")); }},
    {"Settings", "kelvara.conf",
     [](const QString&) {
       // Ignores the path it is given. The 205-character value makes the settings file larger than
       // the 32-byte limit that the full-disk case sets.
       return StoreSetting(QStringLiteral("folders"), QStringLiteral("parameters"), QStringLiteral("/srv/") + QString(200, u'x'));
     },
     true},
};

enum class Failure { kFullDisk, kFolder, kFifo, kDevice, kSymlink, kReadOnlyFolder };
void PrintTo(Failure f, std::ostream* os) {
  // Indexed by the enum's value, so a new Failure needs its name at the same position here.
  const char* names[] = {"FullDisk", "Folder", "Fifo", "Device", "Symlink", "ReadOnlyFolder"};
  *os << names[static_cast<int>(f)];
}

// What stood at the target before: a settings file the readers accept, so that each writer
// gets as far as writing.
const QByteArray kOld = "[General]\nold=1\n";

// Runs every writer in kWriters against every Failure: 7 writers by 6 failures gives 42 cases.
class WriterFailure : public ::testing::TestWithParam<std::tuple<Writer, Failure>> {
 protected:
  // The environment variable is set before SettingsFolder() is read, so the folder lies inside the
  // temporary dir. ScopedEnv puts the variable back when the fixture is destroyed.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The settings file is <config>/Kelvara/kelvara.conf: that folder is every writer's.
    config = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    folder = SettingsFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    target = QDir(folder).filePath(QString::fromLatin1(std::get<0>(GetParam()).file));
    if (std::get<0>(GetParam()).settings) {
      // The settings writer writes to ToolSettingsPath() whatever it is given, so the target must
      // be exactly that file for the checks below to look at it.
      ASSERT_EQ(target, ToolSettingsPath());
    }
  }
  // The read-only case leaves the folder without write permission. Giving it back lets
  // QTemporaryDir delete what is in it.
  void TearDown() override { QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); }
  QStringList Entries() const {
    // Hidden and system entries are counted too, so a leftover dot-file temporary or FIFO is seen.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }

  QTemporaryDir dir;
  std::unique_ptr<ScopedEnv> config;
  QString folder;
  QString target;
};

TEST_P(WriterFailure, NothingIsChangedAndTheReasonIsGiven) {
  const auto& [writer, failure] = GetParam();
  std::optional<QString> error;
  QString why;
  switch (failure) {
    // The old file is 16 bytes, under the 32-byte limit. The limit lives only in the inner scope,
    // so only the writer's own write meets it.
    case Failure::kFullDisk: {
      Put(target, kOld);
      {
        FileSizeLimit full(32);
        error = writer.write(target);
      }
      why = SystemError(EFBIG);
      ASSERT_TRUE(error) << "reported as saved";
      EXPECT_EQ(Contents(target), kOld) << "the old file is untouched";
      break;
    }
    case Failure::kFolder:
      ASSERT_TRUE(QDir().mkdir(target));
      error = writer.write(target);
      why = QStringLiteral("it is a folder, not a regular file");
      EXPECT_EQ(TypeOf(target), S_IFDIR);
      break;
    case Failure::kFifo:
      // A FIFO with no reader would block an open for writing. This case expects a prompt error
      // and the FIFO still in place.
      ASSERT_EQ(mkfifo(QFile::encodeName(target).constData(), 0600), 0);
      error = writer.write(target);
      why = QStringLiteral("it is a FIFO (named pipe), not a regular file");
      EXPECT_EQ(TypeOf(target), S_IFIFO);
      break;
    case Failure::kDevice:
      // A device of our own where we may make one; a real one is only looked at, never written.
      if (geteuid() == 0) {
        // Only root may create a character device node, so root gets one of its own at the target.
        ASSERT_EQ(mknod(QFile::encodeName(target).constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
      } else {
        if (writer.settings) GTEST_SKIP() << "the settings file cannot be put at /dev/null";
        // /dev/null lies outside the settings folder, so the leftover-file check at the end is
        // skipped for this case.
        target = QStringLiteral("/dev/null");
      }
      error = writer.write(target);
      why = QStringLiteral("it is a device, not a regular file");
      EXPECT_EQ(TypeOf(target), S_IFCHR);
      break;
    case Failure::kSymlink: {
      // The rule: a link is neither written through nor replaced.
      const QString real = dir.filePath(QStringLiteral("real"));
      Put(real, kOld);
      ASSERT_TRUE(QFile::link(real, target));
      error = writer.write(target);
      why = QStringLiteral("it is a symbolic link, not a regular file");
      EXPECT_EQ(TypeOf(target), S_IFLNK);
      EXPECT_EQ(Contents(real), kOld);
      break;
    }
    case Failure::kReadOnlyFolder:
      // Permission bits do not stop root, so the case would not fail for root.
      if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
      Put(target, kOld);
      // With r-x only, the folder can take no new entry, so neither a temporary file nor a rename
      // can be made in it.
      ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
      error = writer.write(target);
      why = SystemError(EACCES);
      EXPECT_EQ(Contents(target), kOld);
      break;
  }
  // Each message must carry the reason and the path as ShownPath escapes it, and never a generic
  // unknown-error text.
  ASSERT_TRUE(error.has_value()) << "reported as saved";
  EXPECT_TRUE(error->contains(why)) << error->toStdString();
  EXPECT_TRUE(error->contains(ShownPath(target))) << error->toStdString();
  EXPECT_FALSE(error->contains(QStringLiteral("Unknown error"))) << error->toStdString();
  // Applies only when the target lies in the folder: the folder must then hold just the target's
  // name.
  if (target.startsWith(folder)) {
    EXPECT_EQ(Entries(), QStringList{QFileInfo(target).fileName()}) << "no temporary file is left";
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryWriter, WriterFailure,
    ::testing::Combine(::testing::ValuesIn(kWriters),
                       ::testing::Values(Failure::kFullDisk, Failure::kFolder, Failure::kFifo, Failure::kDevice,
                                         Failure::kSymlink, Failure::kReadOnlyFolder)),
    [](const auto& info) {
      // Builds test names such as ParameterFile_FullDisk from the writer's name and the Failure's
      // printed name.
      std::ostringstream name;
      PrintTo(std::get<1>(info.param), &name);
      return std::string(std::get<0>(info.param).name) + "_" + name.str();
    });

class FileWriter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
  QTemporaryDir dir;
};

TEST_F(FileWriter, ReplacesARegularFileKeepingItsPermissions) {
  // With umask 022, a new file comes out 0644 (0666 with 022 cleared). A file that already exists
  // keeps its own 0640.
  const mode_t mask = umask(022);
  EXPECT_EQ(WriteFileAtomically(Path("new.txt"), "new"), std::nullopt);
  EXPECT_EQ(Contents(Path("new.txt")), "new");
  EXPECT_EQ(PermissionsOf(Path("new.txt")), 0644u) << "as any program's new file";

  Put(Path("kept.txt"), "old");
  ASSERT_EQ(chmod(QFile::encodeName(Path("kept.txt")).constData(), 0640), 0);
  EXPECT_EQ(WriteFileAtomically(Path("kept.txt"), "new"), std::nullopt);
  EXPECT_EQ(Contents(Path("kept.txt")), "new");
  EXPECT_EQ(PermissionsOf(Path("kept.txt")), 0640u);

  // WriteOptions sets the mode of a new file outright: 0600 here, whatever the umask.
  EXPECT_EQ(WriteFileAtomically(Path("private.txt"), "secret", WriteOptions{0600}), std::nullopt);
  EXPECT_EQ(PermissionsOf(Path("private.txt")), 0600u);
  umask(mask);

  // An empty file is a file too.
  EXPECT_EQ(WriteFileAtomically(Path("kept.txt"), QByteArray()), std::nullopt);
  EXPECT_EQ(Contents(Path("kept.txt")), QByteArray());
  // Only new.txt, kept.txt and private.txt are there. Hidden files are listed too, so a leftover
  // temporary would raise the count above 3.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(FileWriter, AFolderOnTheWayMayBeALink) {
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
  ASSERT_TRUE(QFile::link(Path("real"), Path("linked")));
  // Only the last part of the path is refused when it is a link. A linked folder earlier in the
  // path is followed.
  EXPECT_EQ(WriteFileAtomically(Path("linked/a.txt"), "x"), std::nullopt);
  EXPECT_EQ(Contents(Path("real/a.txt")), "x");
}

TEST_F(FileWriter, MessagesShowControlCharactersEscaped) {
  // The folder does not exist, so the write fails with ENOENT. The newline and ESC in the name
  // must show escaped in the message.
  const QString path = Path("no such folder/a\nb\x1b[31m.json");
  const auto error = WriteParameterFile(path, test::FactoryPositionSet());
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->contains(u'\n')) << error->toStdString();
  EXPECT_FALSE(error->contains(QChar(0x1b))) << error->toStdString();
  EXPECT_TRUE(error->contains(QStringLiteral("a\\nb\\x1b[31m.json"))) << error->toStdString();
  EXPECT_TRUE(error->contains(SystemError(ENOENT))) << error->toStdString();
}

TEST(ShownPath, EscapesWhatWouldBreakTheLineOrDisguiseTheName) {
  struct Case {
    QString path, shown;
  };
  const Case cases[] = {
      {QStringLiteral("/home/u/KTR425 COM1 ü.json"), QStringLiteral("/home/u/KTR425 COM1 ü.json")},
      {QStringLiteral("/a\tb\r\n"), QStringLiteral("/a\\tb\\r\\n")},
      {QString::fromUtf16(u"/x\u007f\u0085"), QStringLiteral("/x\\x7f\\x85")},
      {QString::fromUtf16(u"/evil\u202egnp.json"), QStringLiteral("/evil\\u202egnp.json")},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownPath(c.path), c.shown);
  // Text longer than the limit is cut to 10 characters, followed by one ellipsis character.
  EXPECT_EQ(ShownText(QString(100, u'k'), 10), QString(10, u'k') + QChar(0x2026));
}

// The reader: files that are not what they seem are refused at once.
class FileReader : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
  QTemporaryDir dir;
};

TEST_F(FileReader, ParameterFilesThatAreNotRegularFilesOrTooLargeAreRefused) {
  ASSERT_EQ(mkfifo(QFile::encodeName(Path("fifo.json")).constData(), 0600), 0);
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.json")));
  {
    QFile big(Path("big.json"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 3 << 20 is 3,145,728 bytes, which the message reports as 3 MiB against the 1 MiB limit.
    ASSERT_TRUE(big.resize(3 << 20));  // sparse: no disk used
  }
  struct Case {
    QString path;
    const char* reason;
  };
  const Case cases[] = {
      // Opened without blocking: no writer will ever come to this FIFO.
      {Path("fifo.json"), "it is a FIFO (named pipe), not a regular file"},
      {Path("folder.json"), "it is a folder, not a regular file"},
      {QStringLiteral("/dev/zero"), "it is a device, not a regular file"},
      {Path("big.json"), "it is too large (3 MiB; a parameter file is at most 1 MiB)"},
      {Path("none.json"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    const ParameterFileResult r = LoadParameterFile(c.path);
    EXPECT_FALSE(r.set) << c.path.toStdString();
    // The whole message is compared. The path appears unescaped here because the test paths hold
    // no control characters.
    EXPECT_EQ(r.error, QStringLiteral("Cannot read \"%1\": %2").arg(c.path, QString::fromUtf8(c.reason)));
  }
}

TEST_F(FileReader, ReadsThroughALinkAndToTheEnd) {
  Put(Path("a.txt"), QByteArray(40000, 'a'));
  ASSERT_TRUE(QFile::link(Path("a.txt"), Path("link.txt")));
  const FileRead r = ReadRegularFile(Path("link.txt"), 40000, QStringLiteral("a test file"));
  EXPECT_TRUE(r.ok()) << r.error.toStdString();
  EXPECT_EQ(r.bytes.size(), 40000);
  // A limit equal to the size (40000) is accepted; one byte less is refused, and no bytes are
  // returned with the refusal.
  const FileRead over = ReadRegularFile(Path("a.txt"), 39999, QStringLiteral("a test file"));
  EXPECT_FALSE(over.ok());
  EXPECT_TRUE(over.bytes.isEmpty());
  EXPECT_TRUE(over.error.contains(QStringLiteral("too large"))) << over.error.toStdString();
}

}  // namespace
}  // namespace kelvara
