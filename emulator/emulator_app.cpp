#include "emulator/emulator_app.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include "emulator/adapter_buffer.h"
#include "emulator/clock.h"
#include "emulator/drive.h"
#include "emulator/faults.h"
#include "emulator/options.h"
#include "emulator/port_link.h"
#include "emulator/protocol_server.h"
#include "emulator/pty.h"
#include "emulator/register_file.h"
#include "emulator/request_log.h"
#include "emulator/state_file.h"

namespace kelvara::emulator {

namespace {

// While the drive is busy (moving, capturing, settling) the loop brings it up to real time at
// least this often, so that catching up before a request stays short (100 ticks take some
// 30 us); before serving a request it always does. At rest it sleeps.
constexpr Nanos kBusyWakeInterval = 50 * kNanosPerMs;
// Fine timer slack: reply bytes are paced in fractions of a millisecond.
constexpr unsigned long kTimerSlackNanos = 10'000;

void Complain(const std::string& text) { std::fprintf(stderr, "ktr425-emulator: %s\n", text.c_str()); }

class SignalWatch {
 public:
  SignalWatch() {
    sigemptyset(&mask_);
    sigaddset(&mask_, SIGINT);
    sigaddset(&mask_, SIGTERM);
    sigaddset(&mask_, SIGHUP);
    sigprocmask(SIG_BLOCK, &mask_, nullptr);
    fd_ = signalfd(-1, &mask_, SFD_CLOEXEC | SFD_NONBLOCK);
    std::signal(SIGPIPE, SIG_IGN);
  }
  ~SignalWatch() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

 private:
  sigset_t mask_;
  int fd_ = -1;
};

class Emulator {
 public:
  Emulator(const Options& options, Nanos start)
      : options_(options),
        start_(start),
        log_(options.log_path, start),
        drive_(MakeDriveOptions(options)),
        registers_(drive_),
        faults_(options.faults, options.seed),
        adapter_(MsToNanos(options.adapter_latency_ms)),
        server_(MakeConfig(options), registers_, faults_, log_,
                {[this] { return ByteTime(); }, [this] { return Store(); }}) {
    if (!options.no_state) state_path_ = options.state_path.empty() ? DefaultStatePath() : options.state_path;
    if (options.errors) drive_.history() = ErrorHistory(*options.errors);
  }

  int Run() {
    // Signals are taken from here on, so a link once created is always removed again.
    const SignalWatch signals;
    if (!log_.ok()) {
      Complain("cannot open the log file " + options_.log_path + ": " + std::strerror(errno));
      return 1;
    }
    LoadState();
    if (std::string error = pty_.Open(); !error.empty()) {
      Complain("cannot open a pseudo-terminal: " + error);
      return 1;
    }
    if (options_.com != 0) {
      if (std::string error = link_.Create(ComLinkPath(options_.com), pty_.slave_path()); !error.empty()) {
        Complain(error);
        return 1;
      }
    }
    // The first line of output says the drive is ready; tests wait for it.
    std::printf("%s\n", pty_.slave_path().c_str());
    std::fflush(stdout);
    Loop(signals);
    return 0;
  }

 private:
  static DriveOptions MakeDriveOptions(const Options& options) {
    DriveOptions drive;
    drive.capture_never_completes = options.capture_never_completes;
    // ParseOptions accepts only the names of presets.
    if (auto motor = MotorPreset(options.motor)) drive.motor = *motor;
    if (auto changed = MotorPreset(options.motor_change_to); changed && options.motor_change_after >= 0) {
      drive.change_motor_after = options.motor_change_after;
      drive.changed_motor = *changed;
    }
    return drive;
  }

  static ServerConfig MakeConfig(const Options& options) {
    ServerConfig config;
    config.latency = MsToNanos(options.latency_ms);
    config.save_delay = MsToNanos(options.save_ms);
    config.late_delay = MsToNanos(options.late_ms);
    config.silent = options.silent;
    config.silent_after = options.silent_after;
    return config;
  }

  Nanos ByteTime() const {
    int baud = pty_.Baud();
    if (baud <= 0) baud = options_.baud;
    // The frame the tool set: start, data, parity and stop bits (11 for 8 data, 2 stop).
    return static_cast<Nanos>(pty_.BitsPerByte()) * 1'000'000'000LL / baud;
  }

  std::string Store() {
    if (state_path_.empty()) return {};
    return SaveStateFile(state_path_, drive_.parameters().ToMap());
  }

