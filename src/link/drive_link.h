#pragma once
// The only path to the drive: one request, a wait, the reply collected by polling the port's
// input count and judged, the outcome left in ErrCount. Waits suspend the calling coroutine
// on the clock, so the user interface stays alive while a sequence talks to the drive.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "link/exchange_policy.h"

namespace kelvara {

class SerialPortIo;
class LinkClock;
class Notifier;
class DriveLink;

// The frame state, under the names the protocol documentation uses.
struct FrameState {
  std::array<std::uint8_t, 6> TxFrame{};
  float ReqCount = 0;
  std::int16_t ExpectedLen = 0;
  std::array<std::uint8_t, 2> CrcResult{};
  QByteArray RxFrame;
  std::vector<float> RxValues;
  std::uint8_t ErrCount = 0;
};

// What one attempt produced, carried with the exchange so that no sequence ever reads frame
// state that another sequence's exchange wrote.
struct ExchangeResult {
  std::uint8_t errCount = 0;
  std::int16_t expectedLen = 0;
  QByteArray rxFrame;
  std::vector<float> values;  // the decoded registers of a good read
  bool ok() const { return errCount == 0; }
  // Bytes 4 and 5 of the reply as an unsigned 16-bit number: a one-register read's value.
  int firstRegisterUnsigned() const;
};

// How the line has been doing since the port was opened: what a person needs to see to tell
// a slow adapter from a noisy cable from an absent drive.
struct LinkHealth {
  quint64 good = 0;        // replies complete at the first poll and accepted
  quint64 late = 0;        // accepted, but complete only after the first poll: retried
  quint64 timeouts = 0;    // no complete reply within the polls
  quint64 rejected = 0;    // wrong device, checksum, count or echo; surplus bytes
  quint64 staleBytes = 0;  // bytes of earlier requests' replies, discarded
  int learnedLatencyMs = 0;
  quint64 retries() const { return late + timeouts + rejected; }
};

// How the link took turns, for tests that must tell a legal retry from two sequences crossing
// on the line without judging by timing.
struct LinkTurns {
  quint64 unleased = 0;  // requests sent while no sequence held the link
  quint64 overlaps = 0;  // requests begun while another exchange had not yet taken its reply
  quint64 retries = 0;   // the same request again, straight after its attempt failed
  // Every request sent, in order, and whether it was such a retry (kept only when recording).
  struct Sent {
    std::array<std::uint8_t, 8> request{};
    bool retry = false;
  };
  std::vector<Sent> sent;
};

// Which line the link talks over, for showing it.
struct LineInfo {
  QString portName;  // "COM1"
  QString device;    // "/dev/ttyUSB0"
  int baud = 0;
};

// Exclusive use of the link. Whoever holds it may exchange; the others wait their turn in
// arrival order. Released when destroyed.
class LinkLease {
 public:
  LinkLease() = default;
  explicit LinkLease(DriveLink* link) : link_(link) {}
  LinkLease(LinkLease&& other) noexcept : link_(other.link_) { other.link_ = nullptr; }
  LinkLease& operator=(LinkLease&& other) noexcept;
  LinkLease(const LinkLease&) = delete;
  LinkLease& operator=(const LinkLease&) = delete;
  ~LinkLease() { Release(); }
  void Release();
  bool held() const { return link_ != nullptr; }

 private:
  DriveLink* link_ = nullptr;
};

class DriveLink : public QObject {
  Q_OBJECT

 public:
  // A reply later than this after its request has left is not waited for any more (see
  // DrainEarlierReplies): the drive answers at once, or after storing its parameters
  // (about 120 ms); 250 ms covers twice that with room for a busy drive.
  static constexpr int kLateReplyBoundMs = 250;
  // The most latency the link learns: twice the 16 ms latency timer that the commonest USB
  // adapters use by default. Anything slower is not an adapter's buffering but a drive that
  // answers late, which the retry rules treat as a failure; it must not stretch every wait.
  static constexpr int kMaxLearnedLatencyMs = 32;
  // Replies complete within half the learned latency this many times in a row halve it: it
  // came from a one-off delay, or the line has become faster.
  static constexpr int kDecayAfterEarlyReplies = 8;
  // After this many waits for owed replies in a row found the line silent, the drive is taken
  // as absent and retries go out at once, as the exchange rules time them.
  static constexpr int kSilentWaitsForAbsentDrive = 2;

  DriveLink(SerialPortIo& port, LinkClock& clock, Notifier& notifier, QObject* parent = nullptr);
  ~DriveLink() override;

  SerialPortIo& port() { return port_; }
  LinkClock& clock() { return clock_; }
  const FrameState& state() const { return state_; }

  std::int16_t BaudK() const { return baudK_; }
  void SetBaudK(std::int16_t k) { baudK_ = k; }
  // Line bits per byte of the configured frame: start + data + parity + stop (11 for 8n2).
  int BitsPerByte() const { return literal_ ? 10 : bitsPerByte_; }
  void SetBitsPerByte(int bits) { bitsPerByte_ = bits; }
  // A port was opened: new line timing, and nothing learned or owed from the last line.
  void LineOpened(std::int16_t baudK, int bitsPerByte, LineInfo info = {});
  // The port was closed by the user; said with PortClosed for those who follow the line.
  void LineClosed();
  const LineInfo& line() const { return line_; }
  // Ten bits per byte and no learned latency: the waits exactly as the protocol's formula
  // gives them, for measuring what the adaptations buy.
  void UseLiteralWaits(bool literal) { literal_ = literal; }

