#include "windows/position/position_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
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

// The parameter boxes' places (twips inside the tab), in PositionParams() order; their labels
// are the parameter table's.
struct ParamLayout {
  QPoint labelAt, boxAt;
  bool hidden;
};
constexpr ParamLayout kParamLayout[kPositionParamCount] = {
    {{360, 145}, {720, 100}, false},    // Kp
    {{360, 525}, {720, 480}, false},    // Ki
    {{360, 885}, {720, 820}, false},    // Kd
    {{1440, 525}, {840, 1080}, true},   // Kaff
    {{2090, 150}, {3360, 100}, false},  // CAM_numerator
    {{1920, 525}, {3360, 480}, false},  // CAM_denominator
    {{1700, 885}, {3360, 820}, false},  // Position FollowErrLimit
    {{4200, 150}, {5280, 100}, false},  // Encoder lines
};

struct MoveBox {
  int box;
  ParameterId id;  // its label is the parameter table's
  QPoint labelAt, boxAt;
  const char* text;
};
constexpr MoveBox kMoveBoxes[] = {
    {9, ParameterId::kTopSpeed, {240, 210}, {1320, 180}, "1000"},
    {10, ParameterId::kAccel, {2400, 210}, {3480, 180}, "100"},
    {11, ParameterId::kLength, {4485, 210}, {5280, 180}, "40000"},
    {12, ParameterId::kInterval, {240, 690}, {1320, 660}, "50"},
    {13, ParameterId::kRepeat, {2400, 690}, {3480, 660}, "32767"},
};

struct CurveBox {
  const char* caption;
  QPoint at;
  int channel;  // -1: never linked to a flag (grey)
  bool ticked;
};
constexpr CurveBox kCurveBoxes[9] = {
    {"i_err", {240, 120}, -1, false},   {"i_bak", {240, 480}, kIBak, true},
    {"i_ref", {240, 840}, -1, false},   {"v_err", {1320, 120}, -1, false},
    {"v_bak", {1320, 480}, kVBak, true}, {"v_ref", {1320, 840}, -1, false},
    {"p_err", {2400, 120}, kPErr, true}, {"p_bak", {2400, 480}, kPBak, false},
    {"p_ref", {2400, 840}, kPRef, false},
};

struct TraceTimeEntry {
  const char* text;
  int value;
};
constexpr TraceTimeEntry kTraceTimes[] = {
    {"100ms", 1}, {"200ms", 2}, {"300ms", 3}, {"400ms", 4},  {"500ms", 5},
    {"600ms", 6}, {"700ms", 7}, {"800ms", 8}, {"900ms", 9},  {"1s", 10},
    {"1.2s", 12}, {"1.5s", 15}, {"2s", 20},   {"2.5s", 25},  {"3s", 30},
};
constexpr int kOpeningTraceTime = 10;  // "1.2s"

// A label keeps its place and ends before its box; where the font makes it wider than the
// room it has, its font shrinks so that no label runs under another control.
void EndLabelAtBox(QLabel* label, QWidget* box) {
  label->adjustSize();
  const int room = box->x() - 3 - label->x();
  label->setFont(FontToFit(label->font(), {label->text()}, QSize(room, QWIDGETSIZE_MAX)));
  label->setGeometry(label->x(), label->y(), std::max(room, 1), label->sizeHint().height());
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

QString BoxText(float value) { return QString::number(static_cast<double>(value), 'g', 7); }

}  // namespace

PositionTuningWindow::PositionTuningWindow(AppContext& ctx, QWidget* parent)
    : QWidget(parent),
      ctx_(ctx),
      steps_(this, ctx.link, [this](QString m) { return OnLinkLost(std::move(m)); }, kExchange) {
  setObjectName(QStringLiteral("Form3"));
  setWindowTitle(QStringLiteral("Position Tuning"));
  setFixedSize(TwipsSize(6750, 5040));

  BuildStatusBar();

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

  // Opening: this window is the open tool window from now on.
  claim_.Hold();
  tracePresent_ = kFalse;
  Load();
}

