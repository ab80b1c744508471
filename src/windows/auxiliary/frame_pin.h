#pragma once
// Keeps a child window's frame in the workspace at one place: it cannot be dragged, and
// whatever else moves it (the frame's own menu, a workspace layout) is undone.
#include <QObject>
#include <QPoint>
#include <QPointer>

class QWidget;

namespace kelvara {

class FramePin : public QObject {
 public:
  // `content` is the window inside the frame; `place` is where the frame stays, in the
  // workspace's coordinates. The pin takes hold once the content is put into a frame.
  FramePin(QWidget* content, QPoint place);

  QPoint place() const { return place_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Hold();

  QWidget* content_;
  QPoint place_;
  QPointer<QWidget> frame_;
};

}  // namespace kelvara
