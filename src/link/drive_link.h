#pragma once
// The only path to the drive: one request, a wait, the reply collected by polling the port's
// input count and judged, the outcome left in ErrCount. Waits suspend the calling coroutine
// on the clock, so the user interface stays alive while a sequence talks to the drive.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "link/exchange_policy.h"
#include "link/frame.h"
#include "link/latency_learner.h"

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
// on the line without judging by timing (read through DriveLinkTestPeer).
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
// arrival order. Released when destroyed. A holder may outlive the link (a sequence waiting
// on a message box when the port window goes): its release then finds the link gone.
class LinkLease {
 public:
  LinkLease() = default;
  explicit LinkLease(DriveLink* link) : link_(link) {}
  LinkLease(LinkLease&& other) noexcept : link_(std::exchange(other.link_, nullptr)) {}
  LinkLease& operator=(LinkLease&& other) noexcept;
  LinkLease(const LinkLease&) = delete;
  LinkLease& operator=(const LinkLease&) = delete;
  ~LinkLease() { Release(); }
  void Release();
  bool held() const { return !link_.isNull(); }

 private:
  QPointer<DriveLink> link_;
};

class DriveLink : public QObject {
  Q_OBJECT

 public:
  // A reply later than this after its request has left is not waited for any more (see
  // DrainEarlierReplies): the drive answers at once, or after storing its parameters
  // (about 120 ms); 250 ms covers twice that with room for a busy drive.
  static constexpr int kLateReplyBoundMs = 250;
  // After this many waits for owed replies in a row found the line silent, the drive is taken
  // as absent and retries go out at once, as the exchange rules time them.
  static constexpr int kSilentWaitsForAbsentDrive = 2;

  DriveLink(SerialPortIo& port, LinkClock& clock, Notifier& notifier, QObject* parent = nullptr);
  // Ends whatever still waits on the link, so that no coroutine is left suspended for good
  // (never resumed, never freed): an exchange fails as on a closed line, without a message
  // and with nothing more sent; a wait ends at once; whoever waits for the lease gets it.
  // Each sequence runs on to its end before the link is gone; one that goes on waiting on
  // the link gets the same. The port and the clock must outlive the link.
  ~DriveLink() override;

  SerialPortIo& port() { return port_; }
  LinkClock& clock() { return clock_; }

  // A port was opened: new line timing, and nothing learned or owed from the last line.
  void LineOpened(std::int16_t baudK, int bitsPerByte, LineInfo info = {});
  // The port was closed by the user; said with PortClosed for those who follow the line.
  void LineClosed();
  const LineInfo& line() const { return line_; }

  const LinkHealth& health() const { return health_; }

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
  // Returns once more than `ms` milliseconds have passed (at once while the link is going).
  QCoro::Task<> WaitMs(int ms);
  int TurnaroundWait() const;  // (ExpectedLen x BitsPerByte) div BaudK + 5
  int PollWait() const;        // (ExpectedLen x BitsPerByte) div (10 x BaudK) + 1

  // SendFrame to device 1, TurnaroundWait, ReceiveFrame: one attempt.
  QCoro::Task<ExchangeResult> SingleExchange(std::uint8_t code, float address, float value);
  // One request as `policy` says: attempts until a good one, then the settling wait. nullopt
  // when every attempt failed, or as soon as `owner` (when given) is gone: nobody is left to
  // use the result; or the link is going. The caller holds the lease.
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
  friend class DriveLinkTestPeer;
  using RequestBytes = std::array<std::uint8_t, kRequestLen>;
  // One attempt at a request, from its SendFrame to the end of its ReceiveFrame.
  struct Attempt {
    enum class Outcome {
      Answered,  // accepted at the first poll
      Late,      // accepted, but whole only at a later poll: the link learns, the caller retries
      Refused,   // the request could not be built: nothing went on the wire
      LinkLost,  // the port closed (or vanished) under the exchange
      Silent,    // no whole reply within the polls
      Surplus,   // at a poll, more bytes than the replies owed account for
      Burst,     // right behind the reply, more bytes than any attempt is still owed
      Garbled,   // a whole reply, rejected as it was judged
    };
    bool refused = false;     // the request could not be built
    int expectedLen = 0;      // the length its reply must have
    qint64 requestEndNs = 0;  // when its last byte and that byte's pause were done
    qint64 firstPollNs = 0;
    qint64 completeNs = 0;    // when its reply was found whole
    bool alone = true;        // its reply was read with nothing else
    Verdict verdict = Verdict::Accepted;
    qint64 latenessNs() const { return completeNs - firstPollNs; }
  };
  using Outcome = Attempt::Outcome;
  // A request whose reply may still be on its way.
  struct Owed {
    RequestBytes request{};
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
  // What the turn record needs to know between requests.
  struct TurnState {
    bool open = false;        // a request is out and its ReceiveFrame has not ended
    bool lastFailed = false;  // the last attempt failed: the same request next is its retry
    RequestBytes lastRequest{};
  };

