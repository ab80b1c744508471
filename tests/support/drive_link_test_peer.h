#pragma once
// What tests and benches reach inside the link for, which no window or command has any
// business with: the frame state, the turn record, the line's speed without opening a port,
// and the protocol's waits as written.
#include <cstdint>

#include "link/drive_link.h"

namespace kelvara {

class DriveLinkTestPeer {
 public:
  // The last request and reply under the protocol's names.
  static const FrameState& State(const DriveLink& link) { return link.state_; }
  static const LinkTurns& Turns(const DriveLink& link) { return link.turns_; }
  // Keep every request sent in Turns().sent (a long session would only grow it).
  static void RecordSends(DriveLink& link, bool record) { link.recordSends_ = record; }
  static std::int16_t BaudK(const DriveLink& link) { return link.baudK_; }
  static void SetBaudK(DriveLink& link, std::int16_t k) { link.baudK_ = k; }
  // Ten bits per byte and no learned latency: the waits exactly as the protocol's formula
  // gives them, for measuring what the adaptations buy.
  static void UseLiteralWaits(DriveLink& link, bool literal) { link.literal_ = literal; }
};

}  // namespace kelvara
