#pragma once
// An in-memory serial port. Written bytes are collected into requests; a responder may
// deliver reply bytes that become readable at a given clock time.
#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

#include "link/link_clock.h"
#include "link/serial_port_io.h"

namespace kelvara::test {

class FakePort : public SerialPortIo {
 public:
  explicit FakePort(const LinkClock* clock = nullptr) : clock_(clock) {}

  // Called with each complete 8-byte request as it is written.
  std::function<void(const QByteArray& request)> onRequest;
  // What Open answers; the device and settings are recorded.
  PortOpenResult openResult = [] { PortOpenResult r; r.ok = true; return r; }();
  QString openedDevice, openedSettings;
  std::vector<QByteArray> requests;
  int polls = 0;  // BytesWaiting calls
  int inputClears = 0;

  // Makes `bytes` readable `afterMs` clock milliseconds from now.
  void Deliver(const QByteArray& bytes, quint32 afterMs = 0) {
    pending_.push_back({now() + static_cast<qint64>(afterMs) * kNsPerMs, bytes});
  }
  void DeliverAfterNs(const QByteArray& bytes, qint64 afterNs) {
    pending_.push_back({now() + afterNs, bytes});
  }
  QByteArray input() const { return input_; }

  PortOpenResult Open(const QString& device, const QString& settings) override {
    openedDevice = device;
    openedSettings = settings;
    open_ = openResult.ok;
    return openResult;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  void SetOpen(bool open) { open_ = open; }
  void ClearOutput() override { partial_.clear(); }
  void ClearInput() override {
    Arrive();
    input_.clear();
    ++inputClears;
  }
  qint64 BytesWaiting() override {
    ++polls;
    Arrive();
    return input_.size();
  }
  qint64 PeekWaiting() override {
    Arrive();
    return input_.size();
  }
  QByteArray ReadAll() override {
    QByteArray all = input_;
    input_.clear();
    return all;
  }
  bool WriteByte(quint8 byte) override {
    if (!open_) return false;
    partial_.append(static_cast<char>(byte));
    if (partial_.size() == 8) {
      const QByteArray request = partial_;
      partial_.clear();
      requests.push_back(request);
      if (onRequest) onRequest(request);
    }
    return true;
  }

 private:
  qint64 now() const { return clock_ ? clock_->NowNs() : 0; }
  void Arrive() {
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (now() >= it->at) {
        input_.append(it->bytes);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  struct Pending {
    qint64 at;
    QByteArray bytes;
  };
  const LinkClock* clock_;
  bool open_ = false;
  QByteArray partial_, input_;
  std::vector<Pending> pending_;
};

}  // namespace kelvara::test
