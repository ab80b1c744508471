// Other programs holding a serial port: found through /proc and lock files, and named when the
// tool's open fails or is refused.
#include "link/port_holders.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "link/qt_serial_port.h"

// Handed to posix_spawnp so that each spawned program gets this test's environment.
extern char** environ;

namespace kelvara {
namespace {

// A pseudo-terminal of this test; this process holds both sides.
class TestPty {
 public:
  // If any pseudo-terminal step fails, slave_ stays -1; the tests check slave() before using the
  // pair. O_CLOEXEC keeps both descriptors out of spawned programs unless a program is given them
  // as stdin or stdout.
  TestPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    path_ = QString::fromLocal8Bit(ptsname(master_));
    // The slave is opened here too, so this process holds both sides. That lets the tests check
    // that the tool's own process is never reported as a holder.
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~TestPty() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  const QString& path() const { return path_; }
  int master() const { return master_; }
  int slave() const { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  QString path_;
};

// `sleep` as another program, holding the given descriptors as its stdin and stdout.
class OtherProgram {
 public:
  // A negative descriptor leaves that stream as inherited. `sleep 120` outlasts any test, so the
  // program holds the port until Stop. A failed spawn leaves pid_ at -1, and the tests assert a
  // positive pid.
  explicit OtherProgram(int in = -1, int out = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    char sleep[] = "sleep";
    char seconds[] = "120";
    char* argv[] = {sleep, seconds, nullptr};
    if (posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~OtherProgram() { Stop(); }
  // waitpid reaps the killed child, so its id no longer names any process. The "stale" lock case
  // and the empty list after Stop rely on this.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Only the first entry with this pid decides, and it must carry the name "sleep".
bool Lists(const QList<PortHolder>& holders, pid_t pid) {
  for (const PortHolder& h : holders) {
    if (h.pid == pid) return h.name == "sleep";
  }
  return false;
}

TEST(PortHolders, ProcessesWithThePortOpenAreFoundButNotItsDriveEnd) {
  TestPty pty;
  ASSERT_GE(pty.slave(), 0);
  EXPECT_TRUE(ProcessesWithPortOpen(pty.path()).isEmpty()) << "this process itself does not count";

  OtherProgram user(pty.slave());
  // The emulator's part: the master and a slave descriptor of its own.
  OtherProgram driveEnd(pty.master(), pty.slave());
  ASSERT_GT(user.pid(), 0);
  ASSERT_GT(driveEnd.pid(), 0);
  // The drive end holds the master as well as a slave, so it is left out: only `user` is expected.
  const QList<PortHolder> holders = ProcessesWithPortOpen(pty.path());
  EXPECT_TRUE(Lists(holders, user.pid())) << DescribeHolders(holders).toStdString();
  EXPECT_EQ(holders.size(), 1) << DescribeHolders(holders).toStdString();
  EXPECT_EQ(DescribeHolders(holders), QStringLiteral("sleep (process %1)").arg(user.pid()));

  // Once the only real holder is killed and reaped, the port has no holders left.
  user.Stop();
  EXPECT_TRUE(ProcessesWithPortOpen(pty.path()).isEmpty());
}

TEST(PortHolders, ALockFileNamesItsLiveProcessOnly) {
  QTemporaryDir locks;
  OtherProgram holder;
  OtherProgram ended;
  ended.Stop();  // its id now names no process
  // The lock is named after the device's base name, so it matches /dev/ttyUSB0 and not
  // /dev/ttyUSB1 (checked at the end).
  const QString file = locks.filePath("LCK..ttyUSB0");
  struct Case {
    const char* name;
    QByteArray text;
    bool listed;
  };
  // The pid is accepted right-justified to ten characters or followed by the QLockFile name and
  // host lines. A reaped pid, this process's own pid or text that is not a number must list
  // nobody.
  const Case cases[] = {
      {"lockdev style", QByteArray::number(holder.pid()).rightJustified(10) + "\n", true},
      {"QLockFile style", QByteArray::number(holder.pid()) + "\nminicom\nhost\n", true},
      {"stale", QByteArray::number(ended.pid()) + "\n", false},
      {"own", QByteArray::number(getpid()) + "\n", false},
      {"junk", "not a pid\n", false},
  };
  for (const Case& c : cases) {
    QFile lock(file);
    // Truncate makes each case replace the previous case's text completely.
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lock.write(c.text);
    lock.close();
    const QList<PortHolder> holders = LockingProcesses("/dev/ttyUSB0", {locks.path()});
    EXPECT_EQ(Lists(holders, holder.pid()), c.listed) << c.name;
    if (!c.listed) {
      EXPECT_TRUE(holders.isEmpty()) << c.name;
    }
  }
  EXPECT_TRUE(LockingProcesses("/dev/ttyUSB1", {locks.path()}).isEmpty()) << "another port's lock";
}

TEST(QtSerialPortOpen, APortOpenedByAnotherProgramWithoutALockIsRefusedAndItsHolderNamed) {
  TestPty pty;
  ASSERT_GE(pty.slave(), 0);
  OtherProgram other(pty.slave());
  ASSERT_GT(other.pid(), 0);
  QtSerialPort port;
  // The slave is held without a lock file, so the refusal must come from finding the holder
  // itself. The reason names that holder and not a permissions group.
  const PortOpenResult result = port.Open(pty.path(), "38400,n,8,2");
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(result.reason.contains(QStringLiteral("in use by another program: sleep (process %1)").arg(other.pid())))
      << result.reason.toStdString();
  EXPECT_FALSE(result.reason.contains("dialout"));

  other.Stop();
  EXPECT_TRUE(port.Open(pty.path(), "38400,n,8,2").ok) << "free again once the other program ended";
}

TEST(QtSerialPortOpen, APortLockedByAnotherProgramSaysInUseAndWho) {
  TestPty pty;
  ASSERT_GE(pty.slave(), 0);
  if (!QFileInfo(QStringLiteral("/var/lock")).isWritable()) GTEST_SKIP() << "/var/lock is not writable here";
  OtherProgram other;
  ASSERT_GT(other.pid(), 0);
  // QSerialPort's lock file for /dev/pts/N, as another Qt program holds it (QLockFile's
  // format: process id, program name, host name).
  const QString lockPath = QStringLiteral("/var/lock/LCK..") + pty.path().mid(5).replace(u'/', u'_');
  // A program killed while it held an earlier terminal of this number leaves its lock behind;
  // such a lock names no live process and is fair to replace.
  if (QFile::exists(lockPath)) {
    QFile old(lockPath);
    // The owner reads as 0 when the file cannot be read, and kill(owner, 0) succeeding means that
    // process still lives.
    const pid_t owner = old.open(QIODevice::ReadOnly) ? old.readLine().trimmed().toInt() : 0;
    if (owner > 0 && kill(owner, 0) == 0) GTEST_SKIP() << "a live process holds " << lockPath.toStdString();
    ASSERT_TRUE(QFile::remove(lockPath)) << "stale lock " << lockPath.toStdString();
  }
  QFile lock(lockPath);
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  lock.write(QByteArray::number(other.pid()) + "\nsleep\n" + QSysInfo::machineHostName().toLocal8Bit() + "\n");
  lock.close();
  QtSerialPort port;
  const PortOpenResult result = port.Open(pty.path(), "38400,n,8,2");
  // The lock is removed right after the open, before any check, so it never outlives the test.
  QFile::remove(lockPath);
  EXPECT_FALSE(result.ok);
  // The hint is the text after the first blank line of the reason.
  const QString hint = result.reason.section(QStringLiteral("\n\n"), 1);
  EXPECT_TRUE(hint.startsWith(QStringLiteral("The port is in use by another program: sleep (process %1)").arg(other.pid())))
      << result.reason.toStdString();
  EXPECT_FALSE(result.reason.contains("dialout")) << result.reason.toStdString();
}

}  // namespace
}  // namespace kelvara
