#include "emulator/adapter_buffer.h"

namespace kelvara::emulator {

Nanos AdapterBuffer::NextTick(Nanos after) const {
  // The first tick strictly after `after`.
  const Nanos steps = (after - epoch_) / latency_ + 1;
  return epoch_ + steps * latency_;
}

void AdapterBuffer::Arrive(const std::vector<std::uint8_t>& bytes, Nanos now) {
  if (bytes.empty()) return;
  if (latency_ <= 0) {
    ready_.insert(ready_.end(), bytes.begin(), bytes.end());
    return;
  }
  for (std::uint8_t byte : bytes) {
    if (held_.empty()) held_due_ = NextTick(now);
    held_.push_back(byte);
    if (held_.size() == kPacketBytes) {
      ready_.insert(ready_.end(), held_.begin(), held_.end());
      held_.clear();
      epoch_ = now;  // a packet went out: the timer starts again
    }
  }
}

std::vector<std::uint8_t> AdapterBuffer::TakeDue(Nanos now) {
  std::vector<std::uint8_t> out;
  out.swap(ready_);
  if (!held_.empty() && now >= held_due_) {
    out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
  }
  return out;
}

std::optional<Nanos> AdapterBuffer::NextDue() const {
  if (!ready_.empty()) return Nanos{0};
  if (!held_.empty()) return held_due_;
  return std::nullopt;
}

}  // namespace kelvara::emulator
