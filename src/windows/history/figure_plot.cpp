/*
 * Draws one figure's values as a line over time with dot markers, on the widget's palette.
 * SetSeries stores the points, title, unit and decimals, writes every point into the accessible
 * description and asks for a repaint. paintEvent then derives the value range, the axis labels and
 * the x and y mapping from that state. Nothing is drawn from the store directly; the caller
 * supplies the points in the order they are to be joined.
 */
#include "windows/history/figure_plot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kelvara {

FigurePlot::FigurePlot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FigurePlot"));
  setAccessibleName(QStringLiteral("Figure over time"));
}

void FigurePlot::SetSeries(std::vector<FigurePoint> points, const QString& title, const QString& unit,
                           int decimals) {
  points_ = std::move(points);
  title_ = title;
  unit_ = unit;
  decimals_ = decimals;
  QStringList text;
  for (const FigurePoint& p : points_) {
    // Each point becomes "date: value" with the chosen decimals. Screen readers thus get the whole
    // series without the picture.
    text << QStringLiteral("%1: %2").arg(p.at.toString(QStringLiteral("yyyy-MM-dd")), QString::number(p.value, 'f', decimals_));
  }
  setAccessibleDescription(title_ + QStringLiteral(": ") + text.join(QStringLiteral(", ")));
  update();
}

void FigurePlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette pal = palette();
  p.fillRect(rect(), pal.base());
  p.setPen(pal.color(QPalette::Text));
  const QFontMetrics fm(font());
  const int pad = fm.height() / 2 + 2;
  const QString valueUnit = unit_.isEmpty() ? QString() : QLatin1Char(' ') + unit_;
  // An empty title means no figure was chosen. A title with no points means the drive has no
  // capture of it.
  if (points_.empty()) {
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
               title_.isEmpty() ? QStringLiteral("Choose a figure to see it over time.")
                                : QStringLiteral("No capture of this drive has %1.").arg(title_));
    return;
  }
  double lo = points_.front().value, hi = lo;
  for (const FigurePoint& pt : points_) {
    lo = std::min(lo, pt.value);
    hi = std::max(hi, pt.value);
  }
  // A flat series gets a band of 10% of its size, at least 1. For example, all values at 5 give 4
  // to 6, and all at 50 give 45 to 55. This also keeps hi - lo from being zero in y.
  if (hi - lo < 1e-9) {
    const double span = std::max(std::abs(hi) * 0.1, 1.0);
    lo -= span;
    hi += span;
  } else {
    // Otherwise 10% headroom is added on each side: values 2 to 12 plot on 1 to 13.
    const double margin = (hi - lo) * 0.1;
    lo -= margin;
    hi += margin;
  }
  const QString hiText = QString::number(hi, 'f', decimals_) + valueUnit;
  const QString loText = QString::number(lo, 'f', decimals_) + valueUnit;
  // The left margin fits the wider of the two range labels plus padding on both sides.
  const int left = std::max(fm.horizontalAdvance(hiText), fm.horizontalAdvance(loText)) + 2 * pad;
  const QRect area(left, pad + fm.height(), width() - left - pad, height() - 2 * pad - 2 * fm.height());
  // Too small a plot area draws only the background, not even the title.
  if (area.width() < 20 || area.height() < 20) return;
  p.drawText(QRect(pad, 0, width() - 2 * pad, fm.height() + pad), Qt::AlignLeft | Qt::AlignVCenter, title_);
  p.setPen(pal.color(QPalette::Mid));
  p.drawRect(area.adjusted(0, 0, -1, -1));
  p.setPen(pal.color(QPalette::Text));
  p.drawText(QRect(0, area.top() - fm.height() / 2, left - pad, fm.height()), Qt::AlignRight | Qt::AlignVCenter, hiText);
  p.drawText(QRect(0, area.bottom() - fm.height() / 2, left - pad, fm.height()), Qt::AlignRight | Qt::AlignVCenter, loText);

  const qint64 t0 = points_.front().at.toMSecsSinceEpoch();
  const qint64 t1 = points_.back().at.toMSecsSinceEpoch();
  // Evenly spaced by capture when all are at one moment; by time otherwise.
  auto x = [&](std::size_t i) {
    // If all points share one timestamp, they are spread evenly by index instead of by time, to
    // avoid dividing by zero. A single point sits at the centre.
    if (t1 == t0) {
      return points_.size() == 1 ? area.center().x() + 0.0
                                 : area.left() + 6 + (area.width() - 12.0) * static_cast<double>(i) / static_cast<double>(points_.size() - 1);
    }
    // A 6-pixel inset keeps the end markers inside the frame. With an area 212 wide, t0 maps to
    // left+6 and t1 to left+206.
    return area.left() + 6 + (area.width() - 12.0) * static_cast<double>(points_[i].at.toMSecsSinceEpoch() - t0) / static_cast<double>(t1 - t0);
  };
  // lo maps to the area's bottom and hi to its top; y grows downwards.
  auto y = [&](double v) { return area.bottom() - (v - lo) / (hi - lo) * area.height(); };

  QPainterPath path;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const QPointF pt(x(i), y(points_[i].value));
    if (i == 0) path.moveTo(pt);
    else path.lineTo(pt);
  }
  const QColor line = pal.color(QPalette::Highlight);
  p.setPen(QPen(line, 1.5));
  p.drawPath(path);
  p.setBrush(line);
  for (std::size_t i = 0; i < points_.size(); ++i) {
    // A new visit starts with a larger point.
    const bool first = i == 0 || points_[i].visitId != points_[i - 1].visitId;
    const double r = first ? 3.5 : 2.0;
    p.drawEllipse(QPointF(x(i), y(points_[i].value)), r, r);
  }
  p.setPen(pal.color(QPalette::Text));
  // The first date goes at the left under the area. The last date with its value and unit goes at
  // the right.
  const QRect dates(area.left(), area.bottom() + 2, area.width(), fm.height() + 2);
  p.drawText(dates, Qt::AlignLeft | Qt::AlignTop, points_.front().at.toString(QStringLiteral("yyyy-MM-dd")));
  const QString last = QStringLiteral("%1: %2%3")
                           .arg(points_.back().at.toString(QStringLiteral("yyyy-MM-dd")),
                                QString::number(points_.back().value, 'f', decimals_), valueUnit);
  p.drawText(dates, Qt::AlignRight | Qt::AlignTop, last);
}

}  // namespace kelvara
