#pragma once
// The only path to the drive: one request, a wait, the reply collected by polling the port's
// input count and judged, the outcome left in ErrCount. Waits suspend the calling coroutine
// on the clock, so the user interface stays alive while a sequence talks to the drive.
#include <QByteArray>
#include <QObject>

#include <array>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <vector>

#include <QCoro/QCoroTask>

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
 public:
  DriveLink(SerialPortIo& port, LinkClock& clock, Notifier& notifier, QObject* parent = nullptr);
  ~DriveLink() override;

  SerialPortIo& port() { return port_; }
  LinkClock& clock() { return clock_; }
  const FrameState& state() const { return state_; }

  std::int16_t BaudK() const { return baudK_; }
  void SetBaudK(std::int16_t k) { baudK_ = k; }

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
  QCoro::Task<> WaitMs(int ms);
  int TurnaroundWait() const;  // (ExpectedLen x 10) div BaudK + 5
  int PollWait() const;        // ExpectedLen div BaudK + 1

  // SendFrame to device 1, TurnaroundWait, ReceiveFrame: one attempt.
  QCoro::Task<ExchangeResult> SingleExchange(std::uint8_t code, float address, float value);

 private:
  friend class LinkLease;
  void ReleaseLease();
  ExchangeResult Snapshot() const;

  SerialPortIo& port_;
  LinkClock& clock_;
  Notifier& notifier_;
  FrameState state_;
  std::int16_t baudK_ = 0;
  bool refused_ = false;  // the last request could not be built: nothing was sent
  bool busy_ = false;
  std::deque<std::coroutine_handle<>> waiters_;
};

}  // namespace kelvara
