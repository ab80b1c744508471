#pragma once
#include <QPointer>
#include <QWidget>

#include "link/notifier.h"

namespace kelvara {

// Shows each message as an application-modal box opened with open(): the awaiting sequence
// resumes when the user closes it, and no event loop is nested inside the sequence.
class MessageBoxNotifier : public Notifier {
 public:
  void SetParentWidget(QWidget* parent) { parent_ = parent; }
  QCoro::Task<> Show(Message message) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace kelvara
