#pragma once
// The background picture of the position tuning chart (and of the current tuning chart): a
// 455 x 211 pixel panel of 4 x 4 cells with a sunken border. It is larger than the chart area
// (437 x 206), which shows its top-left part, so the grid lines fall on the quarters of the
// visible area and the bottom and right edges of the border are hidden.
#include <QColor>
#include <QImage>

namespace kelvara {

inline constexpr int kBackgroundWidth = 455;
inline constexpr int kBackgroundHeight = 211;
inline constexpr QColor kBackgroundFill{236, 233, 216};
inline constexpr QColor kBackgroundGridLine{107, 145, 148};

// The picture at `devicePixelRatio` device pixels per pixel (its logical size stays
// 455 x 211), so that it stays crisp on a HiDPI screen.
QImage ChartBackgroundImage(qreal devicePixelRatio = 1.0);

}  // namespace kelvara
