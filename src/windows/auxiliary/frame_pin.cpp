#include "windows/auxiliary/frame_pin.h"

#include <QEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QWidget>

namespace kelvara {

FramePin::FramePin(QWidget* content, QPoint place)
    : QObject(content), content_(content), place_(place) {
  content_->installEventFilter(this);
  Hold();
}

void FramePin::Hold() {
  auto* frame = qobject_cast<QMdiSubWindow*>(content_->parentWidget());
  if (frame == frame_) return;
  if (frame_) frame_->removeEventFilter(this);
  frame_ = frame;
  if (!frame_) return;
  frame_->installEventFilter(this);
  frame_->move(place_);
}

bool FramePin::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) Hold();
    return false;
  }
  if (watched != frame_) return false;
  switch (event->type()) {
    case QEvent::MouseMove:
      // A drag on the caption moves the frame; a plain hover (close box highlight) passes.
      return static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
    case QEvent::MouseButtonDblClick:
      return true;  // no shading or maximising from the caption either
    case QEvent::Move:
    case QEvent::Show:
      if (frame_->pos() != place_) frame_->move(place_);
      return false;
    default:
      return false;
  }
}

}  // namespace kelvara
