/*
 * Builds the side panel of a tuning assistant, the assistant's row buttons and its Esc stop
 * action. The panel is a separate tool window owned by the tuning window. The optional extra
 * widget and the tries table are placed in one vertical layout, and the Save button starts
 * disabled.
 */
#include "windows/tuning/assistant_panel.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/text_fit.h"
#include "common/twips.h"
#include "windows/tuning/tries_view.h"

namespace kelvara {

AssistantPanel::AssistantPanel(QWidget* window, const Spec& spec) {
  // Because of Qt::Tool with the window as parent, the panel stays with its window yet is placed
  // apart from it.
  panel = new QWidget(window, Qt::Tool);
  panel->setObjectName(QString::fromLatin1(spec.objectName));
  panel->setWindowTitle(spec.title);
  panel->setAttribute(Qt::WA_ShowWithoutActivating);
  auto* layout = new QVBoxLayout(panel);
  auto label = [&](const char* name) {
    auto* l = new QLabel(panel);
    l->setObjectName(spec.prefix + QString::fromLatin1(name));
    l->setWordWrap(true);
    return l;
  };
  progress = label("Progress");
  model = label("Model");
  verdict = label("Verdict");
  tries = new TriesView(panel);
  tries->setMinimumHeight(Twips(1800));
  save = new QPushButton(QStringLiteral("Save to drive…"), panel);
  save->setObjectName(spec.prefix + QStringLiteral("Save"));
  save->setToolTip(QStringLiteral("Store the gains now in the drive in its memory (the assistant never does)"));
  save->setEnabled(false);
  layout->addWidget(progress);
  layout->addWidget(model);
  if (spec.extra) {
    // The extra widget is reparented to the panel, which from then on owns it.
    spec.extra->setParent(panel);
    layout->addWidget(spec.extra);
  }
  layout->addWidget(verdict);
  layout->addWidget(new QLabel(QStringLiteral("Tries (click a line to return to its gains):"), panel));
  // Stretch 1 gives the tries table all the height left over.
  layout->addWidget(tries, 1);
  layout->addWidget(save);
  panel->resize(Twips(spec.widthTwips), Twips(spec.heightTwips));
}

QPushButton* AddRowButton(QWidget* window, const char* objectName, const QString& text, QRect twips) {
  auto* b = new QPushButton(text, window);
  b->setObjectName(QString::fromLatin1(objectName));
  b->setGeometry(TwipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
  b->setEnabled(false);
  FitButtonFont(b);
  return b;
}

QAction* AddStopKey(QWidget* window, QWidget* panel, const QString& text, const char* objectName,
                    std::function<void()> onStop) {
  auto* stop = new QAction(text, window);
  stop->setObjectName(QString::fromLatin1(objectName));
  stop->setShortcut(QKeySequence(Qt::Key_Escape));
  // WindowShortcut together with adding the action to both the window and the panel lets Esc work
  // in either one.
  stop->setShortcutContext(Qt::WindowShortcut);
  stop->setEnabled(false);
  window->addAction(stop);
  panel->addAction(stop);
  // Using window as the context object ends the connection when the window is destroyed.
  QObject::connect(stop, &QAction::triggered, window, std::move(onStop));
  return stop;
}

}  // namespace kelvara
