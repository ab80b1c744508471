/*
 * Turns a notifier message into an application-modal box opened without a nested event loop, and
 * suspends the awaiting sequence until the box finishes.
 */
#include "app/message_box_notifier.h"

#include <QMessageBox>

#include <memory>

#include "link/resume_point.h"

namespace kelvara {

QCoro::Task<> MessageBoxNotifier::Show(Message message) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (message.icon) {
    case MessageIcon::Exclamation:
      icon = QMessageBox::Warning;
      break;
    case MessageIcon::Information:
      icon = QMessageBox::Information;
      break;
    case MessageIcon::Critical:
      icon = QMessageBox::Critical;
      break;
    case MessageIcon::None:
      break;
  }
  auto* box = new QMessageBox(icon, message.title, message.text, QMessageBox::Ok, parent_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  if (!message.details.isEmpty()) box->setDetailedText(message.details);
  box->setEscapeButton(QMessageBox::Ok);  // Esc answers the box as OK does
  // The lambda holds a shared pointer to the event, so the event outlives this suspended frame
  // until the box finishes; firing it resumes the await below.
  auto closed = std::make_shared<OneShotEvent>();
  QObject::connect(box, &QDialog::finished, closed.get(), [closed] { closed->Fire(); });
  box->open();
  co_await *closed;
}

}  // namespace kelvara
