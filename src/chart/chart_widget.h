#pragma once
// The chart area "Picture1" of the position tuning and digital monitor windows: the curves of
// the trace, each group in its own scale, a zoom box on the left mouse button and a cursor
// read-out into the owning window's status bar.
//
// The owning window creates it with the options of its variant and the hooks for its flags:
//
//   auto* chart = new ChartWidget(state.trace, ChartOptions::PositionTuning(),
//       {.curvesShown = [this] { return IsTrue(TracePresent); },
//        .mouseEnabled = [this] { return IsTrue(ctx.state.CommIdle) && IsTrue(TracePresent); },
//        .setPanelText = [this](int panel, const QString& t) { SetPanel(panel, t); }},
//       this);
//   ... after a capture: chart->SetupChartScales(); chart->RedrawChart();
//
// The monitor adds `.pause` and lays the chart out below its status bar (it fills the rest).
#include <QImage>
#include <QWidget>

#include "chart/box_lines.h"
#include "chart/chart_options.h"
#include "chart/chart_renderer.h"
#include "chart/chart_scale.h"
#include "chart/chart_scene.h"
#include "chart/view_stack.h"
#include "trace/trace_state.h"

namespace kelvara {

class ChartWidget : public QWidget {
  Q_OBJECT

 public:
  ChartWidget(TraceState& trace, const ChartOptions& options, ChartHooks hooks = {},
              QWidget* parent = nullptr);

  // New group scales and the full view, from the trace's ranges and the channels that are on.
  void SetupChartScales();
  // Draws the chart again from the trace and the current level; also runs on every resize.
  void RedrawChart();

  ViewStack& Stack() { return stack_; }
  const ViewStack& Stack() const { return stack_; }
  // The scale the mouse works in (the reference group's, after a redraw with curves).
  const ChartScale& Scale() const { return scale_; }
  // What the last redraw drew, and where the four box lines are.
  const ChartScene& Scene() const { return scene_; }
  const BoxLines& Lines() const { return lines_; }

  // The chart as it is on screen, at `devicePixelRatio`.
  QImage RenderImage(qreal devicePixelRatio = 1.0);

  // Ranges, time span and legend written inside the chart (off until asked for).
  void SetAnnotated(bool on);
  bool annotated() const { return annotated_; }
  // The capture before the latest, faintly behind it; shown unless hidden.
  void SetGhostShown(bool shown);
  bool ghostShown() const { return ghostShown_; }
  bool hasGhost() const { return hasGhost_; }
  // A capture from the service history as the ghost ("compare with commissioning day"): it
  // stays behind every later capture until another one replaces it or the window closes.
  void ShowStoredGhost(const TraceState& ghost);
  bool ghostStored() const { return ghostStored_; }
  const TraceState& Ghost() const { return ghost_; }
  // The capture on screen, kept apart from the trace that the next refresh overwrites.
  const TraceState& ShownCapture() const { return shown_; }

 Q_SIGNALS:
  // A set-up found a capture different from the one before (not a zoom or a curve toggle).
  void CaptureShown();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool CurvesShown() const { return !hooks_.curvesShown || hooks_.curvesShown(); }
  bool MouseEnabled() const { return !hooks_.mouseEnabled || hooks_.mouseEnabled(); }
  void Pause() const {
    if (hooks_.pause) hooks_.pause();
  }
  QPointF ToUser(QPointF position) const;
  void UseReferenceScale();
  void ShowReadOut(QPointF user);

  TraceState& trace_;
  ChartOptions options_;
  ChartHooks hooks_;
  ChartRenderer renderer_;
  ViewStack stack_;
  ChartScale scale_;
  ChartScene scene_;
  BoxLines lines_ = ParkedBoxLines();
  QImage layer_;  // background and curves at the screen's resolution; the box lines go on top
  bool annotated_ = false;
  bool ghostShown_ = true;
  bool hasGhost_ = false;
  bool ghostStored_ = false;
  bool hasShown_ = false;
  TraceState shown_;  // the latest capture, as set up
  TraceState ghost_;  // the one before it
};

}  // namespace kelvara