PositionTuningWindow::~PositionTuningWindow() = default;

void PositionTuningWindow::BuildStatusBar() {
  status_ = new QStatusBar(this);
  status_->setObjectName(QStringLiteral("StatusBar1"));
  status_->setSizeGripEnabled(false);
  status_->setGeometry(0, 0, Twips(6750), Twips(360));
  // The read-out writes panels 2, 4, 6 and 8; each unit stands in the panel after it.
  const char* fixed[] = {"", "", "mA", "", "r/min", "", "p", "", "ms"};
  for (int i = 1; i <= 9; ++i) {
    auto* label = new QLabel(QString::fromLatin1(fixed[i - 1]), status_);
    label->setObjectName(QStringLiteral("Panel%1").arg(i));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    const bool value = i % 2 == 0;
    if (value) {
      // The values share what the units leave; a long value shrinks to fit.
      label->setMinimumWidth(40);
      label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    } else {
      // A unit is never squeezed: "r/min" stays whole.
      label->setMinimumWidth(std::max(36, label->sizeHint().width()));
    }
    status_->addWidget(label, value ? 1 : 0);
    KeepLabelFitting(label);  // the bar's height is fixed
    panels_[i] = label;
  }
}

void PositionTuningWindow::SetPanel(int panel, const QString& text) {
  if (panel >= 1 && panel <= 9) SetFittingText(panels_[panel], {text});
}

void PositionTuningWindow::BuildParameterTab(QWidget* page) {
  for (std::size_t i = 0; i < kPositionParamCount; ++i) {
    const PositionParam& row = PositionParams()[i];
    const ParamLayout& at = kParamLayout[i];
    auto* label = new QLabel(Info(row.id).LabelText(), page);
    label->setObjectName(QStringLiteral("Label1(%1)").arg(row.box));
    label->move(Twips(at.labelAt.x()), Twips(at.labelAt.y()));
    auto* box = new QLineEdit(page);
    box->setObjectName(QStringLiteral("Text1(%1)").arg(row.box));
    box->setGeometry(TwipsRect(at.boxAt.x(), at.boxAt.y(), 735, 285));
    box->installEventFilter(this);
    box->setValidator(new NumberBoxValidator(box));  // pasted and dropped text too
    label->setBuddy(box);
    EndLabelAtBox(label, box);
    FitBoxFont(box, QStringLiteral("65535"));
    if (at.hidden) {
      label->hide();
      box->hide();
    }
    text_[static_cast<std::size_t>(row.box)] = box;
  }
  command_[1] = MakeStartStop(page, 1);
}

void PositionTuningWindow::BuildMoveTab(QWidget* page) {
  for (const MoveBox& m : kMoveBoxes) {
    auto* label = new QLabel(Info(m.id).LabelText(), page);
    label->setObjectName(QStringLiteral("Label3(%1)").arg(m.box));
    label->move(Twips(m.labelAt.x()), Twips(m.labelAt.y()));
    auto* box = new QLineEdit(QString::fromLatin1(m.text), page);
    box->setObjectName(QStringLiteral("Text1(%1)").arg(m.box));
    box->setGeometry(TwipsRect(m.boxAt.x(), m.boxAt.y(), 855, 285));
    box->installEventFilter(this);
    box->setValidator(new NumberBoxValidator(box));  // pasted and dropped text too
    label->setBuddy(box);
    EndLabelAtBox(label, box);
    FitBoxFont(box, QStringLiteral("65535"));
    text_[static_cast<std::size_t>(m.box)] = box;
  }
  command_[0] = MakeStartStop(page, 0);
}

