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
  Q_EMIT PortOpened();
}

void DriveLink::LineClosed() { Q_EMIT PortClosed(); }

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

bool DriveLink::IsRetry(const std::array<std::uint8_t, 8>& request) const {
  return lastAttemptFailed_ && request == lastRequest_;
}

void DriveLink::NoteSent(const std::array<std::uint8_t, 8>& request) {
  const bool retry = IsRetry(request);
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

bool DriveLink::OwedOnlyTo(const std::array<std::uint8_t, 8>& request) const {
  return !owed_.empty() &&
         std::all_of(owed_.begin(), owed_.end(), [&](const Owed& o) { return o.request == request; });
}

DriveLink::Backlog DriveLink::OwedBacklog(qint64 waiting) const {
  Backlog b;
  qint64 room = 0;
  for (const Owed& o : owed_) room += o.expectedLen - o.received;
  b.overflow = waiting > room;
  if (owed_.empty() || b.overflow) return b;
  // Only the first owed reply can have had its beginning discarded: bytes are counted
  // against the owed replies in order. Replies owed together answer one request, so they
  // have one length.
  const Owed& front = owed_.front();
  b.skip = front.received > 0 ? front.expectedLen - front.received : 0;
  if (waiting > b.skip) b.whole = (waiting - b.skip) / front.expectedLen;
  return b;
}

void DriveLink::DiscardBeforeRequest(const std::array<std::uint8_t, 8>& request, bool retry) {
  if (retry && OwedOnlyTo(request) && !OwedBacklog(port_.PeekWaiting()).overflow) return;
  DiscardWaiting();
}

QCoro::Task<> DriveLink::AwaitEarlierAnswer() {
  // A retry sends the same request again, so whichever reply to its earlier attempts comes
  // first is its answer: it stays in the input for the retry's first poll, which takes it as
  // it would the retry's own. The retry waits for one (up to the bound), not behind all of
  // them; once two such waits in a row found the line silent (the drive does not answer at
  // all rather than late: a single lost reply is no proof) it goes at once, and any reply
  // that still comes is taken by a later poll. Every reply not taken stays owed, so that a
  // different request waits for it.
  const Backlog waiting = OwedBacklog(port_.PeekWaiting());
  if (waiting.overflow) {
    DiscardWaiting();  // more than any attempt is owed: nothing there can be trusted
    co_return;
  }
  if (waiting.whole > 0 || silentWaits_ >= kSilentWaitsForAbsentDrive) co_return;
  qint64 until = 0;
  for (const Owed& o : owed_) until = std::max(until, o.giveUpNs);
  const qint64 before = port_.PeekWaiting();
  Backlog b;
  for (;;) {
    if (!port_.IsOpen()) break;
    b = OwedBacklog(port_.PeekWaiting());
    if (b.whole > 0 || b.overflow || clock_.NowNs() >= until) break;
    co_await WaitMs(1);
  }
  if (b.whole > 0) {
    // The reply that completed shows how late the line answers (see DrainEarlierReplies).
    const Owed& answered = owed_[b.skip > 0 && owed_.size() > 1 ? 1 : 0];
    if (!literal_) Learn(clock_.NowNs() - answered.firstPollNs);
    co_return;
  }
  if (port_.IsOpen() && port_.PeekWaiting() == before) ++silentWaits_;
  // Nothing came in time, or more than the owed replies: nothing to take.
  DiscardWaiting();
  owed_.clear();
}

QCoro::Task<> DriveLink::DrainEarlierReplies(const std::array<std::uint8_t, 8>& request, bool retry) {
  // A read reply names no register, so a late reply to another request would pass for this
  // one's: a request waits until the replies still owed have come and gone, or cannot come
  // any more. So does a new exchange of the same request: what it asks may have changed
  // since (a capture's status). Only a retry takes what is owed to its own earlier attempts.
  ExpireOwed();
  if (retry && OwedOnlyTo(request)) {
    co_await AwaitEarlierAnswer();
    co_return;
  }
  DiscardWaiting();
  if (owed_.empty()) co_return;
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
  const bool retry = request && IsRetry(request->bytes);
  if (port_.IsOpen()) {
    if (request) BeginAttempt();
    if (request) co_await DrainEarlierReplies(request->bytes, retry);
    // Late or surplus bytes of an earlier exchange are discarded here.
    port_.ClearOutput();
    if (request) {
      DiscardBeforeRequest(request->bytes, retry);
    } else {
      DiscardWaiting();
    }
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
    // now belongs to an earlier one (an earlier attempt's, for a retry).
    if (i + 1 == bytes.size() && port_.IsOpen()) DiscardBeforeRequest(bytes, retry);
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
  // seen; replies that keep coming within half of it bring it down again. A reply complete
  // before the first poll of its exchange (one abandoned before it polled) was not late.
  if (latenessNs <= 0) return;
  const int ms = static_cast<int>((latenessNs + kNsPerMs - 1) / kNsPerMs);
  learnedLatencyMs_ = std::clamp(2 * (learnedLatencyMs_ + ms), 0, kMaxLearnedLatencyMs);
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
    // What is waiting is read against the replies owed: this attempt's own and, for a retry,
    // those of the request's earlier attempts, which answer it just as well. Beyond them it
    // is surplus.
    const qint64 n = port_.BytesWaiting();
    const Backlog backlog = OwedBacklog(n);
    if (backlog.overflow) {
      ++state_.ErrCount;  // surplus stays until the next SendFrame empties the buffer
      ++health_.rejected;
      NoteHealth();
      co_return;
    }
    if (backlog.whole == 0) {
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
    const QByteArray waiting = port_.ReadAll();
    Received(waiting.size(), nullptr);
    // The first whole reply is the answer; the rest are other attempts' replies to the same
    // request, read with it.
    state_.RxFrame = waiting.mid(backlog.skip, expected);
    const bool alone = waiting.size() == expected;
    if (!alone) {
      health_.staleBytes += static_cast<quint64>(waiting.size() - expected);
    }
    co_await WaitMs(PollWait());
    if (port_.IsOpen() && OwedBacklog(port_.PeekWaiting()).overflow) {
      // More bytes right behind it than any attempt is still owed: a burst of replies, of
      // which this need not be ours.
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
    // Out of several replies read together, a spoiled one may only be misframed: no message.
    if (const char* message = alone ? VerdictMessage(verdict) : nullptr) {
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
