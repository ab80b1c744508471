/*
 * Reads a whole file into memory only when it is a regular file no larger than a given cap, and
 * turns each failure into a reason worded to follow a file name. ReadRegularFile opens the path
 * without blocking, checks its type and size with fstat on the open descriptor, then reads in
 * chunks to the end and checks the cap again as bytes arrive. On any failure the bytes are
 * cleared, so a caller gets either the whole file or nothing. ByteSizeText formats the sizes that
 * appear in these reasons.
 */
#include "common/file_read.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvara {

namespace {

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString TypeName(mode_t mode) {
  if (S_ISDIR(mode)) return QStringLiteral("a folder");
  if (S_ISFIFO(mode)) return QStringLiteral("a FIFO (named pipe)");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket");
  return QStringLiteral("a special file");
}

}  // namespace

// Uses the largest binary unit the size reaches; a whole quotient has no decimals, any other gets
// one: 1048576 gives "1 MiB", 3355443 gives 3.19999… and so "3.2 MiB", 1023 gives "1023 bytes".
QString ByteSizeText(qint64 bytes) {
  auto scaled = [](double v, const char* unit) {
    const QString number = v == static_cast<qint64>(v) ? QString::number(static_cast<qint64>(v))
                                                       : QString::number(v, 'f', 1);
    return number + QLatin1Char(' ') + QLatin1String(unit);
  };
  if (bytes >= (qint64{1} << 30)) return scaled(static_cast<double>(bytes) / (1 << 30), "GiB");
  if (bytes >= (qint64{1} << 20)) return scaled(static_cast<double>(bytes) / (1 << 20), "MiB");
  if (bytes >= (qint64{1} << 10)) return scaled(static_cast<double>(bytes) / (1 << 10), "KiB");
  return QStringLiteral("%1 bytes").arg(bytes);
}

FileRead ReadRegularFile(const QString& path, qint64 maxBytes, const QString& kind) {
  FileRead read;
  // `size` 0: not known, only that it is more.
  auto tooLarge = [&](qint64 size) {
    return QStringLiteral("it is too large (%1; %2 is at most %3)")
        .arg(size > 0 ? ByteSizeText(size) : QStringLiteral("over ") + ByteSizeText(maxBytes), kind,
             ByteSizeText(maxBytes));
  };
  if (path.isEmpty()) {
    read.error = QStringLiteral("no file name");
    return read;
  }
  // O_NONBLOCK keeps open from waiting for a writer on a FIFO, and O_NOCTTY keeps a terminal from
  // becoming the controlling terminal. All checks use this descriptor rather than the name, so the
  // file that is checked is the file that is read.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    read.error = SystemError(errno);
    return read;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    read.error = SystemError(errno);
  } else if (!S_ISREG(st.st_mode)) {
    read.error = QStringLiteral("it is %1, not a regular file").arg(TypeName(st.st_mode));
  } else if (st.st_size > maxBytes) {
    read.error = tooLarge(st.st_size);
  } else {
    // Read to the end rather than to the size: a file may grow meanwhile, and some report 0.
    read.bytes.reserve(static_cast<qsizetype>(st.st_size));
    char buffer[16384];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        read.bytes.append(buffer, n);
        // The cap is checked again here because the file may have grown past the size fstat
        // reported.
        if (read.bytes.size() > maxBytes) {
          read.error = tooLarge(0);
          break;
        }
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        read.error = SystemError(errno);
        break;
      }
    }
  }
  ::close(fd);
  // Partial content never reaches the caller alongside an error.
  if (!read.ok()) read.bytes.clear();
  return read;
}

}  // namespace kelvara