void PositionTuningWindow::BuildCurveTab(QWidget* page) {
  for (int i = 0; i < 9; ++i) {
    const CurveBox& c = kCurveBoxes[i];
    auto* box = new QCheckBox(QString::fromLatin1(c.caption), page);
    box->setObjectName(QStringLiteral("Check1(%1)").arg(i));
    box->setGeometry(TwipsRect(c.at.x(), c.at.y(), 1095, 255));
    if (c.channel < 0) {
      box->setTristate(true);
      box->setCheckState(Qt::PartiallyChecked);
      box->setEnabled(false);
    } else {
      box->setChecked(c.ticked);
      connect(box, &QCheckBox::clicked, this, [this, i] { OnCurveBox(i); });
    }
    check_[static_cast<std::size_t>(i)] = box;
  }
  auto* label = new QLabel(QStringLiteral("TraceTime:"), page);
  label->setObjectName(QStringLiteral("Label2"));
  label->move(Twips(3480), Twips(135));
  combo_ = new QComboBox(page);
  combo_->setObjectName(QStringLiteral("Combo1"));
  combo_->setGeometry(Twips(4680), Twips(120), Twips(1455), combo_->sizeHint().height());
  for (const auto& entry : kTraceTimes) combo_->addItem(QString::fromLatin1(entry.text), entry.value);
  label->setBuddy(combo_);
  command_[2] = MakeStartStop(page, 2);
}

QPushButton* PositionTuningWindow::MakeStartStop(QWidget* page, int index) {
  auto* button = new QPushButton(kStart, page);
  button->setObjectName(QStringLiteral("Command1(%1)").arg(index));
  button->setGeometry(TwipsRect(5040, 720, 975, 375));
  button->setStyleSheet(QStringLiteral(
      "QPushButton { background-color: rgb(255, 128, 0); color: rgb(0, 0, 0);"
      " border: 1px solid rgb(150, 70, 0);"
      " border-radius: 3px; }"
      "QPushButton:pressed { background-color: rgb(220, 100, 0); }"
      "QPushButton:disabled { background-color: rgb(240, 190, 140); color: rgb(120, 120, 120); }"));
  FitButtonFont(button, {kStart, kStop});
  connect(button, &QPushButton::clicked, this, &PositionTuningWindow::OnButton);
  return button;
}

void PositionTuningWindow::SetMoveRunning(bool running) {
  moveRunning_ = running;
  for (QPushButton* b : command_) b->setText(running ? kStop : kStart);
  UpdateButtonsEnabled();
}

void PositionTuningWindow::UpdateButtonsEnabled() {
  // "Stop?" always takes effect. "Start?" waits until every earlier sequence of the test
  // (a start that is winding down, a tick, a stop) has ended, so that no two start sequences
  // and no stale stop ever run side by side.
  const bool enable = moveRunning_ || (startRunning_ == 0 && stopRunning_ == 0 && !tickRunning_);
  for (QPushButton* b : command_) b->setEnabled(enable);
}

void PositionTuningWindow::SetMoveInputsEnabled(bool enabled) {
  combo_->setEnabled(enabled);
  for (int i = 9; i <= 13; ++i) text_[static_cast<std::size_t>(i)]->setEnabled(enabled);
}


bool PositionTuningWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* box = qobject_cast<QLineEdit*>(watched);
  if (!box) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    for (const PositionParam& row : PositionParams()) {
      if (text_[static_cast<std::size_t>(row.box)] == box) {
        if (!steps_.dead()) EnterWrite(row.box);
        break;
      }
    }
    return true;  // Enter in a test-move box does nothing
  }
  const QString text = key->text();
  if (text.isEmpty() || key->key() == Qt::Key_Backspace) return false;
  const QChar c = text.at(0);
  if (c.category() == QChar::Other_Control) return false;  // shortcuts such as Ctrl+C pass
  if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')) return false;
  return true;  // no sign, letter or space ever reaches a box
}

void PositionTuningWindow::closeEvent(QCloseEvent* event) {
  if (!IsTrue(ctx_.state.CommIdle)) {
    event->ignore();
    return;
  }
  claim_.Release();
  dataSource_->stop();
  event->accept();
}

