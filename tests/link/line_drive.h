#pragma once
// A drive behind the fake port, for the link's timing tests: it answers reads from its
// registers and echoes writes, one reply per request in the order asked, as a real drive's
// queue does. Each reply becomes readable `delay` after the request's last byte plus its own
// time on the wire, and never before the previous reply has been delivered.
#include <QByteArray>

#include <functional>
#include <map>
#include <set>

#include "link/link_clock.h"
#include "support/fake_port.h"
#include "support/frames.h"

namespace kelvara::test {

class LineDrive {
 public:
  LineDrive(FakePort& port, const LinkClock& clock) : port_(port), clock_(clock) {
    port_.onRequest = [this](const QByteArray& request) { Answer(request); };
  }

  std::map<int, int> registers;
  // Extra delay of the reply to the request with this index (0 = the first request).
  std::function<qint64(int index)> delayNs = [](int) { return qint64{0}; };
  std::set<int> dropped;  // indexes of requests that are never answered
  qint64 byteNs = 11 * kNsPerMs / 38;  // one byte at 38400 baud, 11 line bits
  std::vector<qint64> requestTimes;     // when each request's last byte arrived

  static QByteArray Reply(const QByteArray& request, const std::map<int, int>& registers) {
    const auto b = [&](int i) { return static_cast<int>(static_cast<quint8>(request[i])); };
    if (b(1) == 6) return request;
    const int first = 256 * b(2) + b(3), count = 256 * b(4) + b(5);
    std::vector<int> values;
    for (int r = first; r < first + count; ++r) {
      const auto it = registers.find(r);
      values.push_back(it == registers.end() ? 0 : it->second);
    }
    return ReadReply(values);
  }

 private:
  void Answer(const QByteArray& request) {
    const int index = static_cast<int>(requestTimes.size());
    const qint64 now = clock_.NowNs();
    requestTimes.push_back(now);
    if (dropped.count(index)) return;
    const QByteArray reply = Reply(request, registers);
    const qint64 complete =
        std::max(now + delayNs(index), lastDelivered_) + reply.size() * byteNs;
    lastDelivered_ = complete;
    port_.DeliverAfterNs(reply, complete - now);
  }

  FakePort& port_;
  const LinkClock& clock_;
  qint64 lastDelivered_ = 0;
};

}  // namespace kelvara::test
