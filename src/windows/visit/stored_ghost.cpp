#include "windows/visit/stored_ghost.h"

#include <QAction>
#include <QPointer>

#include "app/app_context.h"
#include "app/main_window.h"
#include "chart/chart_widget.h"
#include "history/history_adapters.h"
#include "history/history_types.h"
#include "link/notifier.h"
#include "windows/current/current_chart.h"

namespace kelvara {

namespace {

// The window's Ctrl+G item ticked: the ghost is shown.
void TickGhostItem(QWidget* window) {
  if (auto* item = window->findChild<QAction*>(QStringLiteral("GhostToggle"))) item->setChecked(true);
}

void ShowInPosition(QWidget* window, const StoredCapture& capture, const TraceState& base) {
  auto* chart = window->findChild<ChartWidget*>(QStringLiteral("Picture1"));
  if (!chart) return;
  chart->ShowStoredGhost(GhostTraceOf(capture, base));
  TickGhostItem(window);
}

void ShowInCurrent(QWidget* window, std::vector<float> step) {
  auto* chart = window->findChild<CurrentChart*>(QStringLiteral("Picture1"));
  if (!chart) return;
  chart->ShowStoredGhost(std::move(step));
  TickGhostItem(window);
}

// The window of `kind`, brought to the front, or opened by its menu item with every rule and
// message the item has; null when it did not open.
QWidget* OpenByItem(MainWindow& main, WindowKind kind, const char* item) {
  if (main.FindChild(kind)) return main.ShowChild(kind);
  if (QAction* a = main.action(QString::fromLatin1(item))) a->trigger();
  return main.FindChild(kind);
}

}  // namespace

void ShowStoredCapture(MainWindow& main, const StoredCapture& capture) {
  const QString& window = capture.record.window;
  if (window == QLatin1String("Position Tuning")) {
    if (QWidget* w = OpenByItem(main, WindowKind::PositionTuning, "P_test")) {
      ShowInPosition(w, capture, main.state().trace);
    }
    return;
  }
  if (window == QLatin1String("Current Tuning")) {
    if (QWidget* w = main.FindChild(WindowKind::CurrentTuning)) {
      main.ShowChild(WindowKind::CurrentTuning);
      ShowInCurrent(w, GhostStepOf(capture));
      return;
    }
    // The current loop window lies behind the access code: the gate first; the ghost goes to
    // the window the gate opens, if it opens one.
    QWidget* gate = OpenByItem(main, WindowKind::AccessGate, "I_test");
    if (!gate) return;
    QPointer<MainWindow> owner(&main);
    std::vector<float> step = GhostStepOf(capture);
    QObject::connect(gate, &QObject::destroyed, &main, [owner, step] {
      if (!owner) return;
      if (QWidget* w = owner->FindChild(WindowKind::CurrentTuning)) ShowInCurrent(w, step);
    });
    return;
  }
  main.context().notifier.Show(
      {QStringLiteral("A capture of the %1 window cannot be shown as a ghost: only the Position Tuning "
                      "and Current Tuning charts show one.")
           .arg(window.isEmpty() ? QStringLiteral("unknown") : window),
       QStringLiteral("History"), MessageIcon::Information});
}

}  // namespace kelvara