QCoro::Task<> PositionTuningWindow::OnLinkLost(QString message) {
  dataSource_->stop();
  co_await kelvara::ReportLinkLost(ctx_, this, dataSource_, message);
}

QCoro::Task<> PositionTuningWindow::OnStopLost(QString message) {
  // As the link-lost reaction, but the lamp keeps its picture.
  QPointer<PositionTuningWindow> self(this);
  AppContext& ctx = ctx_;
  dataSource_->stop();
  co_await ctx.notifier.Show({message, text::kComErrorTitle});
  ctx.state.CommIdle = kTrue;
  if (!self) co_return;
  setEnabled(false);
  dataSource_->stop();
}

QCoro::Task<> PositionTuningWindow::StopTestMove() {
  QPointer<PositionTuningWindow> self(this);
  DriveLink& link = ctx_.link;
  std::optional<ExchangeResult> r;
  {
    LinkLease lease = co_await link.Acquire();
    // Once the link is lost nothing more is sent, this stop included.
    if (!self || steps_.dead()) co_return;
    r = co_await link.Exchange(kExchange, kFnWrite, reg::kTestMoveCommand, reg::kTestMoveStop);
  }
  if (!self) co_return;
  if (r) {
    ctx_.lamp.SetIdle();
    co_return;
  }
  SequenceSteps::Reaction reaction = [this](QString m) { return OnStopLost(std::move(m)); };
  co_await steps_.LinkLost(std::move(reaction), text::kConnectionAndRestart);
}

QCoro::Task<bool> PositionTuningWindow::StopCheck() {
  if (moveRunning_) co_return false;
  AppContext& ctx = ctx_;
  co_await StopTestMove();
  ctx.state.CommIdle = kTrue;
  co_return true;
}

QCoro::Task<> PositionTuningWindow::Load() {
  Sequence seq(steps_, [this] { loading_ = false; });
  loading_ = true;
  BusyOperation busy(ctx_, steps_);
  combo_->setCurrentIndex(kOpeningTraceTime);
  for (std::size_t row = 0; row < kPositionParamCount; ++row) {
    const PositionParam& p = PositionParams()[row];
    std::optional<ExchangeResult> r;
    if (!co_await seq.Exchange(kFnRead, p.reg, 1, &r)) co_return;
    const int value = r->firstRegisterUnsigned();  // shown unsigned: 65535, never -1
    ctx_.state.ParamShadow[row] = static_cast<float>(value);
    if (p.reg == reg::kEncoderLines && value > 0) {
      ctx_.state.trace.EncoderLines = static_cast<float>(value);
    }
    text_[static_cast<std::size_t>(p.box)]->setText(QString::number(value));
  }
  if (ctx_.visits) ctx_.visits->ShadowsRead();  // the service history's "as found"
  co_await seq.Exchange(kFnWrite, reg::kTestMoveCommand, reg::kTestMoveStop);
}

QCoro::Task<> PositionTuningWindow::EnterWrite(int box) {
  Sequence seq(steps_);
  std::size_t row = 0;
  while (PositionParams()[row].box != box) ++row;
  const PositionParam& p = PositionParams()[row];
  const float value =
      ClampParam(p, static_cast<float>(ParseBoxNumber(text_[static_cast<std::size_t>(box)]->text())));
  ctx_.state.ParamShadow[row] = value;
  if (p.reg == reg::kEncoderLines) ctx_.state.trace.EncoderLines = value;
  text_[static_cast<std::size_t>(box)]->setText(BoxText(value));
  co_await seq.Exchange(kFnWrite, p.reg, value);
}

void PositionTuningWindow::OnButton() {
  if (steps_.dead()) return;
  tracePresent_ = kTrue;
  if (!moveRunning_) {
    StartSequence();
  } else {
    StopSequence();
  }
}

