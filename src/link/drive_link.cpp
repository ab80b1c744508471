#include "link/drive_link.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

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
    link_ = std::exchange(other.link_, nullptr);
  }
  return *this;
}

void LinkLease::Release() {
  if (DriveLink* link = std::exchange(link_, nullptr)) link->ReleaseLease();
}

bool DriveLink::AcquireAwaiter::await_ready() noexcept {
  if (link->ending_) return true;  // nothing goes out any more: no turn to wait for
  if (link->busy_) return false;
  link->busy_ = true;
  return true;
}

DriveLink::DriveLink(SerialPortIo& port, LinkClock& clock, Notifier& notifier, QObject* parent)
    : QObject(parent), port_(port), clock_(clock), notifier_(notifier) {}

DriveLink::~DriveLink() {
  // Nothing else would resume these once the link is gone: the clock's wake-ups are dropped
  // and the hand-over timers go with the link. Each is resumed here while the link is whole;
  // its exchange ends at its next step, and whatever its sequence does next on the link ends
  // at once, so every chain of coroutines runs to its end.
  ending_ = true;
  for (;;) {
    std::coroutine_handle<> next;
    if (!sleeping_.empty()) {
      next = sleeping_.back();
      sleeping_.pop_back();
      clock_.Forget(next);
    } else if (!handedOver_.empty()) {
      next = handedOver_.back();
      handedOver_.pop_back();
    } else if (!waiters_.empty()) {
      next = waiters_.front();
      waiters_.pop_front();
    } else {
      break;
    }
    next.resume();
  }
}

void DriveLink::ReleaseLease() {
  turn_.open = false;  // a holder that left before its reply leaves no exchange open
  if (ending_) return;  // whoever waits is resumed by ~DriveLink
  if (waiters_.empty()) {
    busy_ = false;
    return;
  }
  // Hand the link straight to the next in line (it stays busy), resuming it from the event
  // loop rather than from inside the releasing coroutine.
  auto next = waiters_.front();
  waiters_.pop_front();
  handedOver_.push_back(next);
  QTimer::singleShot(0, this, [this, next] {
    if (std::erase(handedOver_, next) > 0) next.resume();
  });
}

void DriveLink::ClockWait::await_suspend(std::coroutine_handle<> h) {
  waiter = h;
  link->sleeping_.push_back(h);
  link->clock_.WakeAt(deadlineNs, h);
}

void DriveLink::ClockWait::await_resume() noexcept {
  // Resumed by the clock; ~DriveLink has taken it off the list itself.
  std::erase(link->sleeping_, waiter);
}

bool DriveLink::LineUp() const { return !ending_ && port_.IsOpen(); }

void DriveLink::LineOpened(std::int16_t baudK, int bitsPerByte, LineInfo info) {
  baudK_ = baudK;
  line_ = std::move(info);
  bitsPerByte_ = bitsPerByte;
  learner_ = LatencyLearner{};
  owed_.clear();
  silentWaits_ = 0;
  turn_.lastFailed = false;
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
  co_await SleepUntilNs(clock_.NowNs() + static_cast<qint64>(ms) * kNsPerMs + 1);
}

QCoro::Task<> DriveLink::SleepUntilNs(qint64 deadlineNs) {
  while (!ending_ && clock_.NowNs() < deadlineNs) co_await ClockWait{this, deadlineNs, {}};
}

// ---- Turns and health ---------------------------------------------------------------------------

void DriveLink::BeginAttempt() {
  // Judged from the lease, not from timing: a request without the lease, or while another
  // exchange still waits for its reply, is two sequences crossing on the line.
  if (!busy_) ++turns_.unleased;
  if (turn_.open) ++turns_.overlaps;
  turn_.open = true;
}

bool DriveLink::IsRetry(const RequestBytes& request) const {
  return turn_.lastFailed && request == turn_.lastRequest;
}

void DriveLink::NoteSent(const RequestBytes& request) {
  const bool retry = IsRetry(request);
  if (retry) ++turns_.retries;
  if (recordSends_) turns_.sent.push_back({request, retry});
  turn_.lastRequest = request;
  turn_.lastFailed = false;
}

