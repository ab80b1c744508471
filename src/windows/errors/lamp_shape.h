#pragma once
// A filled circle with a black border, as the error check window's lamps are: its fill colour
// and its visibility are all there is to it.
#include <QColor>
#include <QWidget>

namespace kelvara {

class LampShape : public QWidget {
 public:
  explicit LampShape(QWidget* parent = nullptr);

  QColor fillColor() const { return fill_; }
  void setFillColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
};

}  // namespace kelvara
