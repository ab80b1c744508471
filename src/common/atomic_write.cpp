#include "common/atomic_write.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/path_text.h"

namespace kelvara {

namespace {

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// What a file of this type is called in a message.
QString TypeName(mode_t mode) {
  if (S_ISLNK(mode)) return QStringLiteral("a symbolic link");
  if (S_ISDIR(mode)) return QStringLiteral("a folder");
  if (S_ISFIFO(mode)) return QStringLiteral("a FIFO (named pipe)");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket");
  return QStringLiteral("a special file");
}

// A name for the temporary file that cannot be the target's and is hidden in the folder.
QByteArray TemporaryName(const QByteArray& folder, const QByteArray& name) {
  const quint64 tag = QRandomGenerator::system()->generate64();
  // Short enough for any file system's name limit, whatever the target's name.
  return folder + "/." + name.left(64) + '.' + QByteArray::number(tag, 36) + ".tmp";
}

bool WriteAll(int fd, const QByteArray& bytes) {
  const char* at = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // a write that makes no progress would loop for ever
      errno = EIO;
      return false;
    }
    at += n;
    left -= n;
  }
  return true;
}

// The folder's entry for the file is durable too; a file system that cannot sync a folder
// (some network file systems) has already done what it can.
void SyncFolder(const QByteArray& folder) {
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<QString> TargetRefusal(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return SystemError(errno);
  }
  if (S_ISREG(st.st_mode)) return std::nullopt;
  return QStringLiteral("it is %1, not a regular file; it is left as it is").arg(TypeName(st.st_mode));
}

std::optional<QString> WriteFileAtomically(const QString& path, const QByteArray& bytes,
                                           const WriteOptions& options) {
  auto failure = [&](const QString& why) {
    return QStringLiteral("Cannot write \"%1\": %2").arg(ShownPath(path), why);
  };
  if (path.isEmpty()) return failure(QStringLiteral("no file name"));
  const QFileInfo info(path);
  if (info.fileName().isEmpty()) return failure(QStringLiteral("no file name"));
  const QByteArray target = QFile::encodeName(info.absoluteFilePath());
  const QByteArray folder = QFile::encodeName(info.absolutePath());

  // Refused before anything is created: nothing is written next to a device or through a link.
  if (auto why = TargetRefusal(path)) return failure(*why);
  std::optional<mode_t> mode = options.mode;
  struct stat old {};
  if (!mode && ::lstat(target.constData(), &old) == 0) mode = old.st_mode & 07777;

  // 0600 until the content is complete: nobody reads a private file while it is written.
  const mode_t createMode = mode ? 0600 : 0666;
  QByteArray temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = TemporaryName(folder, QFile::encodeName(info.fileName()));
    fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                createMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return failure(SystemError(errno));

  auto abandon = [&](int error) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.constData());
    return failure(SystemError(error));
  };
  if (!WriteAll(fd, bytes)) return abandon(errno);
  if (mode && ::fchmod(fd, *mode) != 0) return abandon(errno);
  // A write only fills the page cache; a full disk or a pulled stick shows here.
  if (::fsync(fd) != 0) return abandon(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0 && errno != EINTR) return abandon(errno);

  // Something may have taken the target's place meanwhile.
  if (auto why = TargetRefusal(path)) {
    ::unlink(temporary.constData());
    return failure(*why);
  }
  if (::rename(temporary.constData(), target.constData()) != 0) return abandon(errno);
  SyncFolder(folder);
  return std::nullopt;
}

}  // namespace kelvara
