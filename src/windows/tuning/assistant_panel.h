#pragma once
// What the two tuning windows' assistants share on screen: the panel beside the window (the
// progress line, the model in words, the verdict, the table of tries, Save to drive) and the
// Esc key that stops a run.
#include <QRect>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QPushButton;
class QWidget;

namespace kelvara {

class TriesView;

struct AssistantPanel {
  // The object names: "<prefix>Progress", "<prefix>Model", "<prefix>Verdict", "<prefix>Save".
  struct Spec {
    const char* objectName;  // the panel's
    QString title;
    QString prefix;
    QWidget* extra = nullptr;  // placed between the model and the verdict (the proposal table)
    int widthTwips = 0, heightTwips = 0;
  };

  AssistantPanel() = default;
  // A tool window of `window`, apart from it, whose places are fixed: the tries need room. It
  // shows without taking the focus from the window.
  AssistantPanel(QWidget* window, const Spec& spec);

  QWidget* panel = nullptr;
  QLabel* progress = nullptr;
  QLabel* model = nullptr;
  QLabel* verdict = nullptr;
  TriesView* tries = nullptr;
  QPushButton* save = nullptr;  // disabled until the assistant enables it
};

// A button of an assistant's row in its window, at `twips`, disabled until the assistant enables
// it; its caption's font fits it.
QPushButton* AddRowButton(QWidget* window, const char* objectName, const QString& text, QRect twips);

// Esc in `window` and in `panel`: `onStop`, only while the action is enabled (while a run is
// under way): it is no key of the window otherwise.
QAction* AddStopKey(QWidget* window, QWidget* panel, const QString& text, const char* objectName,
                    std::function<void()> onStop);

}  // namespace kelvara
