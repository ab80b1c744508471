/*
 * Reads the drive's position-loop parameters and lets the user edit them, runs the drive's test
 * move, and charts each captured trace against a simulated reference. The constructor builds the
 * status bar, the chart, three tabs, the capture timer and the tuning assistant, then holds the
 * scope and starts Load. OnButton starts RunTestMoveStart with this window as its TestMoveHost.
 * That sequence's callbacks record the start time, hand over the first trace, start the timer and
 * finish the run; after that each tick runs CaptureTick. The flags and counters loading_,
 * moveRunning_, startRunning_, stopRunning_ and tickRunning_ combine in Occupied, which the
 * assistant asks through PositionTunerHost.
 */
#include "windows/position/position_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

#include "app/app_context.h"
#include "app/conventions.h"
#include "app/link_lamp.h"
#include "app/number_box_validator.h"
#include "app/text_fit.h"
#include "app/tool_sequence.h"
#include "app/tool_window_claim.h"
#include "app/visit_log.h"
#include "chart/chart_widget.h"
#include "common/twips.h"
#include "drive/registers.h"
#include "link/frame.h"
#include "link/link_clock.h"
#include "link/notifier.h"
#include "trace/split_trace.h"
#include "windows/position/move_simulation.h"
#include "windows/position/position_params.h"
#include "windows/position/test_move_sequence.h"

namespace kelvara {

namespace {
// An index into the trace time list that Load selects, not a time; MoveEntries sends the selected
// item's data instead.
constexpr int kOpeningTraceTime = 10;  // "1.2s"
constexpr int kTunerRowY = 5040;        // twips: the tuning assistant's row below the tabs
// The window's height is kTunerRowY plus this (5040 + 750 = 5790 twips), so the assistant's row is
// the bottom strip of the window.
constexpr int kTunerRowHeight = 750;

// Seven significant digits: 1234.5 shows as "1234.5", while 12345678 shows as "1.234568e+07".
QString BoxText(float value) { return QString::number(static_cast<double>(value), 'g', 7); }

}  // namespace

PositionTuningWindow::PositionTuningWindow(AppContext& ctx, QWidget* parent)
    : QWidget(parent),
      ctx_(ctx),
      scope_(this, ctx, kSlotPositionTuning, [this](QString m) { return OnLinkLost(std::move(m)); },
             {.policy = kExchange}) {
  setObjectName(QStringLiteral("Form3"));
  setWindowTitle(QStringLiteral("Position Tuning"));
  setFixedSize(TwipsSize(6750, kTunerRowY + kTunerRowHeight));

  BuildStatusBar();

  // Curves are drawn only once tracePresent_ is set, and the mouse works only while no exchange
  // runs (CommIdle) and a trace is present.
  chart_ = new ChartWidget(
      ctx_.state.trace, ChartOptions::PositionTuning(),
      ChartHooks{.curvesShown = [this] { return IsTrue(tracePresent_); },
                 .mouseEnabled =
                     [this] { return IsTrue(ctx_.state.CommIdle) && IsTrue(tracePresent_); },
                 .setPanelText = [this](int panel, const QString& t) { SetPanel(panel, t); },
                 .pause = {}},
      this);
  chart_->move(Twips(100), Twips(360));

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("SSTab1"));
  tabs_->setGeometry(TwipsRect(100, 3460, 6560, 1575));
  auto* parameters = new QWidget;
  auto* move = new QWidget;
  auto* curves = new QWidget;
  tabs_->addTab(parameters, QStringLiteral("P_parameter"));
  tabs_->addTab(move, QStringLiteral("T_Speed_Par"));
  tabs_->addTab(curves, QStringLiteral("CurveSetting"));
  BuildParameterTab(parameters);
  BuildMoveTab(move);
  BuildCurveTab(curves);
  FitTabCaptions(tabs_);
  tabs_->setCurrentIndex(0);

  dataSource_ = new QTimer(this);
  dataSource_->setObjectName(QStringLiteral("DataSource"));
  dataSource_->setInterval(kTickIntervalMs);
  connect(dataSource_, &QTimer::timeout, this, &PositionTuningWindow::OnTick);

  // The assistant gets this window as its PositionTunerHost and places its row at kTunerRowY,
  // below the tabs.
  tuner_ = new PositionTuner(this, *this, kTunerRowY);