  void LoadState() {
    if (state_path_.empty()) return;
    StateLoad load = LoadStateFile(state_path_);
    if (load.status == StateLoad::Status::kCorrupt) {
      Complain("ignoring the damaged state file " + state_path_ + " (" + load.error + "); using factory parameters");
      return;
    }
    for (const auto& [reg, value] : load.values) drive_.parameters().Set(reg, value);
  }

  std::uint64_t TicksAt(Nanos now) const { return static_cast<std::uint64_t>((now - start_) / kTickNanos); }

  void Loop(const SignalWatch& signals) {
    prctl(PR_SET_TIMERSLACK, kTimerSlackNanos, 0, 0, 0);
    bool master_paused = false;
    Nanos master_paused_until = 0;
    while (true) {
      Nanos now = MonotonicNow();
      drive_.AdvanceTo(TicksAt(now));
      LogDriveEvents();
      adapter_.Arrive(server_.TakeOutput(now), now);
      WriteOut(adapter_.TakeDue(now), now);

      std::optional<Nanos> wake = server_.NextWake();
      if (const auto due = adapter_.NextDue()) wake = std::min(wake.value_or(*due), *due);
      if (!drive_.Quiescent()) wake = std::min(wake.value_or(now + kBusyWakeInterval), now + kBusyWakeInterval);
      if (master_paused) wake = std::min(wake.value_or(master_paused_until), master_paused_until);

      // The master last: it is left out while paused.
      pollfd fds[3] = {{signals.fd(), POLLIN, 0}, {pty_.watch(), POLLIN, 0}, {pty_.master(), POLLIN, 0}};
      const nfds_t count = master_paused ? 2 : 3;
      timespec timeout{};
      if (wake) {
        const Nanos wait = std::max<Nanos>(*wake - now, 0);
        timeout.tv_sec = wait / 1'000'000'000;
        timeout.tv_nsec = wait % 1'000'000'000;
      }
      if (ppoll(fds, count, wake ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) {
        Complain(std::string("poll: ") + std::strerror(errno));
        return;
      }
      if (fds[0].revents & POLLIN) return;
      now = MonotonicNow();
      if (master_paused && now >= master_paused_until) master_paused = false;
      if (fds[1].revents & POLLIN) pty_.OnWatchEvents();
      if (count == 3 && fds[2].revents != 0) {
        if (!ReadInput(now)) {
          // Only without our own slave descriptor could the master hang up; never spin on it.
          master_paused = true;
          master_paused_until = now + 50 * kNanosPerMs;
        }
      }
    }
  }

  void LogDriveEvents() {
    for (const Drive::Event& event : drive_.TakeEvents()) {
      log_.DriveEvent(start_ + static_cast<Nanos>(event.tick) * kTickNanos, event.text);
    }
  }

  // Returns false if the master reported a hang-up or error instead of data.
  bool ReadInput(Nanos now) {
    std::uint8_t buffer[4096];
    bool got_any = false;
    while (true) {
      const ssize_t n = read(pty_.master(), buffer, sizeof buffer);
      if (n > 0) {
        drive_.AdvanceTo(TicksAt(now));
        LogDriveEvents();
        server_.OnInput(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)), now);
        got_any = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return got_any || (n < 0 && errno == EAGAIN);
    }
  }

  void WriteOut(const std::vector<std::uint8_t>& bytes, Nanos now) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(pty_.master(), bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    if (done == bytes.size()) {
      overrun_reported_ = false;
      return;
    }
    // The terminal's buffer is full: nobody is reading the port. A real line drops the bytes.
    if (!overrun_reported_) {
      overrun_reported_ = true;
      log_.Warn(now, "output overrun: " + std::to_string(bytes.size() - done) +
                         " reply byte(s) discarded; is the port being read?");
    }
  }

  const Options& options_;
  Nanos start_;
  std::string state_path_;
  RequestLog log_;
  Drive drive_;
  RegisterFile registers_;
  FaultPlan faults_;
  AdapterBuffer adapter_;
  ProtocolServer server_;
  Pty pty_;
  PortLink link_;
  bool overrun_reported_ = false;
};

}  // namespace

int RunEmulator(const std::vector<std::string>& args) {
  const ParseResult parsed = ParseOptions(args);
  if (!parsed.ok()) {
    Complain(parsed.error);
    std::fprintf(stderr, "Try 'ktr425-emulator --help' for usage.\n");
    return 2;
  }
  if (parsed.options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::printf("%s\n", VersionText().c_str());
    return 0;
  }
  Emulator emulator(parsed.options, MonotonicNow());
  return emulator.Run();
}

}  // namespace kelvara::emulator
