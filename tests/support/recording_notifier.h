#pragma once
// Answers every message at once and keeps what was shown.
#include <functional>
#include <vector>

#include "link/notifier.h"

namespace kelvara::test {

class RecordingNotifier : public Notifier {
 public:
  std::vector<Message> shown;
  std::function<void(const Message&)> onShow;

  QCoro::Task<> Show(Message message) override {
    shown.push_back(message);
    if (onShow) onShow(message);
    co_return;
  }
  QStringList texts() const {
    QStringList out;
    for (const auto& m : shown) out << m.text;
    return out;
  }
};

}  // namespace kelvara::test
