/*
 * Queues transmissions and releases their bytes at the times a serial line would finish delivering
 * them. head_start_ pins the head's start the first time TakeDue sees it. line_free_at_ carries
 * the end of each transmission into the start of the next.
 */
#include "emulator/line_pacer.h"

#include <algorithm>

namespace kelvara::emulator {

void LinePacer::Enqueue(Transmission transmission) { queue_.push_back(std::move(transmission)); }

Nanos LinePacer::HeadStart() const {
  // Needs a non-empty queue. For example, not_before 5000 with the line free at 7000 gives a start
  // of 7000.
  return head_start_ ? *head_start_ : std::max(queue_.front().not_before, line_free_at_);
}

Nanos LinePacer::ByteDue(std::size_t index) const {
  // With a start of 7000 and byte_time 1000, byte 0 is due at 8000 and byte 2 at 10000.
  return HeadStart() + static_cast<Nanos>(index + 1) * queue_.front().byte_time;
}

LinePacer::Due LinePacer::TakeDue(Nanos now) {
  Due due;
  while (!queue_.empty()) {
    // The start is fixed once the head is first looked at, so a late poll does not shift it.
    head_start_ = HeadStart();
    Transmission& head = queue_.front();
    // An empty transmission yields no bytes and no started tag; it only finishes, at its start
    // time.
    if (head.bytes.empty() && *head_start_ > now) break;
    if (sent_ == 0 && !head.bytes.empty() && ByteDue(0) <= now) due.started.push_back(head.tag);
    while (sent_ < head.bytes.size() && ByteDue(sent_) <= now) {
      due.bytes.push_back(head.bytes[sent_++]);
    }
    if (sent_ < head.bytes.size()) break;
    // A three-byte transmission starting at 7000 with byte_time 1000 frees the line at 10000,
    // which is the next one's earliest start.
    line_free_at_ = *head_start_ + static_cast<Nanos>(head.bytes.size()) * head.byte_time;
    due.finished.push_back(head.tag);
    queue_.pop_front();
    sent_ = 0;
    head_start_.reset();
  }
  return due;
}

std::optional<Nanos> LinePacer::NextDue() const {
  if (queue_.empty()) return std::nullopt;
  if (queue_.front().bytes.empty()) return HeadStart();
  return ByteDue(sent_);
}

}  // namespace kelvara::emulator