  const LinkHealth& health() const { return health_; }
  const LinkTurns& turns() const { return turns_; }
  // Keep every request sent in turns().sent (tests; a long session would only grow it).
  void RecordSends(bool record) { recordSends_ = record; }

  struct AcquireAwaiter {
    DriveLink* link;
    bool await_ready() noexcept;
    void await_suspend(std::coroutine_handle<> h) { link->waiters_.push_back(h); }
    LinkLease await_resume() noexcept { return LinkLease(link); }
  };
  // co_await link.Acquire() -> LinkLease.
  AcquireAwaiter Acquire() { return AcquireAwaiter{this}; }
  bool busy() const { return busy_; }

  // The exchange primitives. Callers hold the lease around them.
  QCoro::Task<> SendFrame(std::uint8_t device, std::uint8_t code, float address, float value);
  QCoro::Task<> ReceiveFrame(std::uint8_t device, std::uint8_t code);
  // Returns once more than `ms` milliseconds have passed.
  QCoro::Task<> WaitMs(int ms);
  int TurnaroundWait() const;  // (ExpectedLen x BitsPerByte) div BaudK + 5
  int PollWait() const;        // (ExpectedLen x BitsPerByte) div (10 x BaudK) + 1

  // SendFrame to device 1, TurnaroundWait, ReceiveFrame: one attempt.
  QCoro::Task<ExchangeResult> SingleExchange(std::uint8_t code, float address, float value);
  // One request as `policy` says: attempts until a good one, then the settling wait. nullopt
  // when every attempt failed, or as soon as `owner` (when given) is gone: nobody is left to
  // use the result. The caller holds the lease.
  QCoro::Task<std::optional<ExchangeResult>> Exchange(ExchangePolicy policy, std::uint8_t code,
                                                      float address, float value,
                                                      QObject* owner = nullptr);

 Q_SIGNALS:
  void HealthChanged();
  // A port was opened (after LineOpened) or closed (LineClosed): the service history begins
  // and ends its visits on these.
  void PortOpened();
  void PortClosed();

 private:
  friend class LinkLease;
  // A request whose reply may still be on its way.
  struct Owed {
    std::array<std::uint8_t, 8> request{};
    int expectedLen = 0;
    int received = 0;
    qint64 giveUpNs = 0;     // after this, the reply is not coming
    qint64 firstPollNs = 0;  // when its exchange polled first
  };
  // The bytes waiting, read as the replies still owed in the order they were asked for.
  struct Backlog {
    qint64 skip = 0;        // the rest of a reply whose beginning was discarded
    qint64 whole = 0;       // whole replies after it
    bool overflow = false;  // more bytes than the owed replies account for
  };
  void ReleaseLease();
  ExchangeResult Snapshot() const;
  // The same request again straight after its attempt failed.
  bool IsRetry(const std::array<std::uint8_t, 8>& request) const;
  // Every reply still owed answers `request`.
  bool OwedOnlyTo(const std::array<std::uint8_t, 8>& request) const;
  Backlog OwedBacklog(qint64 waiting) const;
  QCoro::Task<> DrainEarlierReplies(const std::array<std::uint8_t, 8>& request, bool retry);
  QCoro::Task<> AwaitEarlierAnswer();
  // Empties the input before a request goes out, but a retry keeps the replies owed to its
  // request's earlier attempts: they are its answer.
  void DiscardBeforeRequest(const std::array<std::uint8_t, 8>& request, bool retry);
  // Empties the input, counting what it held as earlier replies'; `completedFirstPollNs`
  // receives the first poll time of an owed reply that this completed.
  qint64 DiscardWaiting(qint64* completedFirstPollNs = nullptr);
  void Received(qint64 bytes, qint64* completedFirstPollNs);
  void ExpireOwed();
  void Learn(qint64 latenessNs);
  int learnedLatency() const;
  void NoteHealth();
  void BeginAttempt();
  void NoteSent(const std::array<std::uint8_t, 8>& request);

  SerialPortIo& port_;
  LinkClock& clock_;
  Notifier& notifier_;
  FrameState state_;
  std::int16_t baudK_ = 0;
  int bitsPerByte_ = 11;
  bool literal_ = false;
  int learnedLatencyMs_ = 0;
  int earlyReplies_ = 0;
  qint64 requestEndNs_ = 0;  // when the last request's last byte and its pause were done
  std::deque<Owed> owed_;
  int silentWaits_ = 0;  // waits for owed replies in a row that found nothing at all
  LinkHealth health_;
  LinkTurns turns_;
  bool recordSends_ = false;
  bool attemptOpen_ = false;     // a request is out and its ReceiveFrame has not ended
  bool lastAttemptFailed_ = false;
  std::array<std::uint8_t, 8> lastRequest_{};
  LineInfo line_;
  bool refused_ = false;  // the last request could not be built: nothing was sent
  bool busy_ = false;
  std::deque<std::coroutine_handle<>> waiters_;
};

}  // namespace kelvara
