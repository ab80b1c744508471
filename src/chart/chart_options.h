#pragma once
// How the two windows' charts differ, and what the owning window supplies.
#include <QColor>
#include <QSize>
#include <QString>
#include <functional>

#include "common/twips.h"

namespace kelvara {

// Status bar panels (numbered as the owning window numbers them) that receive the read-out.
struct ReadOutPanels {
  int current = 0;
  int velocity = 0;
  int position = 0;
  int time = 0;
};

struct ChartOptions {
  bool backgroundPicture = false;  // the 4 x 4 panel picture is the grid
  bool drawGrid = false;           // six grey lines over the current scale instead
  QSize fixedSize;                 // empty: the owner lays the chart out (it fills its area)
  bool crossCursor = false;
  bool pauseOnPress = false;  // a press on the chart pauses the periodic capture
  QColor fill{236, 233, 216};
  ReadOutPanels panels;

  // The position tuning window's chart: fixed size, background picture.
  static ChartOptions PositionTuning() {
    ChartOptions o;
    o.backgroundPicture = true;
    o.fixedSize = TwipsSize(6560, 3090);
    o.panels = {2, 4, 6, 8};
    return o;
  }
  // The digital monitor's chart: fills the window below its status bar, drawn grid, cross
  // cursor, and any press pauses the monitor.
  static ChartOptions Monitor() {
    ChartOptions o;
    o.drawGrid = true;
    o.crossCursor = true;
    o.pauseOnPress = true;
    o.panels = {1, 3, 5, 7};
    return o;
  }
};

// Supplied by the owning window. Unset functions mean: always true, or nothing to do.
struct ChartHooks {
  // Whether a redraw draws the curves (position tuning: TracePresent; monitor: CommIdle).
  std::function<bool()> curvesShown = {};
  // Whether the mouse handlers act (position tuning: CommIdle and TracePresent; monitor:
  // CommIdle).
  std::function<bool()> mouseEnabled = {};
  // Writes one status bar panel's text.
  std::function<void(int panel, const QString& text)> setPanelText = {};
  // Pauses the periodic capture (the monitor: stops its timer, main menu caption "Go On").
  std::function<void()> pause = {};
};

}  // namespace kelvara
