/*
 * Creates a pseudo-terminal pair, keeps the slave side open and set raw, and watches the slave's
 * path with inotify so that other programs' opens and closes can be counted. Open must run before
 * anything else: it fills master_, slave_, watch_ and slave_path_ in that order and stops at the
 * first failure with an error text. OnWatchEvents drains the inotify queue, updates others_open_
 * and clears exclusive mode once a close leaves the count at zero. Baud and BitsPerByte read the
 * termios through the master and translate them with BaudFromSpeed and FrameBits.
 */
#include "emulator/pty.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kelvara::emulator {

namespace {

// Reads errno, so it has to be called straight after the failing call, before anything else can
// change errno.
std::string Failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

// A failed Open leaves the descriptors it never reached at -1, so each one is closed only if it
// was obtained.
Pty::~Pty() {
  if (watch_ >= 0) close(watch_);
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

std::string Pty::Open() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) return Failure("posix_openpt");
  // The slave cannot be opened until grantpt and unlockpt have both succeeded on the master.
  if (grantpt(master_) != 0) return Failure("grantpt");
  if (unlockpt(master_) != 0) return Failure("unlockpt");
  char name[128] = {};
  // ptsname_r fails rather than truncating if the name does not fit in the 128 bytes.
  if (ptsname_r(master_, name, sizeof name) != 0) return Failure("ptsname");
  slave_path_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return Failure("open slave");

  termios settings{};
  if (tcgetattr(slave_, &settings) != 0) return Failure("tcgetattr");
  // cfmakeraw turns off canonical input, echo and character translation so bytes pass unchanged;
  // CLOCAL ignores the modem lines and CREAD enables the receiver.
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  if (tcsetattr(slave_, TCSANOW, &settings) != 0) return Failure("tcsetattr");

  // Opens and closes of the slave by others, from here on (our own open came before).
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ < 0) return Failure("inotify_init1");
  if (inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    return Failure("inotify_add_watch");
  }
  return {};
}

void Pty::OnWatchEvents() {
  // The alignment lets the records be read in place through the inotify_event cast below.
  alignas(inotify_event) char buffer[4096];
  bool closed = false;
  while (true) {
    const ssize_t n = read(watch_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // With IN_NONBLOCK an empty queue makes read fail with EAGAIN, so the loop ends once every
    // queued event has been taken.
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & IN_OPEN) ++others_open_;
      if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
        // Floors at 0, so a close whose open was never counted (for example after an overflow
        // reset) cannot push the count negative.
        others_open_ = others_open_ > 0 ? others_open_ - 1 : 0;
        closed = true;
      }
      // Events were lost: nobody can be known to have the port open any more.
      if (event->mask & IN_Q_OVERFLOW) others_open_ = 0;
      // Each record is the fixed header plus len bytes of name, and the next record starts right
      // after it; for a watch on the file itself len is 0.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  // A failed open (another tool refused as busy) reports no close, so only real closes count.
  if (closed && others_open_ == 0) ioctl(slave_, TIOCNXCL);
}

int Pty::Baud() const {
  termios settings{};
  // Reading through the master also works while no other program has the slave open.
  if (tcgetattr(master_, &settings) != 0) return 0;
  return BaudFromSpeed(cfgetospeed(&settings));
}

int Pty::BitsPerByte() const {
  termios settings{};
  // The fallback of 10 is the frame of 8 data bits, no parity and 1 stop bit.
  if (tcgetattr(master_, &settings) != 0) return 10;
  return FrameBits(settings.c_cflag);
}

int FrameBits(unsigned cflag) {
  int data = 8;
  // Any CSIZE value other than CS5, CS6 and CS7 counts as 8 data bits.
  switch (cflag & CSIZE) {
    case CS5: data = 5; break;
    case CS6: data = 6; break;
    case CS7: data = 7; break;
    default: data = 8; break;
  }
  // For example CS7 with PARENB and CSTOPB gives 1 + 7 + 1 + 2 = 11; plain CS8 gives 10.
  return 1 + data + ((cflag & PARENB) ? 1 : 0) + ((cflag & CSTOPB) ? 2 : 1);
}

// The B constants are codes, not the rates themselves, so every one has to be mapped explicitly;
// anything not listed gives 0.
int BaudFromSpeed(unsigned speed) {
  switch (speed) {
    case B50: return 50;
    case B75: return 75;
    case B110: return 110;
    case B134: return 134;
    case B150: return 150;
    case B200: return 200;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B1800: return 1800;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B500000: return 500000;
    case B576000: return 576000;
    case B921600: return 921600;
    case B1000000: return 1000000;
    case B1152000: return 1152000;
    case B1500000: return 1500000;
    case B2000000: return 2000000;
    case B2500000: return 2500000;
    case B3000000: return 3000000;
    case B3500000: return 3500000;
    case B4000000: return 4000000;
    default: return 0;
  }
}

}  // namespace kelvara::emulator
