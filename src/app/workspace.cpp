/*
 * Paints the MDI viewport: the palette's dark brush over the damaged rectangle, then the resource
 * picture at the top left if it loaded.
 */
#include "app/workspace.h"

#include <QPainter>
#include <QPaintEvent>

namespace kelvara {

Workspace::Workspace(QWidget* parent)
    : QMdiArea(parent), picture_(QStringLiteral(":/kelvara/main_background.bmp")) {
  setObjectName(QStringLiteral("Workspace"));
}

void Workspace::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.fillRect(event->rect(), palette().brush(QPalette::Dark));
  if (!picture_.isNull()) painter.drawPixmap(0, 0, picture_);
}

}  // namespace kelvara
