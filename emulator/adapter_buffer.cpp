#include "emulator/adapter_buffer.h"

namespace kelvara::emulator {

void AdapterBuffer::Deliver(Nanos now) {
  ready_.insert(ready_.end(), held_.begin(), held_.end());
  held_.clear();
  last_delivery_ = now;
}

void AdapterBuffer::Arrive(const std::vector<std::uint8_t>& bytes, Nanos now) {
  for (std::uint8_t byte : bytes) {
    held_.push_back(byte);
    if (latency_ <= 0 || held_.size() >= kPacketBytes || now - last_delivery_ >= latency_) {
      Deliver(now);
    }
  }
}

std::vector<std::uint8_t> AdapterBuffer::TakeDue(Nanos now) {
  if (!held_.empty() && now - last_delivery_ >= latency_) Deliver(now);
  std::vector<std::uint8_t> out;
  out.swap(ready_);
  return out;
}

std::optional<Nanos> AdapterBuffer::NextDue() const {
  if (!ready_.empty()) return Nanos{0};
  if (!held_.empty()) return last_delivery_ + latency_;
  return std::nullopt;
}

}  // namespace kelvara::emulator
