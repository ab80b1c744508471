#pragma once
// The drive on the fake port for window tests. It answers at once: reads from a register map,
// writes echoed and kept. What a window needs beyond that is switched on and scripted here,
// so that a new window test configures this drive instead of writing another:
// - the current step response (reads of register 5),
// - the trace capture (arm, status polls, trace read), numbered so captures can be told apart,
// - the error history (register 16) with the drive's erase commands,
// - silence, for all requests or per request, as an unplugged or flaky drive,
// - hooks: one called as each request arrives, one from the event loop after it was answered.
#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "drive/registers.h"
#include "link/link_clock.h"
#include "support/fake_port.h"
#include "support/frames.h"

namespace kelvara::test {

// The drive's trace capture (FakeDrive::capture). Outside FakeDrive: clang cannot default-
// construct a nested class with member initialisers inside its still incomplete outer class.
struct FakeCapture {
  // Status of the n-th poll of register 28 since the last arm; nullopt: no reply at all.
  std::function<std::optional<int>(int poll)> status = [](int poll) {
    return std::optional<int>(poll == 0 ? 0 : 1);
  };
  int generation = 0;
  int polls = 0;

  static int PErr(int generation, int k) { return generation * 100 + k % 7; }
  static int VBak(int generation) { return 50 + generation; }
  static int IBak(int k) { return k % 2 ? 30 : -30; }
};

class FakeDrive {
 public:
  struct Request {
    int code = 0;
    int reg = 0;
    int value = 0;   // count of a read, value of a write
    quint32 at = 0;  // clock milliseconds when it arrived (0 without a clock); not compared
    bool operator==(const Request& o) const { return code == o.code && reg == o.reg && value == o.value; }
    friend void PrintTo(const Request& r, std::ostream* os) {
      *os << "{" << r.code << "," << r.reg << "," << r.value << "}";
    }
  };

  // A trace capture as the monitor runs it. A write to register 20 arms a new capture: the
  // generation counts up and the polls start again from 0. A read of register 20 returns the
  // capture's 600 values (p_err, v_bak, i_bak) with the generation in them.
  using Capture = FakeCapture;

  // Marks the port open, so a window can talk at once. With a clock, requests carry their time.
  explicit FakeDrive(FakePort& port, const LinkClock* clock = nullptr) : port_(port), clock_(clock) {
    port_.SetOpen(true);
    port_.onRequest = [this](const QByteArray& r) { Answer(r); };
  }
  // The port is left alone: a test may drop the port first, or a new drive may have taken it.
  ~FakeDrive() = default;

  std::map<int, int> registers;  // 16-bit values by register; others read 0
  std::vector<int> stepResponse = std::vector<int>(reg::kCurrentStepSamples, 0);  // register 5
  std::optional<Capture> capture;  // unset: registers 20 and 28 are plain registers
  // The error history, read from register 16. Writing 0 there clears record 0, writing 1
  // clears them all. Unset: register 16 is a plain register.
  std::optional<std::array<int, reg::kErrorHistoryCount>> history;

  // A silent request is logged and passed to the hooks, but the drive neither answers nor
  // acts on it, as if it never reached the drive.
  bool silent = false;
  std::function<bool(const Request&)> silentWhen;
  // Called as each request arrives, before it is answered: it may change the drive.
  std::function<void(const Request&)> onRequest;
  // Called from the event loop after each request was dealt with (index into `requests`), so
  // it may act on the window as a user would mid-sequence. A destroyed drive no longer calls it.
  std::function<void(const Request&, std::size_t index)> onSeen;

  std::vector<Request> requests;

  std::vector<std::pair<int, int>> Writes() const {
    std::vector<std::pair<int, int>> out;
    for (const Request& r : requests)
      if (r.code == 6) out.emplace_back(r.reg, r.value);
    return out;
  }

 private:
  void Answer(const QByteArray& frame) {
    const auto byte = [&](int i) { return static_cast<int>(static_cast<quint8>(frame[i])); };
    const Request r{byte(1), byte(2) * 256 + byte(3), byte(4) * 256 + byte(5), clock_ ? clock_->Now() : 0};
    const std::size_t index = requests.size();
    requests.push_back(r);
    if (onRequest) onRequest(r);
    if (!silent && !(silentWhen && silentWhen(r)) && byte(0) == 1) {
      if (r.code == 6) {
        Write(r);
        port_.Deliver(frame);
      } else if (auto reply = Read(r)) {
        port_.Deliver(*reply);
      }
    }
    if (onSeen) {
      QTimer::singleShot(0, &context_, [this, r, index] {
        if (onSeen) onSeen(r, index);
      });
    }
  }

  void Write(const Request& r) {
    registers[r.reg] = r.value;
    if (capture && r.reg == reg::kTrace) {
      ++capture->generation;
      capture->polls = 0;
    }
    if (history && r.reg == reg::kErrorHistory) {
      if (r.value == reg::kEraseCurrentRecord) (*history)[0] = 0;
      if (r.value == reg::kEraseAllRecords) history->fill(0);
    }
  }

  // The reply to a read, or nullopt for none.
  std::optional<QByteArray> Read(const Request& r) {
    if (capture && r.reg == reg::kTraceStatus) {
      const std::optional<int> status = capture->status(capture->polls++);
      if (!status) return std::nullopt;
      return ReadReply({*status});
    }
    // Registers 5, 16 and 20 hand out a block of values rather than one register each.
    std::optional<std::vector<int>> block;
    if (r.reg == reg::kCurrentStepResponse) {
      block = stepResponse;
    } else if (history && r.reg == reg::kErrorHistory) {
      block.emplace(history->begin(), history->end());
    } else if (capture && r.reg == reg::kTrace) {
      block = Trace(capture->generation);
    }
    std::vector<int> values;
    for (int i = 0; i < r.value; ++i) {
      if (block) {
        values.push_back(i < static_cast<int>(block->size()) ? (*block)[static_cast<std::size_t>(i)] : 0);
      } else {
        const auto it = registers.find(r.reg + i);
        values.push_back(it == registers.end() ? 0 : it->second);
      }
    }
    return ReadReply(values);
  }

  static std::vector<int> Trace(int generation) {
    const int n = reg::kTraceSamples;
    std::vector<int> values(static_cast<std::size_t>(3 * n));
    for (int k = 0; k < n; ++k) {
      values[static_cast<std::size_t>(k)] = Capture::PErr(generation, k);
      values[static_cast<std::size_t>(n + k)] = Capture::VBak(generation);
      values[static_cast<std::size_t>(2 * n + k)] = Capture::IBak(k);
    }
    return values;
  }

  FakePort& port_;
  const LinkClock* clock_;
  QObject context_;  // owns the pending onSeen calls, so they end with the drive
};

}  // namespace kelvara::test