void DriveLink::NoteHealth() {
  if (ending_) return;  // nobody is told about a link that is going
  health_.learnedLatencyMs = learner_.latencyMs();
  Q_EMIT HealthChanged();
}

int DriveLink::learnedLatency() const { return literal_ ? 0 : learner_.latencyMs(); }

void DriveLink::LearnLateness(qint64 latenessNs) {
  if (!literal_) learner_.ReplyLate(latenessNs);
}

// ---- Replies owed to earlier requests -----------------------------------------------------------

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

bool DriveLink::OwedOnlyTo(const RequestBytes& request) const {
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

qint64 DriveLink::LastGiveUpNs() const {
  qint64 until = 0;
  for (const Owed& o : owed_) until = std::max(until, o.giveUpNs);
  return until;
}

void DriveLink::DiscardBeforeRequest(const RequestBytes& request, bool retry) {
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
  const qint64 before = port_.PeekWaiting();
  const Backlog b = co_await WatchForOwedReply();
  if (b.whole > 0) {
    // The reply that completed shows how late the line answers (see DrainEarlierReplies).
    const Owed& answered = owed_[b.skip > 0 && owed_.size() > 1 ? 1 : 0];
    LearnLateness(clock_.NowNs() - answered.firstPollNs);
    co_return;
  }
  if (ending_) co_return;
  if (LineUp() && port_.PeekWaiting() == before) ++silentWaits_;
  // Nothing came in time, or more than the owed replies: nothing to take.
  DiscardWaiting();
  owed_.clear();
}

QCoro::Task<DriveLink::Backlog> DriveLink::WatchForOwedReply() {
  const qint64 until = LastGiveUpNs();
  Backlog b;
  while (LineUp()) {
    b = OwedBacklog(port_.PeekWaiting());
    if (b.whole > 0 || b.overflow || clock_.NowNs() >= until) break;
    co_await WaitMs(1);
  }
  co_return b;
}

QCoro::Task<> DriveLink::DrainEarlierReplies(const RequestBytes& request, bool retry) {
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
  const quint64 before = health_.staleBytes;
  co_await DiscardOwedAsTheyCome();
  if (!owed_.empty() && health_.staleBytes == before) ++silentWaits_;
  owed_.clear();
}

QCoro::Task<> DriveLink::DiscardOwedAsTheyCome() {
  const qint64 until = LastGiveUpNs();
  while (LineUp()) {
    // Watched closely, a reply that comes in now shows how late the line answers: too late
    // even for the polls, yet it came, so the link learns to wait for it.
    qint64 firstPollNs = -1;
    DiscardWaiting(&firstPollNs);
    if (firstPollNs >= 0) LearnLateness(clock_.NowNs() - firstPollNs);
    if (owed_.empty() || clock_.NowNs() >= until) break;
    co_await WaitMs(1);
  }
}

// ---- Sending ------------------------------------------------------------------------------------

QCoro::Task<> DriveLink::SendFrame(std::uint8_t device, std::uint8_t code, float address,
                                   float value) {
  state_.ErrCount = 0;
  const auto request = BuildRequest(device, code, address, value);
  const bool retry = request && IsRetry(request->bytes);
  co_await ClearLineFor(request, retry);
  begun_.refused = !request.has_value();
  if (!request) co_return;  // out of range: nothing goes on the wire
  KeepFrame(*request);
  begun_.expectedLen = request->expectedLen;
  co_await WriteRequest(request->bytes, retry);
  begun_.requestEndNs = clock_.NowNs();
  OweReply(request->bytes);
}

QCoro::Task<> DriveLink::ClearLineFor(const std::optional<Request>& request, bool retry) {
  if (!LineUp()) co_return;
  if (request) BeginAttempt();
  if (request) co_await DrainEarlierReplies(request->bytes, retry);
  if (ending_) co_return;
  // Late or surplus bytes of an earlier exchange are discarded here.
  port_.ClearOutput();
  if (request) {
    DiscardBeforeRequest(request->bytes, retry);
  } else {
    DiscardWaiting();
  }
}

void DriveLink::KeepFrame(const Request& request) {
  state_.TxFrame = request.txFrame;
  state_.ReqCount = request.reqCount;
  state_.ExpectedLen = request.expectedLen;
  state_.CrcResult = request.crc;
}

QCoro::Task<> DriveLink::WriteRequest(const RequestBytes& bytes, bool retry) {
  if (LineUp()) NoteSent(bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Nothing can answer a request before its last byte is on the line: whatever is waiting
    // now belongs to an earlier one (an earlier attempt's, for a retry).
    if (i + 1 == bytes.size() && LineUp()) DiscardBeforeRequest(bytes, retry);
    if (LineUp()) port_.WriteByte(bytes[i]);
    co_await WaitMs(1);
  }
}

void DriveLink::OweReply(const RequestBytes& bytes) {
  if (!LineUp()) return;
  const qint64 wireNs =
      baudK_ > 0 ? static_cast<qint64>(state_.ExpectedLen) * BitsPerByte() * kNsPerMs / baudK_ : 0;
  const qint64 now = clock_.NowNs();
  const qint64 latencyNs = static_cast<qint64>(learnedLatency()) * kNsPerMs;
  owed_.push_back(Owed{bytes, state_.ExpectedLen, 0,
                       now + wireNs + static_cast<qint64>(kLateReplyBoundMs) * kNsPerMs + latencyNs,
                       now + static_cast<qint64>(TurnaroundWait()) * kNsPerMs + latencyNs});
}

// ---- Receiving ----------------------------------------------------------------------------------

QCoro::Task<> DriveLink::ReceiveFrame(std::uint8_t device, std::uint8_t code) {
  // Its own copy: a request that another sequence begins meanwhile changes nothing in it.
  Attempt attempt = begun_;
  Outcome outcome = Outcome::Refused;
  if (!attempt.refused) outcome = co_await Collect(attempt, device, code);
  Finish(attempt, outcome);
  if (outcome == Outcome::Garbled) co_await ReportRejected(attempt);
}

QCoro::Task<DriveLink::Outcome> DriveLink::Collect(Attempt& attempt, std::uint8_t device,
                                                   std::uint8_t code) {
  co_await AwaitFirstPoll(attempt);
  attempt.firstPollNs = clock_.NowNs();
  const std::optional<Outcome> failed = co_await PollForReply(attempt);
  if (failed) co_return *failed;
  co_return co_await Judge(attempt, device, code);
}

QCoro::Task<> DriveLink::AwaitFirstPoll(const Attempt& attempt) {
  // The first poll comes no earlier than TurnaroundWait after the request, the time in which
  // a drive answering at once has its reply complete (a caller that waits only PollWait would
  // otherwise poll before the reply can have crossed the line), plus the latency learned for
  // this line. A reply that is complete sooner is taken at once.
  const int learned = learnedLatency();
  const qint64 turnaroundEnd =
      attempt.requestEndNs + static_cast<qint64>(TurnaroundWait()) * kNsPerMs;
  const qint64 firstPollAt = turnaroundEnd + static_cast<qint64>(learned) * kNsPerMs;
  if (literal_ || clock_.NowNs() >= firstPollAt || !LineUp()) co_return;
  qint64 n = port_.PeekWaiting();
  if (n < attempt.expectedLen && learned > 0) {
    // Half way through the learned latency: a reply complete by then says the line needs
    // at most half of it.
    co_await SleepUntilNs(turnaroundEnd + static_cast<qint64>(learner_.halfwayMs()) * kNsPerMs);
    n = LineUp() ? port_.PeekWaiting() : 0;
  }
  if (n == attempt.expectedLen) {
    if (learner_.ReplyByHalfway()) NoteHealth();
  } else if (n < attempt.expectedLen) {
    learner_.ReplyAfterHalfway();
    co_await SleepUntilNs(firstPollAt);
  }
}

QCoro::Task<std::optional<DriveLink::Outcome>> DriveLink::PollForReply(Attempt& attempt) {
  for (;;) {
    if (!LineUp()) co_return Outcome::LinkLost;  // nothing can arrive any more
    // What is waiting is read against the replies owed: this attempt's own and, for a retry,
    // those of the request's earlier attempts, which answer it just as well. Beyond them it
    // is surplus, which stays until the next SendFrame empties the buffer.
    const Backlog backlog = OwedBacklog(port_.BytesWaiting());
    if (backlog.overflow) co_return Outcome::Surplus;
    if (backlog.whole > 0) {
      TakeReply(attempt, backlog.skip);
      co_return std::nullopt;
    }
    if (state_.ErrCount > kPollLimit) co_return Outcome::Silent;
    ++state_.ErrCount;
    co_await WaitMs(PollWait());
  }
}

void DriveLink::TakeReply(Attempt& attempt, qint64 skip) {
  attempt.completeNs = clock_.NowNs();
  const QByteArray waiting = port_.ReadAll();
  Received(waiting.size(), nullptr);
  // The first whole reply is the answer; the rest are other attempts' replies to the same
  // request, read with it.
  state_.RxFrame = waiting.mid(skip, attempt.expectedLen);
  attempt.alone = waiting.size() == attempt.expectedLen;
  if (!attempt.alone) {
    health_.staleBytes += static_cast<quint64>(waiting.size() - attempt.expectedLen);
  }
}

QCoro::Task<DriveLink::Outcome> DriveLink::Judge(Attempt& attempt, std::uint8_t device,
                                                 std::uint8_t code) {
  co_await WaitMs(PollWait());
  if (ending_) co_return Outcome::LinkLost;  // judged for nobody: no message
  // More bytes right behind it than any attempt is still owed: a burst of replies, of which
  // this need not be ours.
  if (LineUp() && OwedBacklog(port_.PeekWaiting()).overflow) co_return Outcome::Burst;
  const std::span<const std::uint8_t> reply(
      reinterpret_cast<const std::uint8_t*>(state_.RxFrame.constData()),
      static_cast<std::size_t>(state_.RxFrame.size()));
  attempt.verdict =
      JudgeReply(reply, device, code, state_.TxFrame, state_.ReqCount, &state_.RxValues);
  if (attempt.verdict != Verdict::Accepted) co_return Outcome::Garbled;
  co_return state_.ErrCount == 0 ? Outcome::Answered : Outcome::Late;
}

void DriveLink::Finish(const Attempt& attempt, Outcome outcome) {
  // The error count: one for each poll that found no whole reply, and one more when the
  // attempt failed; the time-out's count when it could not poll at all.
  switch (outcome) {
    case Outcome::Answered: ++health_.good; break;
    case Outcome::Late: ++health_.late; LearnLateness(attempt.latenessNs()); break;
    case Outcome::Refused: state_.ErrCount = kTimedOut; break;
    case Outcome::LinkLost: state_.ErrCount = kTimedOut; ++health_.timeouts; break;
    case Outcome::Silent: ++state_.ErrCount; ++health_.timeouts; break;
    case Outcome::Surplus:
    case Outcome::Burst:
    case Outcome::Garbled: ++state_.ErrCount; ++health_.rejected; break;
  }
  if (outcome != Outcome::Refused) NoteHealth();  // nothing went on the line
  turn_.open = false;
  turn_.lastFailed = state_.ErrCount != 0;
}

QCoro::Task<> DriveLink::ReportRejected(const Attempt& attempt) {
  // Out of several replies read together, a spoiled one may only be misframed: no message.
  const char* message = attempt.alone ? VerdictMessage(attempt.verdict) : nullptr;
  if (message) co_await notifier_.Show({QString::fromLatin1(message), text::kComErrorTitle});
}

// ---- Exchanges ----------------------------------------------------------------------------------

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
  const auto gone = [&] { return ending_ || (owner != nullptr && watched.isNull()); };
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
