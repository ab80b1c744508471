#pragma once
// "Picture1" of the current tuning window: the recorded step response in amperes over sample
// index, with the zero line, the target line at the step amplitude and a zoom box on the left
// mouse button. The window's 100 ms timer calls Redraw(); zoom changes redraw at once, so the
// picture always matches the view the mouse works in.
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "chart/chart_scale.h"
#include "windows/current/step_chart_view.h"

namespace kelvara {

// Colours of the current chart.
inline constexpr QColor kStepCurveColor{28, 249, 105};
inline constexpr QColor kStepBoxColor{23, 32, 3};
inline constexpr QColor kStepZeroColor{39, 20, 100};
inline constexpr QColor kStepTargetColor{243, 81, 33};
// The assistant's predicted response, dashed: dark enough to read on the light picture and
// apart from the green recording.
inline constexpr QColor kStepPredictedColor{150, 30, 150};

// What one redraw put on the picture, in chart units.
struct StepChartScene {
  bool drawn = false;  // false until the first redraw: background only
  ChartScale scale;
  std::vector<QPointF> curve;
  int curveWidth = 1;
  std::optional<QRectF> box;  // the zoom box while dragging (corner 1 to corner 2)
  float target = 0;
};

class CurrentChart : public QWidget {
 public:
  struct Inputs {
    const std::vector<float>* samples = nullptr;  // the step response, amperes
    const float* target = nullptr;                // the step amplitude, amperes
    const std::int16_t* traceLen = nullptr;       // samples in the recording
    std::function<bool()> mouseEnabled;           // false while the window's link is busy
    std::function<void(const QString& height, const QString& width)> showSize;
  };

  explicit CurrentChart(Inputs inputs, QWidget* parent = nullptr);

  // The whole recording at level 0, from +stepTop to -stepTop; applied at once. The view
  // only: the samples are taken by TakeRecording once they are in.
  void ResetView(float stepTop);
  // A new recording is in the samples: it becomes the one shown (the figures, the export and
  // the report describe it) and the one before becomes the ghost.
  void TakeRecording();
  // One redraw of the current view; false when skipped because the window is minimised.
  bool Redraw();

  // The mouse handlers in chart units (button codes of StepChartView); the Qt mouse events
  // arrive here after conversion. They do nothing while the mouse is not enabled or before
  // the first recording.
  void ChartMouseDown(int button, float x, float y);
  void ChartMouseMove(int buttons, float x, float y);
  void ChartMouseUp(int button, float x, float y);

  const StepChartView& View() const { return view_; }
  // The coordinate system last applied: what a mouse position is measured in.
  const ChartScale& Scale() const { return scale_; }
  const StepChartScene& Scene() const { return scene_; }
  // Chart units to logical pixels of the picture, and back.
  QPointF ToPixel(double x, double y) const;
  QPointF ToChart(QPointF pixel) const;

  QImage RenderImage(qreal devicePixelRatio = 1.0);

  // Called after each new recording has been taken (TakeRecording).
  void SetRecordingHook(std::function<void()> hook) { recordingHook_ = std::move(hook); }
  // The recording before the latest, faintly behind it in the same view; shown unless hidden.
  void SetGhostShown(bool shown);
  bool ghostShown() const { return ghostShown_; }
  const std::vector<float>& Ghost() const { return ghost_; }
  // A step from the service history as the ghost: it stays behind every later recording
  // until another one replaces it or the window closes.
  void ShowStoredGhost(std::vector<float> samples);
  bool ghostStored() const { return ghostStored_; }
  // The latest recording, kept apart from the samples the next test overwrites.
  const std::vector<float>& Shown() const { return shown_; }
  // The view's range, time span and a legend written inside the chart.
  void SetAnnotated(bool on);
  // The tuning assistant's prediction for the gains it proposes, dashed over the recording
  // (same samples, amperes); empty: none shown.
  void SetPredicted(std::vector<float> curve);
  const std::vector<float>& Predicted() const { return predicted_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool MouseEnabled() const;
  bool Minimised() const;
  void ApplyView();
  void Paint(QPainter& p, qreal devicePixelRatio);
  void PaintAnnotations(QPainter& p, const std::vector<std::vector<QPointF>>& curves) const;

  Inputs inputs_;
  StepChartView view_;
  ChartScale scale_;
  StepChartScene scene_;
  bool hasView_ = false;
  int nextCurveWidth_ = 1;
  QImage background_;
  std::function<void()> recordingHook_;
  bool ghostShown_ = true;
  bool ghostStored_ = false;
  bool annotated_ = false;
  std::vector<float> shown_;
  std::vector<float> ghost_;
  std::vector<float> predicted_;
};

}  // namespace kelvara
