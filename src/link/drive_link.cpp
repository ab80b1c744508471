#include "link/drive_link.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "link/frame.h"
#include "link/link_clock.h"
#include "link/notifier.h"
#include "link/serial_port_io.h"

namespace kelvara {

namespace {
// A reply still incomplete after this many polls is a time-out.
constexpr int kPollLimit = 10;
constexpr std::uint8_t kTimedOut = 12;
}  // namespace

int ExchangeResult::firstRegisterUnsigned() const {
  if (rxFrame.size() < 6) return 0;
  return 256 * static_cast<quint8>(rxFrame[4]) + static_cast<quint8>(rxFrame[5]);
}

LinkLease& LinkLease::operator=(LinkLease&& other) noexcept {
  if (this != &other) {
    Release();
    link_ = other.link_;
    other.link_ = nullptr;
  }
  return *this;
}

void LinkLease::Release() {
  if (link_) {
    DriveLink* link = link_;
    link_ = nullptr;
    link->ReleaseLease();
  }
}

bool DriveLink::AcquireAwaiter::await_ready() noexcept {
  if (link->busy_) return false;
  link->busy_ = true;
  return true;
}

DriveLink::DriveLink(SerialPortIo& port, LinkClock& clock, Notifier& notifier, QObject* parent)
    : QObject(parent), port_(port), clock_(clock), notifier_(notifier) {}

DriveLink::~DriveLink() = default;

void DriveLink::ReleaseLease() {
  attemptOpen_ = false;  // a holder that left before its reply leaves no exchange open
  if (waiters_.empty()) {
    busy_ = false;
    return;
  }
  // Hand the link straight to the next in line (it stays busy), resuming it from the event
  // loop rather than from inside the releasing coroutine.
  auto next = waiters_.front();
  waiters_.pop_front();
  QTimer::singleShot(0, this, [next] { next.resume(); });
}

void DriveLink::LineOpened(std::int16_t baudK, int bitsPerByte, LineInfo info) {
  baudK_ = baudK;
  line_ = std::move(info);
  bitsPerByte_ = bitsPerByte;
  learnedLatencyMs_ = 0;
  earlyReplies_ = 0;
  owed_.clear();
  silentWaits_ = 0;
  lastAttemptFailed_ = false;
  health_ = LinkHealth{};
  NoteHealth();
}

int DriveLink::TurnaroundWait() const {
  if (baudK_ <= 0) return 5;
  return (state_.ExpectedLen * BitsPerByte()) / baudK_ + 5;
}

int DriveLink::PollWait() const {
  if (baudK_ <= 0) return 1;
  return (state_.ExpectedLen * BitsPerByte()) / (10 * baudK_) + 1;
}

QCoro::Task<> DriveLink::WaitMs(int ms) {
  if (ms < 0) ms = 0;
  // "More than ms": one nanosecond past, the clock's resolution. The clock never wakes early.
  const qint64 deadline = clock_.NowNs() + static_cast<qint64>(ms) * kNsPerMs + 1;
  while (clock_.NowNs() < deadline) co_await clock_.SleepUntilNs(deadline);
}

void DriveLink::BeginAttempt() {
  // Judged from the lease, not from timing: a request without the lease, or while another
  // exchange still waits for its reply, is two sequences crossing on the line.
  if (!busy_) ++turns_.unleased;
  if (attemptOpen_) ++turns_.overlaps;
  attemptOpen_ = true;
}

void DriveLink::NoteSent(const std::array<std::uint8_t, 8>& request) {
  const bool retry = lastAttemptFailed_ && request == lastRequest_;
  if (retry) ++turns_.retries;
  if (recordSends_) turns_.sent.push_back({request, retry});
  lastRequest_ = request;
  lastAttemptFailed_ = false;
}

void DriveLink::NoteHealth() {
  health_.learnedLatencyMs = learnedLatencyMs_;
  Q_EMIT HealthChanged();
}

void DriveLink::Received(qint64 bytes, qint64* completedFirstPollNs) {
  if (bytes > 0) silentWaits_ = 0;
  while (bytes > 0 && !owed_.empty()) {
    Owed& front = owed_.front();
    const qint64 take = std::min<qint64>(bytes, front.expectedLen - front.received);
    front.received += static_cast<int>(take);
    bytes -= take;
    if (front.received >= front.expectedLen) {
      if (completedFirstPollNs) *completedFirstPollNs = front.firstPollNs;
      owed_.pop_front();
    }
  }
}

void DriveLink::ExpireOwed() {
  const qint64 now = clock_.NowNs();
  std::erase_if(owed_, [now](const Owed& o) { return now >= o.giveUpNs; });
}

qint64 DriveLink::DiscardWaiting(qint64* completedFirstPollNs) {
  const qint64 n = port_.PeekWaiting();
  port_.ClearInput();
  if (n > 0) {
    health_.staleBytes += static_cast<quint64>(n);
    Received(n, completedFirstPollNs);
    NoteHealth();
  }
  return n;
}

QCoro::Task<> DriveLink::DrainEarlierReplies(const std::array<std::uint8_t, 8>& request) {
  // A read reply names no register, so a late reply to another request would pass for this
  // one's: such a request always waits until the replies still owed have come and gone, or
  // cannot come any more. A retry of the same request waits too: its owed reply would say the
  // same, but arriving in the middle of the new reply it would spoil that one as well, and a
  // drive that answers late answers its queue in order, so every attempt sent meanwhile would
  // fail behind it. Only once such waits have found the line silent twice in a row (the drive
  // does not answer at all, rather than late: a single lost reply is no proof) do retries go
  // out at once, until something arrives again.
  ExpireOwed();
  DiscardWaiting();
  if (owed_.empty()) co_return;
  const bool other = std::any_of(owed_.begin(), owed_.end(), [&](const Owed& o) {
    return o.request != request || o.received > 0;
  });
  if (!other && silentWaits_ >= kSilentWaitsForAbsentDrive) {
    // The retry goes at once, but every reply still owed stays owed: a drive that answers
    // late after all answers each attempt in turn, and a different request must wait for
    // those replies too.
    co_return;
  }
  qint64 until = 0;
  for (const Owed& o : owed_) until = std::max(until, o.giveUpNs);
  const quint64 before = health_.staleBytes;
  for (;;) {
    if (!port_.IsOpen()) break;
    // Watched closely, a reply that comes in now shows how late the line answers: too late
    // even for the polls, yet it came, so the link learns to wait for it.
    qint64 firstPollNs = -1;
    DiscardWaiting(&firstPollNs);
    if (firstPollNs >= 0 && !literal_) Learn(clock_.NowNs() - firstPollNs);
    if (owed_.empty() || clock_.NowNs() >= until) break;
    co_await WaitMs(1);
  }
  if (!owed_.empty() && health_.staleBytes == before) ++silentWaits_;
  owed_.clear();
}

QCoro::Task<> DriveLink::SendFrame(std::uint8_t device, std::uint8_t code, float address,
                                   float value) {
  state_.ErrCount = 0;
  const auto request = BuildRequest(device, code, address, value);
  if (port_.IsOpen()) {
    if (request) BeginAttempt();
    if (request) co_await DrainEarlierReplies(request->bytes);
    // Late or surplus bytes of an earlier exchange are discarded here.
    port_.ClearOutput();
    DiscardWaiting();
  }
  refused_ = !request.has_value();
  if (refused_) co_return;  // out of range: nothing goes on the wire
  state_.TxFrame = request->txFrame;
  state_.ReqCount = request->reqCount;
  state_.ExpectedLen = request->expectedLen;
  state_.CrcResult = request->crc;
  const auto& bytes = request->bytes;
  if (port_.IsOpen()) NoteSent(bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Nothing can answer a request before its last byte is on the line: whatever is waiting
    // now belongs to an earlier one.
    if (i + 1 == bytes.size() && port_.IsOpen()) DiscardWaiting();
    if (port_.IsOpen()) port_.WriteByte(bytes[i]);
    co_await WaitMs(1);
  }
  requestEndNs_ = clock_.NowNs();
  if (port_.IsOpen()) {
    const qint64 wireNs =
        baudK_ > 0 ? static_cast<qint64>(state_.ExpectedLen) * BitsPerByte() * kNsPerMs / baudK_
                   : 0;
    const qint64 now = clock_.NowNs();
    owed_.push_back(Owed{bytes, state_.ExpectedLen, 0,
                         now + wireNs + static_cast<qint64>(kLateReplyBoundMs + learnedLatency()) * kNsPerMs,
                         now + static_cast<qint64>(TurnaroundWait() + learnedLatency()) * kNsPerMs});
  }
}

int DriveLink::learnedLatency() const { return literal_ ? 0 : learnedLatencyMs_; }

void DriveLink::Learn(qint64 latenessNs) {
  // The reply was complete by the poll that found it, not by the first: it came at most this
  // much later than the first poll, which already waited the latency learned so far. An
  // adapter's delay varies with where its timer stands, so the link waits twice the lateness
  // seen; replies that keep coming within half of it bring it down again.
  const int ms = static_cast<int>((latenessNs + kNsPerMs - 1) / kNsPerMs);
  learnedLatencyMs_ = std::min(kMaxLearnedLatencyMs, 2 * (learnedLatencyMs_ + ms));
  earlyReplies_ = 0;
}

QCoro::Task<> DriveLink::ReceiveFrame(std::uint8_t device, std::uint8_t code) {
  // However it ends, the attempt is over and its outcome known.
  struct AttemptEnd {
    DriveLink* link;
    ~AttemptEnd() {
      link->attemptOpen_ = false;
      link->lastAttemptFailed_ = link->state_.ErrCount != 0;
    }
  } attemptEnd{this};
  if (refused_) {
    state_.ErrCount = kTimedOut;
    co_return;
  }
  const qint64 expected = state_.ExpectedLen;
  // The first poll comes no earlier than TurnaroundWait after the request, the time in which
  // a drive answering at once has its reply complete (a caller that waits only PollWait would
  // otherwise poll before the reply can have crossed the line), plus the latency learned for
  // this line. A reply that is complete sooner is taken at once.
  const int learned = learnedLatency();
  const qint64 turnaroundEnd = requestEndNs_ + static_cast<qint64>(TurnaroundWait()) * kNsPerMs;
  const qint64 firstPollAt = turnaroundEnd + static_cast<qint64>(learned) * kNsPerMs;
  if (!literal_ && clock_.NowNs() < firstPollAt && port_.IsOpen()) {
    qint64 n = port_.PeekWaiting();
    if (n < expected && learned > 0) {
      // Half way through the learned latency: a reply complete by then says the line needs
      // at most half of it.
      const qint64 halfAt = turnaroundEnd + static_cast<qint64>(learned / 2) * kNsPerMs;
      while (clock_.NowNs() < halfAt) co_await clock_.SleepUntilNs(halfAt);
      if (!port_.IsOpen()) n = 0; else n = port_.PeekWaiting();
    }
    if (n == expected) {
      if (learned > 0 && ++earlyReplies_ >= kDecayAfterEarlyReplies) {
        learnedLatencyMs_ /= 2;
        earlyReplies_ = 0;
        NoteHealth();
      }
    } else if (n < expected) {
      earlyReplies_ = 0;
      while (clock_.NowNs() < firstPollAt) co_await clock_.SleepUntilNs(firstPollAt);
    }
  }
  const qint64 firstPollNs = clock_.NowNs();
  for (;;) {
    if (!port_.IsOpen()) {
      // The port was closed (or vanished) under the exchange: nothing can arrive.
      state_.ErrCount = kTimedOut;
      ++health_.timeouts;
      NoteHealth();
      co_return;
    }
    const qint64 n = port_.BytesWaiting();
    if (n > expected) {
      ++state_.ErrCount;  // surplus stays until the next SendFrame empties the buffer
      ++health_.rejected;
      NoteHealth();
      co_return;
    }
    if (n < expected) {
      if (state_.ErrCount > kPollLimit) {
        ++state_.ErrCount;
        ++health_.timeouts;
        NoteHealth();
        co_return;
      }
      ++state_.ErrCount;
      co_await WaitMs(PollWait());
      continue;
    }
    const qint64 completeNs = clock_.NowNs();
    state_.RxFrame = port_.ReadAll();
    Received(state_.RxFrame.size(), nullptr);
    co_await WaitMs(PollWait());
    if (port_.IsOpen() && port_.PeekWaiting() > 0) {
      // More bytes right behind it: a burst of replies, of which this need not be ours.
      ++state_.ErrCount;
      ++health_.rejected;
      NoteHealth();
      co_return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(state_.RxFrame.constData());
    const Verdict verdict =
        JudgeReply(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(state_.RxFrame.size())),
                   device, code, state_.TxFrame, state_.ReqCount, &state_.RxValues);
    if (verdict == Verdict::Accepted) {
      if (state_.ErrCount == 0) {
        ++health_.good;
      } else {
        ++health_.late;
        if (!literal_) Learn(completeNs - firstPollNs);
      }
      NoteHealth();
      co_return;
    }
    ++state_.ErrCount;
    ++health_.rejected;
    NoteHealth();
    if (const char* message = VerdictMessage(verdict)) {
      co_await notifier_.Show({QString::fromLatin1(message), text::kComErrorTitle});
    }
    co_return;
  }
}

ExchangeResult DriveLink::Snapshot() const {
  ExchangeResult r;
  r.errCount = state_.ErrCount;
  r.expectedLen = state_.ExpectedLen;
  r.rxFrame = state_.RxFrame;
  if (r.ok()) r.values = state_.RxValues;
  return r;
}

QCoro::Task<ExchangeResult> DriveLink::SingleExchange(std::uint8_t code, float address,
                                                      float value) {
  co_await SendFrame(kDeviceAddress, code, address, value);
  co_await WaitMs(TurnaroundWait());
  co_await ReceiveFrame(kDeviceAddress, code);
  co_return Snapshot();
}

QCoro::Task<std::optional<ExchangeResult>> DriveLink::Exchange(ExchangePolicy policy,
                                                               std::uint8_t code, float address,
                                                               float value, QObject* owner) {
  const QPointer<QObject> watched(owner);
  const auto gone = [&] { return owner != nullptr && watched.isNull(); };
  for (int attempt = 0; attempt < policy.attempts; ++attempt) {
    co_await SendFrame(kDeviceAddress, code, address, value);
    if (gone()) co_return std::nullopt;
    co_await WaitMs(policy.wait == ExchangePolicy::Wait::Poll ? PollWait() : TurnaroundWait());
    if (policy.extraWaitMs > 0) co_await WaitMs(policy.extraWaitMs);
    if (gone()) co_return std::nullopt;
    co_await ReceiveFrame(kDeviceAddress, code);
    ExchangeResult r = Snapshot();
    if (gone()) co_return std::nullopt;
    if (r.ok()) {
      if (policy.settle) co_await WaitMs(TurnaroundWait());
      if (gone()) co_return std::nullopt;
      co_return r;
    }
  }
  co_return std::nullopt;
}

}  // namespace kelvara
