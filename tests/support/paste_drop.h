#pragma once
// Text reaching a box as a person brings it without typing: Ctrl+V from the clipboard, or
// dropped from another program.
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

namespace kelvara::test {

inline void PasteInto(QLineEdit* box, const QString& text) {
  QApplication::clipboard()->setText(text);
  box->setFocus();
  box->end(false);
  // As the X server reports Ctrl+V: the key with its control character as text.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
  QApplication::sendEvent(box, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
  QApplication::sendEvent(box, &release);
}

inline void DropInto(QLineEdit* box, const QString& text) {
  QMimeData mime;
  mime.setText(text);
  const QPointF at(box->width() - 2, box->height() / 2);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &enter);
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &drop);
}

}  // namespace kelvara::test
