#pragma once
// Window layouts are given in twips: 15 twips per pixel at 96 DPI (Qt scales for HiDPI).
#include <QRect>
#include <QSize>

namespace kelvara {

constexpr int Twips(int twips) { return (twips + 7) / 15; }
inline QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(Twips(left), Twips(top), Twips(width), Twips(height));
}
inline QSize TwipsSize(int width, int height) { return QSize(Twips(width), Twips(height)); }

}  // namespace kelvara
