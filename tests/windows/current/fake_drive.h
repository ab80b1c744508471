#pragma once
// A drive on the fake port for window tests: reads answered from a register map (register 5
// with the step response), writes echoed and kept; it can fall silent like an unplugged one.
#include <QByteArray>

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "support/fake_port.h"
#include "support/frames.h"

namespace kelvara::test {

class FakeDrive {
 public:
  struct Request {
    int code = 0;
    int reg = 0;
    int value = 0;  // count of a read, value of a write
    bool operator==(const Request&) const = default;
  };

  explicit FakeDrive(FakePort& port) : port_(port) {
    port_.SetOpen(true);
    port_.onRequest = [this](const QByteArray& r) { Answer(r); };
  }

  std::map<int, int> registers;             // 16-bit values by register
  std::vector<int> stepResponse = std::vector<int>(200, 0);
  bool silent = false;                      // answers nothing (requests are still recorded)
  std::vector<Request> requests;
  // Called with each request before it is answered.
  std::function<void(const Request&)> onRequest;

  std::vector<std::pair<int, int>> Writes() const {
    std::vector<std::pair<int, int>> out;
    for (const Request& r : requests)
      if (r.code == 6) out.emplace_back(r.reg, r.value);
    return out;
  }

 private:
  void Answer(const QByteArray& frame) {
    const auto byte = [&](int i) { return static_cast<int>(static_cast<quint8>(frame[i])); };
    const Request r{byte(1), byte(2) * 256 + byte(3), byte(4) * 256 + byte(5)};
    requests.push_back(r);
    if (onRequest) onRequest(r);
    if (silent || byte(0) != 1) return;
    if (r.code == 6) {
      registers[r.reg] = r.value;
      port_.Deliver(frame);
      return;
    }
    std::vector<int> values;
    for (int i = 0; i < r.value; ++i) {
      if (r.reg == 5) {
        values.push_back(i < static_cast<int>(stepResponse.size()) ? stepResponse[static_cast<std::size_t>(i)] : 0);
      } else {
        auto it = registers.find(r.reg + i);
        values.push_back(it == registers.end() ? 0 : it->second);
      }
    }
    port_.Deliver(ReadReply(values));
  }

  FakePort& port_;
};

}  // namespace kelvara::test
