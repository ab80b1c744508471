#include "windows/monitor/monitor_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/app_context.h"
#include "app/shared_state.h"
#include "app/text_fit.h"
#include "chart/chart_widget.h"
#include "common/twips.h"
#include "drive/registers.h"
#include "link/capture_poll.h"
#include "link/frame.h"
#include "link/guarded_exchange.h"
#include "link/notifier.h"
#include "trace/split_trace.h"

namespace kelvara {


MonitorWindow::MonitorWindow(AppContext& ctx, QWidget* parent)
    : QWidget(parent),
      ctx_(ctx),
      scope_(this, ctx, kSlotMonitor, [this](QString m) { return OnLinkLost(std::move(m)); },
             {.policy = kExchange}) {
  setObjectName(QStringLiteral("Form5"));
  setWindowTitle(QStringLiteral("Digital Monitor"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildStatusBar();
  layout->addWidget(status_);

  chart_ = new ChartWidget(
      ctx_.state.trace, ChartOptions::Monitor(),
      ChartHooks{.curvesShown = [this] { return IsTrue(ctx_.state.CommIdle); },
                 .mouseEnabled = [this] { return IsTrue(ctx_.state.CommIdle); },
                 .setPanelText = [this](int panel, const QString& t) { SetPanel(panel, t); },
                 .pause = [this] { PauseFromChart(); }},
      this);
  layout->addWidget(chart_, 1);

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("Timer1"));
  timer_->setInterval(kTickIntervalMs);
  connect(timer_, &QTimer::timeout, this, &MonitorWindow::OnTick);

  resize(sizeHint());
  Open();
}

MonitorWindow::~MonitorWindow() = default;

QSize MonitorWindow::sizeHint() const { return TwipsSize(7875, 4560); }

void MonitorWindow::BuildStatusBar() {
  status_ = new QStatusBar(this);
  status_->setObjectName(QStringLiteral("StatusBar1"));
  status_->setSizeGripEnabled(false);
  // The read-out writes panels 1, 3, 5 and 7; each unit stands in the panel after it.
  const char* texts[] = {"I:", "mA", "V:", "r/min", "P:", "pluse", "T:", "ms"};
  for (int i = 1; i <= 8; ++i) {
    auto* label = new QLabel(QString::fromLatin1(texts[i - 1]), status_);
    label->setObjectName(QStringLiteral("Panel%1").arg(i));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    const bool value = i % 2 == 1;
    if (value) {
      // The values share what the units leave; a long value shrinks to fit.
      label->setMinimumWidth(70);
      label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    } else {
      // A unit is never squeezed: "r/min" stays whole.
      label->setMinimumWidth(std::max(36, label->sizeHint().width()));
    }
    status_->addWidget(label, value ? 1 : 0);
    KeepLabelFitting(label);
    panels_[static_cast<std::size_t>(i)] = label;
  }
}

void MonitorWindow::SetPanel(int panel, const QString& text) {
  if (panel >= 1 && panel <= 8) SetFittingText(panels_[static_cast<std::size_t>(panel)], {text});
}

bool MonitorWindow::PollingEnabled() const { return timer_->isActive(); }

void MonitorWindow::SetPollingEnabled(bool enabled) {
  // The main window shows the matching caption.
  paused_ = !enabled;
  if (enabled) {
    timer_->start();
  } else {
    timer_->stop();
  }
}

void MonitorWindow::ShowCaption() {
  if (ctx_.monitorAction) ctx_.monitorAction->setText(paused_ ? kGoOnCaption : kPauseCaption);
}

void MonitorWindow::PauseFromChart() {
  timer_->stop();
  paused_ = true;
  ShowCaption();
}

void MonitorWindow::OnTick() {
  // One cycle at a time: a tick that comes while the opening or the previous cycle is still
  // talking to the drive (a slow line makes a cycle longer than the interval) is skipped. A
  // window that lost the drive starts nothing, whatever the menu does to its timer.
  if (running_ || scope_.dead()) return;
  Refresh();
}

void MonitorWindow::closeEvent(QCloseEvent* event) {
  if (!IsTrue(ctx_.state.CommIdle)) {
    event->ignore();
    return;
  }
  timer_->stop();
  scope_.Release();
  if (ctx_.monitorAction) ctx_.monitorAction->setText(kClosedCaption);
  event->accept();
}


QCoro::Task<bool> MonitorWindow::PausedAfterPoll() {
  if (!Paused()) co_return false;
  PausedExit();
  co_return true;
}

QCoro::Task<> MonitorWindow::OnLinkLost(QString message) {
  const bool opening = opening_;
  // The opening leaves CommIdle and the lamp to what follows the load (AfterOpening); a
  // refresh ends its busy operation here.
  const LinkLostBusy busy = opening ? LinkLostBusy::Leave : LinkLostBusy::End;
  if (!co_await scope_.ReportLinkLost(message, timer_, busy)) co_return;
  // The previous capture stays on screen, even if a resize meanwhile drew the grid only.
  if (!opening) chart_->RedrawChart();
}

void MonitorWindow::PausedExit() {
  timer_->stop();
  scope_.EndBusy();
  // The previous curves stay; a resize during the sequence drew the grid only.
  chart_->RedrawChart();
}

void MonitorWindow::AfterOpening() {
  if (scope_.dead()) {
    // The window can close now; the lamp keeps showing busy.
    scope_.SetCommIdle(true);
  } else if (IsTrue(ctx_.state.WinOpen[kSlotMonitor])) {
    timer_->start();
  }
  paused_ = false;
  ShowCaption();
}

void MonitorWindow::Draw(const std::vector<float>& values) {
  // The channels the capture was armed with decide the layout; the hidden curve toggles only
  // decide what is drawn.
  SplitCapture(ctx_.state.trace, values, static_cast<int>(ctx_.state.trace.TraceMask), reg::kTraceSamples);
  ++captures_;
  // Curves are drawn only while CommIdle is true, so the sequence is over first.
  scope_.SetCommIdle(true);
  chart_->SetupChartScales();
  chart_->RedrawChart();
}

QCoro::Task<> MonitorWindow::Open() {
  running_ = true;
  opening_ = true;
  std::function<void()> atEnd = [this] {
    running_ = false;
    opening_ = false;
    AfterOpening();
  };
  Sequence::StopCheck paused = [this] { return PausedAfterPoll(); };
  Sequence seq(scope_, std::move(atEnd), std::move(paused));
  SharedState& s = ctx_.state;
  scope_.Hold();
  // The busy lamp only: CommIdle keeps its value until the opening ends.
  scope_.ShowBusyLamp();

  if (!co_await seq.Step(kFnWrite, reg::kTraceTime, s.trace.TraceTime)) co_return;
  s.trace.TraceMask = reg::kTraceMaskValue;
  if (!co_await seq.Step(kFnWrite, reg::kTraceMask, s.trace.TraceMask)) co_return;
  if (!co_await seq.Step(kFnWrite, reg::kTrace, reg::kTraceSamples)) co_return;
  if (!co_await seq.AwaitCapture(kCapturePoll, s.trace.TraceTime)) co_return;
  std::optional<ExchangeResult> trace;
  if (!co_await seq.Step(kFnRead, reg::kTrace, reg::kTraceReadCount, &trace)) co_return;

  TraceState& t = s.trace;
  t.SelectCapturedChannels();
  Draw(trace->values);
  if (Paused()) {
    timer_->stop();
  } else {
    timer_->start();
  }
  scope_.ShowIdleLamp();
}

QCoro::Task<> MonitorWindow::Refresh() {
  running_ = true;
  std::function<void()> atEnd = [this] { running_ = false; };
  Sequence::StopCheck paused = [this] { return PausedAfterPoll(); };
  Sequence seq(scope_, std::move(atEnd), std::move(paused));
  BusyOperation busy = scope_.Busy();

  if (!co_await seq.Step(kFnWrite, reg::kTrace, reg::kTraceSamples)) co_return;
  if (!co_await seq.AwaitCapture(kCapturePoll, ctx_.state.trace.TraceTime)) co_return;
  std::optional<ExchangeResult> trace;
  if (!co_await seq.Step(kFnRead, reg::kTrace, reg::kTraceReadCount, &trace)) co_return;

  Draw(trace->values);
  if (Paused()) timer_->stop();
  scope_.ShowIdleLamp();
}

}  // namespace kelvara
