#pragma once
// A small plot of one step figure over time, to see a drive drift: one point per capture, a
// line through them, the visits told apart by a gap marker, the newest and the extremes named.
#include <QString>
#include <QWidget>

#include <vector>

#include "history/history_types.h"

namespace kelvara {

class FigurePlot : public QWidget {
 public:
  explicit FigurePlot(QWidget* parent = nullptr);

  void SetSeries(std::vector<FigurePoint> points, const QString& title, const QString& unit,
                 int decimals);
  const std::vector<FigurePoint>& points() const { return points_; }
  QSize sizeHint() const override { return {420, 170}; }
  QSize minimumSizeHint() const override { return {240, 120}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<FigurePoint> points_;
  QString title_, unit_;
  int decimals_ = 1;
};

}  // namespace kelvara
