#pragma once
// The pseudo-terminal the tool talks to.
//
// The emulator keeps its own descriptor of the slave side open for its whole life: without it
// the master would see a hang-up whenever the tool closes the port, and the line settings
// would be lost between the tool's opens.
#include <string>

namespace kelvara::emulator {

class Pty {
 public:
  Pty() = default;
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Opens master and slave, sets the slave raw at 38400 baud. Returns an error text, empty on
  // success.
  std::string Open();

  int master() const { return master_; }
  // Readable when another program has opened or closed the slave; then call OnWatchEvents().
  int watch() const { return watch_; }

  // Counts the other programs' opens and closes of the slave. When the last of them has
  // closed it, the exclusive-open flag (TIOCEXCL) is cleared: a tool that was killed instead
  // of closing the port leaves it set, and every later open by a normal user would fail with
  // "device busy" until the emulator restarts.
  void OnWatchEvents();
  // Programs other than the emulator that have the slave open, as far as seen.
  int others_open() const { return others_open_; }
  const std::string& slave_path() const { return slave_path_; }

  // The baud rate the tool set, read through the master (on Linux the master reports the
  // slave's settings); 0 if it cannot be read.
  int Baud() const;
  // Line bits per byte of the frame the tool set (start, data, parity, stop); 10 if the
  // settings cannot be read.
  int BitsPerByte() const;

 private:
  int master_ = -1;
  int slave_ = -1;
  int watch_ = -1;
  int others_open_ = 0;
  std::string slave_path_;
};

// The baud rate a termios speed code stands for, 0 for B0 or an unknown code.
int BaudFromSpeed(unsigned speed);

// Line bits per byte of a termios c_cflag: 1 start bit, 5..8 data bits, a parity bit with
// PARENB, 1 or 2 stop bits (CSTOPB).
int FrameBits(unsigned cflag);

}  // namespace kelvara::emulator
