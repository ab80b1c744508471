#include "windows/errors/lamp_shape.h"

#include <QPainter>

namespace kelvara {

LampShape::LampShape(QWidget* parent) : QWidget(parent) {
  // Only the circle is painted: the window shows through the corners.
  setAttribute(Qt::WA_TranslucentBackground);
}

void LampShape::setFillColor(const QColor& color) {
  if (color == fill_) return;
  fill_ = color;
  update();
}

void LampShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(fill_);
  p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace kelvara
