#pragma once
// Which other programs hold a serial port, as far as the system tells: a serial line shared by
// two programs garbles both sides' exchanges, so the tool neither opens a port that another
// program uses nor leaves the user guessing why an open failed.
#include <QList>
#include <QString>
#include <QStringList>

namespace kelvara {

struct PortHolder {
  qint64 pid = 0;
  QString name;  // the program's name (/proc/<pid>/comm), empty if unknown
};

// Processes other than this one with `device` open, from /proc (a normal user sees only their
// own processes). A process that also holds the pseudo-terminal's master side is its drive end
// (the emulator), not a competitor, and is left out.
QList<PortHolder> ProcessesWithPortOpen(const QString& device);

// The live process named in a UUCP-style lock file of `device` ("LCK..ttyUSB0", "LCK..pts_3":
// the first line holds the process id), as minicom, QSerialPort and others write them.
QList<PortHolder> LockingProcesses(const QString& device, const QStringList& lockFolders = {});
// The folders QSerialPort and the lock library keep their lock files in.
QStringList SerialLockFolders();

// Both of the above, each process once.
QList<PortHolder> PortHolders(const QString& device);

// "minicom (process 1234), screen (process 99)".
QString DescribeHolders(const QList<PortHolder>& holders);

}  // namespace kelvara