QCoro::Task<> PositionTuningWindow::StopSequence() {
  ++stopRunning_;
  Sequence seq(steps_, [this] {
    --stopRunning_;
    UpdateButtonsEnabled();
  });
  dataSource_->stop();
  ctx_.lamp.SetBusy();
  SetMoveRunning(false);
  SetMoveInputsEnabled(true);
  if (!co_await seq.Exchange(kFnWrite, reg::kTestMoveCommand, reg::kTestMoveStop)) co_return;
  ctx_.lamp.SetIdle();
  ctx_.state.CommIdle = kTrue;
}

QCoro::Task<> PositionTuningWindow::StartSequence() {
  ++startRunning_;
  ctx_.state.CommIdle = kFalse;
  ctx_.lamp.SetBusy();
  SetMoveRunning(true);
  SetMoveInputsEnabled(false);
  const TestMoveEntries entries = MoveEntries();
  const TestMoveStart start{steps_, ctx_.link, ctx_.state, ctx_.notifier, *this};
  co_await RunTestMoveStart(start, entries);
}

TestMoveEntries PositionTuningWindow::MoveEntries() const {
  auto entry = [&](int box) { return ParseBoxNumber(text_[static_cast<std::size_t>(box)]->text()); };
  TestMoveEntries e;
  e.speed = entry(9);
  e.accel = entry(10);
  e.length = entry(11);
  e.interval = entry(12);
  e.repeat = entry(13);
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

void PositionTuningWindow::HandOver(const std::vector<float>& values, bool tick) {
  TraceState& t = ctx_.state.trace;
  t.SelectCapturedChannels();
  std::int16_t channelsLeft = kStandardChannelsLeft;
  SplitTrace(t, values, channelsLeft, reg::kTraceSamples);
  SimulateReference(t, ctx_.state.move, reg::kTraceSamples);
  for (int i : {1, 4, 6, 7, 8}) {
    t.ChannelOn[kCurveBoxes[i].channel] = ToVb(check_[static_cast<std::size_t>(i)]->isChecked());
  }
  ctx_.lamp.SetIdle();
  if (tick) ctx_.state.CommIdle = kTrue;
  chart_->SetupChartScales();
  chart_->RedrawChart();
}

void PositionTuningWindow::OnTick() {
  // A tick never overlaps the previous one: a long trace can take longer than the interval.
  if (tickRunning_ || steps_.dead()) return;
  CaptureTick();
}

QCoro::Task<> PositionTuningWindow::CaptureTick() {
  moveTime_ = EstimateMoveTime(ctx_.state.move);
  const qint64 since = static_cast<qint64>(static_cast<quint32>(ctx_.link.clock().Now() - moveStart_));
  if (since < 2 * static_cast<qint64>(moveTime_)) co_return;
  tickRunning_ = true;
  UpdateButtonsEnabled();
  Sequence seq(steps_, [this] {
    tickRunning_ = false;
    UpdateButtonsEnabled();
  });
  BusyOperation busy(ctx_, steps_);
  if (!co_await seq.Exchange(kFnWrite, reg::kTrace, reg::kTraceSamples)) co_return;
  Sequence::StopCheck none;  // a tick makes no stop check
  const CaptureWait capture =
      co_await WaitForTestMoveCapture(steps_, ctx_.link, ctx_.state.trace.TraceTime, none);
  if (capture != CaptureWait::Complete || seq.over()) co_return;
  moveStart_ = ctx_.link.clock().Now();  // the next tick is spaced from this capture
  std::optional<ExchangeResult> trace;
  if (!co_await seq.Exchange(kFnRead, reg::kTrace, reg::kTraceReadCount, &trace)) co_return;
  HandOver(trace->values, true);
}

void PositionTuningWindow::OnCurveBox(int index) {
  const int channel = kCurveBoxes[index].channel;
  if (channel < 0) return;
  ctx_.state.trace.ChannelOn[channel] = ToVb(check_[static_cast<std::size_t>(index)]->isChecked());
  chart_->SetupChartScales();
  chart_->RedrawChart();
}

}  // namespace kelvara
