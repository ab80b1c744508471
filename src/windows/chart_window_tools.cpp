/*
 * Builds the capture tools for the position, monitor and current tuning windows. Each builder
 * fills a CaptureToolsSpec with lambdas over the window's chart, then hands the spec to
 * CaptureTools. The position and monitor windows share one builder, which reads the chart's shown
 * capture and the shared trace state. The current window reads its own chart's samples and the
 * shared tuning values. A chart signal or recording hook tells the tools when a new capture is on
 * screen. Position and current tools are also passed through RecordCaptures; monitor tools are
 * returned as built.
 */
#include "windows/chart_window_tools.h"

#include <QComboBox>
#include <QWidget>

#include <array>

#include "app/app_context.h"
#include "app/capture_recording.h"
#include "app/capture_tools.h"
#include "app/shared_state.h"
#include "chart/chart_widget.h"
#include "params/parameter_set.h"
#include "trace/step_figures.h"
#include "windows/current/current_assistant.h"
#include "windows/current/current_chart.h"
#include "windows/current/current_tuning_values.h"
#include "windows/position/position_tuner.h"

namespace kelvara {

namespace {

// The trace time is taken from the window's Combo1 when it has one. Otherwise it is derived as
// TraceLen samples at 0.5 × TraceTime ms each: for example, 400 samples with TraceTime 2 give 400
// ms.
QString TraceTimeText(QWidget* window, const TraceState& t) {
  if (auto* combo = window->findChild<QComboBox*>(QStringLiteral("Combo1"))) return combo->currentText();
  return QStringLiteral("%1 ms").arg(static_cast<double>(t.TraceLen) * 0.5 * static_cast<double>(t.TraceTime));
}

CaptureTools* AttachTraceWindow(QWidget* window, AppContext& ctx, const QString& name, bool position) {
  auto* chart = window->findChild<ChartWidget*>(QStringLiteral("Picture1"));
  // A window without a ChartWidget named Picture1 gets no tools, and the caller receives nullptr.
  if (!chart) return nullptr;
  chart->SetAnnotated(true);
  CaptureToolsSpec spec;
  spec.windowName = name;
  spec.figures = [chart, &ctx, position] {
    // Figures come from the capture the chart currently shows, which need not be the latest one.
    // Position figures also use the move settings in the shared state.
    const TraceState& t = chart->ShownCapture();
    return position ? PositionFigureLines(ComputePositionFigures(PositionCaptureOf(t, ctx.state.move)))
                    : MonitorFigureLines(ComputePositionFigures(MonitorCaptureOf(t)));
  };
  spec.record = [chart, window, &ctx, position] {
    const TraceState& t = chart->ShownCapture();
    CaptureRecord r;
    r.traceTime = TraceTimeText(window, t);
    r.samplePeriodMs = 0.5 * static_cast<double>(t.TraceTime);
    // Position records carry the reference channel kPRef as a fourth channel; monitor records
    // carry only the three feedback channels.
    static constexpr std::array<Channel, 4> kPosition{kPErr, kVBak, kIBak, kPRef};
    static constexpr std::array<Channel, 3> kMonitor{kPErr, kVBak, kIBak};
    r.channels = position ? TraceChannels(t, kPosition) : TraceChannels(t, kMonitor);
    // Parameters are read from the shared shadows and move settings when the record is made, not
    // when the shown capture was taken.
    r.parameters = ParameterTexts(PositionSetFromShadows(ctx.state.ParamShadow, ctx.state.move));
    return r;
  };
  spec.image = [chart](qreal dpr) { return chart->RenderImage(dpr); };
  spec.setGhostShown = [chart](bool on) { chart->SetGhostShown(on); };
  spec.ghostShown = [chart] { return chart->ghostShown(); };
  // The trace the position and monitor windows share.
  spec.captured = [&ctx] {
    const TraceState& t = ctx.state.trace;
    // A capture counts only when the trace has samples and its kPErr channel holds data.
    return t.TraceLen > 0 && !t.ChannelData[kPErr].empty();
  };
  spec.shown = [chart] { return chart->grab().toImage(); };
  // Only the position window asks for its fixed window to grow.
  spec.growFixedWindow = position;
  if (auto* tuner = window->findChild<PositionTuner*>(QStringLiteral("PositionTuner"))) {
    spec.tries = [tuner] { return tuner->Tries(); };  // a child of the window, as the tools are
  }
  auto* tools = new CaptureTools(window, ctx, std::move(spec));
  // Each CaptureShown from the chart is forwarded to the tools. Because the tools are the
  // connection's context object, the connection ends when they are destroyed.
  QObject::connect(chart, &ChartWidget::CaptureShown, tools, [tools] { tools->CaptureShown(); });
  return tools;
}

}  // namespace

CaptureTools* AttachPositionCaptureTools(QWidget* window, AppContext& ctx) {
  return RecordCaptures(AttachTraceWindow(window, ctx, QStringLiteral("Position Tuning"), true), ctx);
}

CaptureTools* AttachMonitorCaptureTools(QWidget* window, AppContext& ctx) {
  return AttachTraceWindow(window, ctx, QStringLiteral("Digital monitor"), false);
}

CaptureTools* AttachCurrentCaptureTools(QWidget* window, AppContext& ctx,
                                        std::shared_ptr<CurrentTuningValues> values) {
  auto* chart = window->findChild<CurrentChart*>(QStringLiteral("Picture1"));
  if (!chart) return nullptr;
  chart->SetAnnotated(true);
  CaptureToolsSpec spec;
  spec.windowName = QStringLiteral("Current Tuning");
  spec.figures = [chart, values] {
    CurrentStepCapture c;
    c.samples = chart->Shown();
    // The target is the amplitude commanded for the current ITest value, read from the shared
    // values each time figures are computed.
    c.targetAmps = CommandedStepAmps(values->ITest);
    c.limits = CurrentStepLimits();
    return CurrentStepFigureLines(ComputeCurrentStepFigures(c));
  };
  spec.record = [chart, values] {
    CaptureRecord r;
    r.samplePeriodMs = kCurrentStepSampleMs;
    // The trace time is the sample count times kCurrentStepSampleMs.
    r.traceTime = QStringLiteral("%1 ms").arg(static_cast<double>(chart->Shown().size()) * kCurrentStepSampleMs);
    r.channels.push_back({QStringLiteral("i"), QStringLiteral("A"), chart->Shown(), kCurrentResolutionAmps});
    r.parameters = {{QStringLiteral("CurrentKp"), QString::number(static_cast<double>(values->CurrentKp))},
                    {QStringLiteral("CurrentKi"), QString::number(static_cast<double>(values->CurrentKi))},
                    {QStringLiteral("ITest"), QString::number(static_cast<double>(values->ITest))}};
    return r;
  };
  spec.image = [chart](qreal dpr) { return chart->RenderImage(dpr); };
  spec.setGhostShown = [chart](bool on) { chart->SetGhostShown(on); };
  spec.ghostShown = [chart] { return chart->ghostShown(); };
  // Here a capture exists whenever the chart shows samples; unlike the trace windows, no shared
  // state is consulted.
  spec.captured = [chart] { return !chart->Shown().empty(); };
  spec.shown = [chart] { return chart->grab().toImage(); };
  spec.growFixedWindow = true;
  if (auto* assistant = window->findChild<CurrentAssistant*>(QStringLiteral("CurrentAssistant"))) {
    spec.tries = [assistant] { return assistant->Tries(); };
  }
  auto* tools = new CaptureTools(window, ctx, std::move(spec));
  // The current chart has a recording hook instead of a signal; it tells the tools when a new step
  // is on screen.
  chart->SetRecordingHook([tools] { tools->CaptureShown(); });
  return RecordCaptures(tools, ctx);
}

}  // namespace kelvara