  // Opening: this window is the open tool window from now on.
  scope_.Hold();
  tracePresent_ = kFalse;
  // Load is a coroutine that is not awaited: the constructor goes on once Load first suspends on
  // an exchange.
  Load();
}

PositionTuningWindow::~PositionTuningWindow() = default;

bool PositionTuningWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses in a QLineEdit are filtered; every other event goes to the base class.
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* box = qobject_cast<QLineEdit*>(watched);
  if (!box) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    if (tuner_->busy()) return true;  // the assistant owns the gains while it runs
    // The box is matched to its parameter row by pointer. The test-move boxes belong to no row, so
    // the loop finds nothing for them.
    for (const PositionParam& row : PositionParams()) {
      if (text_[static_cast<std::size_t>(row.box)] == box) {
        if (!scope_.dead()) EnterWrite(row.box);
        break;
      }
    }
    return true;  // Enter in a test-move box does nothing
  }
  const QString text = key->text();
  // Keys without text, such as the arrows, and Backspace reach the box unchanged.
  if (text.isEmpty() || key->key() == Qt::Key_Backspace) return false;
  const QChar c = text.at(0);
  if (c.category() == QChar::Other_Control) return false;  // shortcuts such as Ctrl+C pass
  // Only digits and '.' get through, so for example "-" or "e" is swallowed.
  if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')) return false;
  return true;  // no sign, letter or space ever reaches a box
}

void PositionTuningWindow::closeEvent(QCloseEvent* event) {
  // Closing is refused while an exchange runs (CommIdle false) or the assistant is busy.
  if (!IsTrue(ctx_.state.CommIdle) || tuner_->busy()) {
    event->ignore();
    return;
  }
  scope_.Release();
  dataSource_->stop();
  event->accept();
}

QCoro::Task<> PositionTuningWindow::OnLinkLost(QString message) {
  // The timer is stopped before the await, so no tick can start a capture while the loss is
  // reported.
  dataSource_->stop();
  co_await scope_.ReportLinkLost(message, dataSource_);
}

QCoro::Task<> PositionTuningWindow::OnStopLost(QString message) {
  // As the link-lost reaction, but the lamp keeps its picture.
  dataSource_->stop();
  co_await scope_.ReportLinkLost(message, dataSource_, LinkLostBusy::CommIdleOnly);
}

QCoro::Task<> PositionTuningWindow::StopTestMove() {
  // Once the link is lost nothing more is sent, this stop included; a failed stop has its own
  // reaction.
  Sequence seq(scope_, {}, {}, [this](QString m) { return OnStopLost(std::move(m)); });
  if (co_await seq.Exchange(kFnWrite, reg::kTestMoveCommand, reg::kTestMoveStop)) {
    scope_.ShowIdleLamp();
  }
}

QCoro::Task<bool> PositionTuningWindow::StopCheck() {
  // While the move still shows as running the sequence goes on. StopSequence clears moveRunning_
  // first, which makes this return true at the start sequence's next check.
  if (moveRunning_) co_return false;
  // CommIdle is freed whatever became of the stop, the window's too.
  ToolWindowArbiter& arbiter = ctx_.arbiter;
  // The arbiter is taken from ctx_ before this await, so freeing CommIdle afterwards reads no
  // member of the window.
  co_await StopTestMove();
  arbiter.SetCommIdle(true);
  co_return true;
}

QCoro::Task<> PositionTuningWindow::Load() {
  Sequence seq(scope_, [this] {
    loading_ = false;
    tuner_->UpdateEnabled();
  });
  loading_ = true;
  BusyOperation busy = scope_.Busy();
  combo_->setCurrentIndex(kOpeningTraceTime);
  for (std::size_t row = 0; row < kPositionParamCount; ++row) {
    const PositionParam& p = PositionParams()[row];
    std::optional<ExchangeResult> r;
    if (!co_await seq.Exchange(kFnRead, p.reg, 1, &r)) co_return;
    const int value = r->firstRegisterUnsigned();  // shown unsigned: 65535, never -1
    ctx_.state.ParamShadow[row] = static_cast<float>(value);
    // A zero read leaves the trace's encoder lines as they were, so nothing downstream divides by
    // zero lines.
    if (p.reg == reg::kEncoderLines && value > 0) {
      ctx_.state.trace.EncoderLines = static_cast<float>(value);
    }
    text_[static_cast<std::size_t>(p.box)]->setText(QString::number(value));
  }
  if (ctx_.visits) ctx_.visits->ShadowsRead();  // the service history's "as found"
  // After every read has succeeded, a stop is sent so that no test move is left running when the
  // window opens.
  if (!co_await seq.Exchange(kFnWrite, reg::kTestMoveCommand, reg::kTestMoveStop)) co_return;
  // The assistant is told of the opening only when all reads and the stop succeeded; any failed
  // exchange returns before this point.
  tuner_->Opened();
}

