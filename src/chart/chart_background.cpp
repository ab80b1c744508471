#include "chart/chart_background.h"

#include <QPainter>
#include <cmath>

namespace kelvara {

QImage ChartBackgroundImage(qreal dpr) {
  if (!(dpr > 0)) dpr = 1.0;
  QImage image(static_cast<int>(std::ceil(kBackgroundWidth * dpr)),
               static_cast<int>(std::ceil(kBackgroundHeight * dpr)), QImage::Format_RGB32);
  image.setDevicePixelRatio(dpr);
  image.fill(kBackgroundFill);

  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  const int w = kBackgroundWidth;
  const int h = kBackgroundHeight;
  // Each line is one whole pixel, filled as a rectangle so that it covers whole device pixels.
  const auto column = [&](int x, QColor c) { p.fillRect(QRectF(x, 0, 1, h), c); };
  const auto row = [&](int y, QColor c) { p.fillRect(QRectF(0, y, w, 1), c); };
  for (int x : {109, 218, 327}) column(x, kBackgroundGridLine);
  for (int y : {51, 103, 154}) row(y, kBackgroundGridLine);

  // Sunken border: shadow on the top and left (grey outside, black inside), light on the
  // bottom and right.
  row(h - 1, Qt::white);
  column(w - 1, Qt::white);
  row(h - 2, Qt::white);
  column(w - 2, Qt::white);
  p.fillRect(QRectF(0, 0, w - 1, 1), QColor(128, 128, 128));
  p.fillRect(QRectF(0, 0, 1, h - 1), QColor(128, 128, 128));
  p.fillRect(QRectF(1, 1, w - 3, 1), Qt::black);
  p.fillRect(QRectF(1, 1, 1, h - 3), Qt::black);
  return image;
}

}  // namespace kelvara
