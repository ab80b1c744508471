#include "link/drive_link.h"

#include <QTimer>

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

int DriveLink::TurnaroundWait() const {
  if (baudK_ <= 0) return 5;
  return (state_.ExpectedLen * 10) / baudK_ + 5;
}

int DriveLink::PollWait() const {
  if (baudK_ <= 0) return 1;
  return state_.ExpectedLen / baudK_ + 1;
}

QCoro::Task<> DriveLink::WaitMs(int ms) {
  if (ms < 0) ms = 0;
  const quint32 start = clock_.Now();
  for (;;) {
    const quint32 elapsed = clock_.Now() - start;  // unsigned: right across the wrap-around
    if (elapsed > static_cast<quint32>(ms)) co_return;
    co_await clock_.Sleep(static_cast<int>(static_cast<quint32>(ms) + 1 - elapsed));
  }
}

QCoro::Task<> DriveLink::SendFrame(std::uint8_t device, std::uint8_t code, float address,
                                   float value) {
  state_.ErrCount = 0;
  const bool open = port_.IsOpen();
  if (open) {
    // Late or surplus bytes of an earlier exchange are discarded here and nowhere else.
    port_.ClearOutput();
    port_.ClearInput();
  }
  const auto request = BuildRequest(device, code, address, value);
  refused_ = !request.has_value();
  if (refused_) co_return;  // out of range: nothing goes on the wire
  state_.TxFrame = request->txFrame;
  state_.ReqCount = request->reqCount;
  state_.ExpectedLen = request->expectedLen;
  state_.CrcResult = request->crc;
  for (std::uint8_t byte : request->bytes) {
    if (port_.IsOpen()) port_.WriteByte(byte);
    co_await WaitMs(1);
  }
}

QCoro::Task<> DriveLink::ReceiveFrame(std::uint8_t device, std::uint8_t code) {
  if (refused_) {
    state_.ErrCount = kTimedOut;
    co_return;
  }
  for (;;) {
    if (!port_.IsOpen()) {
      // The port was closed (or vanished) under the exchange: nothing can arrive.
      state_.ErrCount = kTimedOut;
      co_return;
    }
    const qint64 n = port_.BytesWaiting();
    if (n > state_.ExpectedLen) {
      ++state_.ErrCount;  // surplus stays until the next SendFrame empties the buffer
      co_return;
    }
    if (n < state_.ExpectedLen) {
      if (state_.ErrCount > kPollLimit) {
        ++state_.ErrCount;
        co_return;
      }
      ++state_.ErrCount;
      co_await WaitMs(PollWait());
      continue;
    }
    state_.RxFrame = port_.ReadAll();
    co_await WaitMs(PollWait());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(state_.RxFrame.constData());
    const Verdict verdict =
        JudgeReply(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(state_.RxFrame.size())),
                   device, code, state_.TxFrame, state_.ReqCount, &state_.RxValues);
    if (verdict == Verdict::Accepted) co_return;
    ++state_.ErrCount;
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

}  // namespace kelvara