QCoro::Task<> PositionTuningWindow::EnterWrite(int box) {
  Sequence seq(scope_);
  std::size_t row = 0;
  while (PositionParams()[row].box != box) ++row;
  const PositionParam& p = PositionParams()[row];
  const float value =
      ClampParam(p, static_cast<float>(ParseBoxNumber(text_[static_cast<std::size_t>(box)]->text())));
  // The shadow takes the clamped value before the write. RunTestMoveStart later finds box and
  // shadow equal and does not send this row again.
  ctx_.state.ParamShadow[row] = value;
  if (p.reg == reg::kEncoderLines) ctx_.state.trace.EncoderLines = value;
  text_[static_cast<std::size_t>(box)]->setText(BoxText(value));
  co_await seq.Exchange(kFnWrite, p.reg, value);
}

void PositionTuningWindow::OnButton() {
  if (scope_.dead() || tuner_->busy()) return;
  // tracePresent_ is set before either branch, so the chart shows curves from the first press on.
  tracePresent_ = kTrue;
  if (!moveRunning_) {
    StartSequence();
  } else {
    StopSequence();
  }
}

QCoro::Task<> PositionTuningWindow::StopSequence() {
  // Paired with the decrement in the Sequence callback; while it is above zero Occupied reports
  // true.
  ++stopRunning_;
  Sequence seq(scope_, [this] {
    --stopRunning_;
    UpdateButtonsEnabled();
  });
  dataSource_->stop();
  scope_.ShowBusyLamp();
  // Clearing moveRunning_ before the exchange is what makes StopCheck, in a start sequence still
  // under way, report the move as stopped.
  SetMoveRunning(false);
  SetMoveInputsEnabled(true);
  if (!co_await seq.Exchange(kFnWrite, reg::kTestMoveCommand, reg::kTestMoveStop)) co_return;
  // EndBusy follows only a successful stop; after a failure the link-lost handling takes over.
  scope_.EndBusy();
}

QCoro::Task<> PositionTuningWindow::StartSequence() {
  // Balanced by Ended, which RunTestMoveStart calls through its end callback however the sequence
  // finishes.
  ++startRunning_;
  scope_.BeginBusy();
  SetMoveRunning(true);
  SetMoveInputsEnabled(false);
  const TestMoveEntries entries = MoveEntries();
  const TestMoveStart start{scope_, *this};
  co_await RunTestMoveStart(start, entries);
}

TestMoveEntries PositionTuningWindow::MoveEntries() const {
  auto entry = [&](int box) { return ParseBoxNumber(text_[static_cast<std::size_t>(box)]->text()); };
  TestMoveEntries e;
  // Boxes 9 to 13 are the test-move boxes in MoveEntry order; ShowFallback relies on the same
  // layout through 9 + entry (Speed gives 9, Repeat gives 13).
  e.speed = entry(9);
  e.accel = entry(10);
  e.length = entry(11);
  e.interval = entry(12);
  e.repeat = entry(13);
  // The trace time is the selected item's data, not its index.
  e.traceTime = combo_->currentData().toInt();
  return e;
}

double PositionTuningWindow::ParamEntry(std::size_t row) const {
  return ParseBoxNumber(text_[static_cast<std::size_t>(PositionParams()[row].box)]->text());
}

void PositionTuningWindow::ShowParam(std::size_t row, float value) {
  text_[static_cast<std::size_t>(PositionParams()[row].box)]->setText(BoxText(value));
}

void PositionTuningWindow::ShowFallback(MoveEntry entry, const QString& fallback) {
  text_[9 + static_cast<std::size_t>(entry)]->setText(fallback);
}

void PositionTuningWindow::Running() { dataSource_->start(); }

void PositionTuningWindow::Ended() {
  --startRunning_;
  UpdateButtonsEnabled();
}

