#pragma once
// Judging what went over the line from the link's own record rather than from timing. On a
// busy machine a reply can come after the tool's polls have given up; the tool then sends the
// same request again, as the exchange rules require, while the late reply may still be on its
// way. That retry is legal. Two sequences crossing (a request begun while another exchange
// still waited for its reply, or sent without the link's lease) never is.
#include <gtest/gtest.h>

#include <vector>

#include "e2e/emulator_process.h"
#include "link/drive_link.h"
#include "support/drive_link_test_peer.h"

namespace kelvara::test {

inline EmulatorProcess::Request Decode(const LinkTurns::Sent& sent) {
  const auto& b = sent.request;
  return {b[1], b[2] * 256 + b[3], b[4] * 256 + b[5]};
}

// `wire` in the order the emulator received the requests (its REQ lines, decoded or not),
// without the link's retries: the exchanges as the sequences asked for them.
template <class T>
std::vector<T> DropRetries(const std::vector<T>& wire, const LinkTurns& turns) {
  std::vector<T> out;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (i < turns.sent.size() && turns.sent[i].retry) continue;
    out.push_back(wire[i]);
  }
  return out;
}

// The strict check: no request ever crossed another sequence's exchange, the emulator received
// exactly what the link sent, in order, and every interleave the emulator saw is explained by a
// retry of the link. `firstSent`: how many requests the link had sent before this emulator was
// on the line (an emulator started again after a pulled adapter).
inline void ExpectNoCrossing(const DriveLink& link, const EmulatorProcess& emulator, std::size_t firstSent = 0) {
  const LinkTurns& turns = DriveLinkTestPeer::Turns(link);
  EXPECT_EQ(turns.overlaps, 0u) << "a request began while another exchange waited for its reply";
  EXPECT_EQ(turns.unleased, 0u) << "a request went out without the link's lease";
  const auto wire = emulator.Requests();
  for (std::size_t i = 0; i < wire.size() && firstSent + i < turns.sent.size(); ++i) {
    if (wire[i] != Decode(turns.sent[firstSent + i])) {
      ADD_FAILURE() << "request " << i << " on the line is not the one the link sent";
      break;
    }
  }
  quint64 interleaved = 0;
  for (const QString& warning : emulator.LogLines(QStringLiteral("WARN"))) {
    interleaved += warning.contains(QStringLiteral("interleaved"));
  }
  EXPECT_LE(interleaved, turns.retries) << "the emulator saw a request cross a reply the tool was "
                                           "not retrying";
}

}  // namespace kelvara::test