  void ReleaseLease();
  // A wait on the clock that the link can end (see ~DriveLink): the link keeps the waiter
  // until the clock resumes it.
  struct ClockWait {
    DriveLink* link;
    qint64 deadlineNs;
    std::coroutine_handle<> waiter;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() noexcept;
  };
  // The port is open and the link is not going: requests may go out, replies be looked for.
  bool LineUp() const;
  // Line bits per byte of the configured frame: start + data + parity + stop (11 for 8n2).
  int BitsPerByte() const { return literal_ ? 10 : bitsPerByte_; }
  QCoro::Task<> SleepUntilNs(qint64 deadlineNs);
  ExchangeResult Snapshot() const;

  // Sending.
  QCoro::Task<> ClearLineFor(const std::optional<Request>& request, bool retry);
  void KeepFrame(const Request& request);
  QCoro::Task<> WriteRequest(const RequestBytes& bytes, bool retry);
  void OweReply(const RequestBytes& bytes);
  // Receiving: one attempt's reply awaited, polled for, judged; the attempt finished.
  QCoro::Task<Outcome> Collect(Attempt& attempt, std::uint8_t device, std::uint8_t code);
  QCoro::Task<> AwaitFirstPoll(const Attempt& attempt);
  // nullopt once a whole reply has been taken.
  QCoro::Task<std::optional<Outcome>> PollForReply(Attempt& attempt);
  void TakeReply(Attempt& attempt, qint64 skip);
  QCoro::Task<Outcome> Judge(Attempt& attempt, std::uint8_t device, std::uint8_t code);
  void Finish(const Attempt& attempt, Outcome outcome);
  QCoro::Task<> ReportRejected(const Attempt& attempt);

  // The replies still owed to earlier requests.
  bool OwedOnlyTo(const RequestBytes& request) const;  // every one answers `request`
  Backlog OwedBacklog(qint64 waiting) const;
  qint64 LastGiveUpNs() const;  // when the last reply still owed stops being waited for
  QCoro::Task<> DrainEarlierReplies(const RequestBytes& request, bool retry);
  QCoro::Task<> DiscardOwedAsTheyCome();
  QCoro::Task<> AwaitEarlierAnswer();
  // Until a whole owed reply is waiting, more than is owed, or none can come any more.
  QCoro::Task<Backlog> WatchForOwedReply();
  // Empties the input before a request goes out, but a retry keeps the replies owed to its
  // request's earlier attempts: they are its answer.
  void DiscardBeforeRequest(const RequestBytes& request, bool retry);
  // Empties the input, counting what it held as earlier replies'; `completedFirstPollNs`
  // receives the first poll time of an owed reply that this completed.
  qint64 DiscardWaiting(qint64* completedFirstPollNs = nullptr);
  void Received(qint64 bytes, qint64* completedFirstPollNs);
  void ExpireOwed();

  // Latency, health and turns.
  int learnedLatency() const;  // what the waits add: nothing for the literal waits
  void LearnLateness(qint64 latenessNs);
  void NoteHealth();
  void BeginAttempt();
  // The same request again straight after its attempt failed.
  bool IsRetry(const RequestBytes& request) const;
  void NoteSent(const RequestBytes& request);

  SerialPortIo& port_;
  LinkClock& clock_;
  Notifier& notifier_;
  FrameState state_;  // the last request and reply, under the protocol's names
  std::int16_t baudK_ = 0;
  int bitsPerByte_ = 11;
  bool literal_ = false;  // the protocol's waits as written: ten bits per byte, nothing learned
  LatencyLearner learner_;
  Attempt begun_;  // the attempt SendFrame began last, as its ReceiveFrame takes it over
  std::deque<Owed> owed_;
  int silentWaits_ = 0;  // waits for owed replies in a row that found nothing at all
  LinkHealth health_;
  LinkTurns turns_;
  bool recordSends_ = false;
  TurnState turn_;
  LineInfo line_;
  bool busy_ = false;
  std::deque<std::coroutine_handle<>> waiters_;  // for the lease, in arrival order
  std::vector<std::coroutine_handle<>> handedOver_;  // given the lease, resumed at the next pass
  std::vector<std::coroutine_handle<>> sleeping_;    // in a ClockWait
  bool ending_ = false;  // in ~DriveLink: nothing more goes out or waits
};

}  // namespace kelvara
