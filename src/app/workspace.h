#pragma once
#include <QMdiArea>
#include <QPixmap>

namespace kelvara {

// The MDI workspace: the application-workspace colour with our background picture at its
// top left, under the child windows.
class Workspace : public QMdiArea {
 public:
  explicit Workspace(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
};

}  // namespace kelvara