void PositionTuningWindow::TakeTrace(const std::vector<float>& values) {
  TraceState& t = ctx_.state.trace;
  t.SelectCapturedChannels();
  std::int16_t channelsLeft = kStandardChannelsLeft;
  // The trace is split into channels first; the simulated reference and the ticked curves then
  // work on the split channels.
  SplitTrace(t, values, channelsLeft, reg::kTraceSamples);
  SimulateReference(t, ctx_.state.move, reg::kTraceSamples);
  TakeCurveChoices();
}

void PositionTuningWindow::HandOver(const std::vector<float>& values, bool tick) {
  TakeTrace(values);
  scope_.ShowIdleLamp();
  // Only a timer capture frees CommIdle here; after the first trace RunTestMoveStart frees it
  // itself, following its stop check.
  if (tick) scope_.SetCommIdle(true);
  chart_->SetupChartScales();
  chart_->RedrawChart();
}

void PositionTuningWindow::OnTick() {
  // A tick never overlaps the previous one: a long trace can take longer than the interval.
  if (tickRunning_ || scope_.dead()) return;
  CaptureTick();
}

QCoro::Task<> PositionTuningWindow::CaptureTick() {
  moveTime_ = EstimateMoveTime(ctx_.state.move);
  // The unsigned 32-bit difference survives the clock wrapping: with moveStart_ at 4294967295 and
  // Now at 5, since is 6.
  const qint64 since = static_cast<qint64>(static_cast<quint32>(ctx_.link.clock().Now() - moveStart_));
  // Waits for twice the estimated move time. With a moveTime_ of 1500, a tick does nothing until
  // 3000 have passed since the start or the last capture.
  if (since < 2 * static_cast<qint64>(moveTime_)) co_return;
  tickRunning_ = true;
  UpdateButtonsEnabled();
  Sequence seq(scope_, [this] {
    tickRunning_ = false;
    UpdateButtonsEnabled();
  });  // a tick makes no stop check
  BusyOperation busy = scope_.Busy();
  if (!co_await seq.Exchange(kFnWrite, reg::kTrace, reg::kTraceSamples)) co_return;
  if (!co_await seq.AwaitCapture(kTestMoveCapturePoll, ctx_.state.trace.TraceTime)) co_return;
  moveStart_ = ctx_.link.clock().Now();  // the next tick is spaced from this capture
  std::optional<ExchangeResult> trace;
  if (!co_await seq.Exchange(kFnRead, reg::kTrace, reg::kTraceReadCount, &trace)) co_return;
  HandOver(trace->values, true);
}

bool PositionTuningWindow::Occupied() const {
  // A window whose link was lost also counts as occupied.
  return loading_ || moveRunning_ || startRunning_ > 0 || stopRunning_ > 0 || tickRunning_ || scope_.dead();
}

void PositionTuningWindow::SetTunerRunning(bool) {
  // The test move's own start waits for the assistant, and the move's boxes hold still.
  UpdateButtonsEnabled();
  // The argument is ignored; the assistant's own busy state decides.
  SetMoveInputsEnabled(!tuner_->busy());
}

TuneMoveEntries PositionTuningWindow::MoveSettings() const {
  const TestMoveEntries e = MoveEntries();
  TuneMoveEntries t;
  // The repeat count is not passed on to the assistant.
  t.rpm = e.speed;
  t.accel = e.accel;
  t.length = e.length;
  t.intervalMs = e.interval;
  t.traceTime = e.traceTime;
  return t;
}

void PositionTuningWindow::ShowGains(const tuning::PositionGains& g) {
  const std::pair<ParameterId, int> gains[] = {{ParameterId::kPositionKp, g.kp},
                                               {ParameterId::kPositionKi, g.ki},
                                               {ParameterId::kPositionKd, g.kd},
                                               {ParameterId::kKaff, g.kaff}};
  for (const PositionParam& p : PositionParams()) {
    for (const auto& [id, value] : gains)
      if (p.id == id) text_[static_cast<std::size_t>(p.box)]->setText(QString::number(value));
  }
}

void PositionTuningWindow::CaptureRecorded(const std::vector<float>& trace) {
  // Unlike HandOver, this leaves the lamp and CommIdle alone; it sets tracePresent_ so the
  // recorded curves are drawn.
  tracePresent_ = kTrue;
  TakeTrace(trace);
  chart_->SetupChartScales();
  chart_->RedrawChart();
}

}  // namespace kelvara
