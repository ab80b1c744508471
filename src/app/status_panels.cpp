#include "app/status_panels.h"

#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

#include <algorithm>

#include "app/line_status.h"
#include "app/link_lamp.h"

namespace kelvara {

namespace {

// The lamp panel's own picture before the first exchange: a dark, unlit lamp.
QPixmap UnlitLamp() {
  QPixmap pixmap(23, 23);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(64, 64, 64), 1));
  p.setBrush(QColor(128, 128, 128));
  p.drawEllipse(QRectF(2.5, 2.5, 18, 18));
  return pixmap;
}

// A panel with a text of its own is never squeezed below it; panels with a stretch share
// what is left and choose a text that fits it (the line status).
QLabel* Panel(QStatusBar* bar, const QString& name, const QString& text, int minWidth,
              int stretch = 0) {
  auto* label = new QLabel(text, bar);
  label->setObjectName(name);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setMinimumWidth(std::max(minWidth, text.isEmpty() ? 0 : label->sizeHint().width()));
  if (stretch > 0) label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(label, stretch);
  return label;
}

// A panel whose text changes grows to hold the longest it has shown.
void HoldText(QLabel* panel, const QString& text) {
  panel->setText(text);
  panel->setMinimumWidth(std::max(panel->minimumWidth(), panel->sizeHint().width()));
}

}  // namespace

StatusPanels::StatusPanels(QStatusBar* bar, LinkLamp& lamp, DriveLink& link, SerialPortIo& port)
    : QObject(bar) {
  bar->setObjectName(QStringLiteral("StatusBar1"));
  bar->setSizeGripEnabled(false);
  Panel(bar, QStringLiteral("Panel1"), QStringLiteral("    Status:"), 70);
  QLabel* lampPanel = Panel(bar, QStringLiteral("Panel2"), QString(), 30);
  lampPanel->setAlignment(Qt::AlignCenter);
  lampPanel->setPixmap(UnlitLamp());
  lamp.Attach(lampPanel);
  QLabel* linePanel = Panel(bar, QStringLiteral("Panel3"), QString(), 90, 1);
  QLabel* healthPanel = Panel(bar, QStringLiteral("Panel4"), QString(), 90, 2);
  lineStatus_ = new LineStatus(linePanel, healthPanel, link, port, bar->window());
  Panel(bar, QStringLiteral("Panel5"), QStringLiteral("Talvenor Technology Co.,Ltd."), 190);
  Panel(bar, QStringLiteral("Panel6"), QStringLiteral("Date:"), 40);
  date_ = Panel(bar, QStringLiteral("Panel7"), QString(), 80);
  Panel(bar, QStringLiteral("Panel8"), QStringLiteral("Time:"), 40);
  time_ = Panel(bar, QStringLiteral("Panel9"), QString(), 70);
  clock_ = new QTimer(bar->window());
  clock_->setInterval(1000);
  connect(clock_, &QTimer::timeout, this, &StatusPanels::UpdateClock);
  connect(clock_, &QTimer::timeout, lineStatus_, &LineStatus::Refresh);
  clock_->start();
  UpdateClock();
}

void StatusPanels::UpdateClock() {
  const QLocale locale;
  HoldText(date_, locale.toString(QDate::currentDate(), QLocale::ShortFormat));
  HoldText(time_, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

}  // namespace kelvara
