#pragma once
// What the commands that talk to the drive (params, tune) share: the port named as in the port
// window (COMn), opened and set up as the port window sets it up, the link over it with the
// exchange rules the windows use, and the one line a script sees when a command fails.
#include <QString>

#include <optional>

#include <QCoro/QCoroTask>

#include "link/drive_link.h"
#include "link/notifier.h"
#include "link/qt_serial_port.h"
#include "link/real_clock.h"

namespace kelvara {

// "COM3" (any case) -> 3; nullopt for anything else.
std::optional<int> ComPortNumber(const QString& text);
// 9600, 19200 or 38400.
bool SupportedBaud(int baud);

// Standard output, as it is; and the one failure line on standard error: "kelvara <command>:
// <reason>", the reason on one line.
void CommandOut(const QString& text);
void CommandFail(const char* command, const QString& reason);

// The port and the link, opened as the port window opens them. The link's own messages (a
// rejected reply) have no box to go to: the last one is kept and named when a request fails.
class CommandLineLink {
 public:
  CommandLineLink();
  ~CommandLineLink();
  CommandLineLink(const CommandLineLink&) = delete;
  CommandLineLink& operator=(const CommandLineLink&) = delete;

  // Empty on success, else why the port could not be opened.
  std::optional<QString> Open(int com, int baud);

  DriveLink& link() { return link_; }
  const QString& name() const { return name_; }
  // "no answer from the drive on COM1 while reading register 6", with the link's last word.
  QString Lost(const QString& what) const;

 private:
  class KeptMessages : public Notifier {
   public:
    QCoro::Task<> Show(Message message) override;
    QString last;
  };

  QtSerialPort port_;
  RealClock clock_;
  KeptMessages messages_;
  DriveLink link_;
  QString name_;
};

}  // namespace kelvara
