/*
 * Finds other processes holding a serial device in two ways: scanning each /proc/<pid>/fd for a
 * character device with the same device number, and reading UUCP lock files named after the
 * device. PortHolders merges both lists through AddOnce so each pid appears once, and
 * DescribeHolders turns the result into message text. Everything comes from Linux's /proc and the
 * filesystem, with no locking of its own.
 */
#include "link/port_holders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "common/file_read.h"

namespace kelvara {

namespace {

// Empty when comm cannot be read, e.g. the process ended between the scan and this read.
QString ProcessName(qint64 pid) {
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  if (!comm.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

// Signal 0 only checks for existence; EPERM means the process exists but belongs to another user.
// Pids of 0 or less are refused because kill treats those as process groups.
bool IsAlive(qint64 pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The pty index `fd` of `pid` is the master of, or -1.
int MasterIndex(const QString& fdinfo) {
  // Only a pty master descriptor's fdinfo has a tty-index line; any other descriptor yields -1.
  QFile info(fdinfo);
  if (!info.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : info.readAll().split('\n')) {
    if (line.startsWith("tty-index:")) {
      bool ok = false;
      const int index = line.mid(10).trimmed().toInt(&ok);
      return ok ? index : -1;
    }
  }
  return -1;
}

// The number N of /dev/pts/N, or -1 for any other device.
int PtsIndex(const QString& device) {
  // Resolved first, so a symlink such as the emulator's comN counts as its /dev/pts/N; "/dev/pts/"
  // is 9 characters, hence mid(9).
  const QString canonical = QFileInfo(device).canonicalFilePath();
  if (!canonical.startsWith(QStringLiteral("/dev/pts/"))) return -1;
  bool ok = false;
  const int index = canonical.mid(9).toInt(&ok);
  return ok ? index : -1;
}

// Duplicates are judged by pid alone; the first entry's name is kept.
void AddOnce(QList<PortHolder>& holders, const PortHolder& holder) {
  for (const PortHolder& h : holders) {
    if (h.pid == holder.pid) return;
  }
  holders.append(holder);
}

}  // namespace

QList<PortHolder> ProcessesWithPortOpen(const QString& device) {
  QList<PortHolder> holders;
  struct stat target {};
  // Only a character device is looked for; a missing path or a regular file gives an empty list.
  if (::stat(QFile::encodeName(device).constData(), &target) != 0 || !S_ISCHR(target.st_mode)) return holders;
  const int pts = PtsIndex(device);
  const qint64 self = ::getpid();
  const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : pids) {
    bool numeric = false;
    const qint64 pid = entry.toLongLong(&numeric);
    if (!numeric || pid == self) continue;
    const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
    // Another user's descriptors cannot be listed: the system does not tell.
    const QStringList fds = QDir(fdFolder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    bool holds = false;
    bool drivesIt = false;
    for (const QString& fd : fds) {
      struct stat st {};
      // stat follows each fd link to the file it opens; descriptors that are not character devices
      // are skipped.
      if (::stat(QFile::encodeName(fdFolder + u'/' + fd).constData(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
      // Matching by device number catches the same device opened under another path or through a
      // symlink.
      if (st.st_rdev == target.st_rdev) holds = true;
      // Device 5:2 is /dev/ptmx, whose descriptors are pty masters.
      const bool ptmx = major(st.st_rdev) == 5 && minor(st.st_rdev) == 2;
      if (pts >= 0 && ptmx && MasterIndex(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd)) == pts) drivesIt = true;
    }
    // Each pid is visited once in this loop, so no duplicate check is needed here.
    if (holds && !drivesIt) holders.append({pid, ProcessName(pid)});
  }
  return holders;
}

QStringList SerialLockFolders() {
  return {QStringLiteral("/var/lock"),       QStringLiteral("/run/lock"),
          QStringLiteral("/etc/locks"),      QStringLiteral("/var/spool/locks"),
          QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"),
          QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
}

QList<PortHolder> LockingProcesses(const QString& device, const QStringList& lockFolders) {
  QList<PortHolder> holders;
  QStringList names;
  // Both names give lock names: a link com3 to /dev/pts/3 yields "com3" and "pts_3".
  for (const QString& path : {device, QFileInfo(device).canonicalFilePath()}) {
    if (path.isEmpty()) continue;
    QString name = path.startsWith(QStringLiteral("/dev/")) ? path.mid(5) : QFileInfo(path).fileName();
    name.replace(u'/', u'_');
    if (!names.contains(name)) names.append(name);
  }
  const qint64 self = ::getpid();
  // An empty folder list means the default folders.
  for (const QString& folder : lockFolders.isEmpty() ? SerialLockFolders() : lockFolders) {
    for (const QString& name : names) {
      // Read without blocking: a FIFO put in a shared lock folder must not hang the tool.
      const FileRead lock = ReadRegularFile(folder + QStringLiteral("/LCK..") + name, 4096,
                                            QStringLiteral("a lock file"));
      if (!lock.ok()) continue;
      bool ok = false;
      // Only the first line of the first 64 bytes is read; a non-numeric line is skipped.
      const qint64 pid = lock.bytes.left(64).split('\n').value(0).trimmed().toLongLong(&ok);
      // A lock left by a process that has ended is stale: nobody holds the port through it.
      if (ok && pid != self && IsAlive(pid)) AddOnce(holders, {pid, ProcessName(pid)});
    }
  }
  return holders;
}

QList<PortHolder> PortHolders(const QString& device) {
  // /proc results come first, so their names are kept when a lock file names the same pid.
  QList<PortHolder> holders = ProcessesWithPortOpen(device);
  for (const PortHolder& holder : LockingProcesses(device)) AddOnce(holders, holder);
  return holders;
}

// An empty list gives an empty string.
QString DescribeHolders(const QList<PortHolder>& holders) {
  QStringList parts;
  for (const PortHolder& holder : holders) {
    parts << (holder.name.isEmpty() ? QStringLiteral("process %1").arg(holder.pid)
                                    : QStringLiteral("%1 (process %2)").arg(holder.name).arg(holder.pid));
  }
  return parts.join(QStringLiteral(", "));
}

}  // namespace kelvara
