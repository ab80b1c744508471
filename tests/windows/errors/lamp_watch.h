#pragma once
// What the error check window's lamps do, seen from outside: every lamp's hiding and showing
// with the time of each, and which lamps have a colour.
#include <QColor>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "windows/errors/error_check_window.h"
#include "windows/errors/lamp_shape.h"

namespace kelvara::test {

class LampWatch : public QObject {
 public:
  struct Change {
    int lamp;
    bool shown;
    qint64 at;  // from `now`, in its unit
  };
  // `now` times the changes: the manual clock, or real time since some start.
  LampWatch(ErrorCheckWindow* window, std::function<qint64()> now) : now_(std::move(now)) {
    for (int i = 0; i < 160; ++i) {
      window->lamp(i)->installEventFilter(this);
      index_[window->lamp(i)] = i;
    }
  }
  std::vector<Change> changes;
  std::function<void(const Change&)> onChange;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A lamp goes dark when it is hidden itself (not when its window closes) and lights up
    // when it is shown again.
    const bool dark = static_cast<QWidget*>(watched)->isHidden();
    const bool change = (event->type() == QEvent::Hide && dark && !dark_.count(watched)) ||
                        (event->type() == QEvent::Show && dark_.count(watched));
    if (change) {
      if (dark) {
        dark_.insert(watched);
      } else {
        dark_.erase(watched);
      }
      const Change c{index_[watched], event->type() == QEvent::Show, now_()};
      changes.push_back(c);
      if (onChange) onChange(c);
    }
    return false;
  }

 private:
  std::function<qint64()> now_;
  std::map<QObject*, int> index_;
  std::set<QObject*> dark_;
};

// The indexes of the lamps filled with `colour`.
inline std::set<int> LampsColoured(const ErrorCheckWindow& window, const QColor& colour) {
  std::set<int> out;
  for (int i = 0; i < 160; ++i) {
    if (window.lamp(i)->fillColor() == colour) out.insert(i);
  }
  return out;
}

}  // namespace kelvara::test
