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
#include "app/number_box_validator.h"
#include "app/link_lamp.h"
#include "app/tool_sequence.h"
#include "app/tool_window_claim.h"
#include "chart/chart_widget.h"
#include "app/text_fit.h"
#include "common/twips.h"
#include "link/frame.h"
#include "link/capture_poll.h"
#include "link/guarded_exchange.h"
#include "link/link_clock.h"
#include "link/notifier.h"
#include "link/registers.h"
#include "trace/split_trace.h"
#include "windows/position/move_profile.h"
#include "windows/position/move_simulation.h"

namespace kelvara {

struct PositionTuningWindow::ParamRow {
  int box;
  const char* label;
  int reg;
  float upper;       // a value at least this becomes it
  float lowerLimit;  // a value not above this becomes `fallback`
  float fallback;
  QPoint labelAt, boxAt;  // twips inside the tab
  bool hidden;
};

float PositionTuningWindow::Clamp(const ParamRow& row, float value) {
  if (value >= row.upper) value = row.upper;
  if (!(value > row.lowerLimit)) value = row.fallback;
  return value;
}

const std::array<PositionTuningWindow::ParamRow, 8>& PositionTuningWindow::Rows() {
  static const std::array<ParamRow, 8> rows = {{
      {0, "Kp:", reg::kPositionKp, 65535, 0, 1, {360, 145}, {720, 100}, false},
      {1, "Ki:", reg::kPositionKi, 65535, 0, 0, {360, 525}, {720, 480}, false},
      {2, "Kd:", reg::kPositionKd, 65535, 0, 0, {360, 885}, {720, 820}, false},
      {4, "Kaff:", reg::kKaff, 65535, 0, 0, {1440, 525}, {840, 1080}, true},
      {5, "CAM_numerator:", reg::kGearNumerator, 255, 0, 1, {2090, 150}, {3360, 100}, false},
      {6, "CAM_denominator:", reg::kGearDenominator, 255, 0, 1, {1920, 525}, {3360, 480}, false},
      {7, "Position FollowErrLimit:", reg::kFollowErrLimit, 65535, 0, 0, {1700, 885}, {3360, 820}, false},
      {8, "Encoder lines:", reg::kEncoderLines, 65535, 4, 4, {4200, 150}, {5280, 100}, false},
  }};
  return rows;
}

namespace {

struct MoveBox {
  int box;
  const char* label;
  QPoint labelAt, boxAt;
  const char* text;
};
constexpr MoveBox kMoveBoxes[] = {
    {9, "V_top (rpm):", {240, 210}, {1320, 180}, "1000"},
    {10, "Accel (r/s/s):", {2400, 210}, {3480, 180}, "100"},
    {11, "Length (p):", {4485, 210}, {5280, 180}, "40000"},
    {12, "Interval (ms):", {240, 690}, {1320, 660}, "50"},
    {13, "Repeat_times:", {2400, 690}, {3480, 660}, "32767"},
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
  for (const ParamRow& row : Rows()) {
    auto* label = new QLabel(QString::fromLatin1(row.label), page);
    label->setObjectName(QStringLiteral("Label1(%1)").arg(row.box));
    label->move(Twips(row.labelAt.x()), Twips(row.labelAt.y()));
    auto* box = new QLineEdit(page);
    box->setObjectName(QStringLiteral("Text1(%1)").arg(row.box));
    box->setGeometry(TwipsRect(row.boxAt.x(), row.boxAt.y(), 735, 285));
    box->installEventFilter(this);
    box->setValidator(new NumberBoxValidator(box));  // pasted and dropped text too
    label->setBuddy(box);
    EndLabelAtBox(label, box);
    FitBoxFont(box, QStringLiteral("65535"));
    if (row.hidden) {
      label->hide();
      box->hide();
    }
    text_[static_cast<std::size_t>(row.box)] = box;
  }
  command_[1] = MakeStartStop(page, 1);
}

void PositionTuningWindow::BuildMoveTab(QWidget* page) {
  for (const MoveBox& m : kMoveBoxes) {
    auto* label = new QLabel(QString::fromLatin1(m.label), page);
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
    for (const ParamRow& row : Rows()) {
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
  const auto r = co_await GuardedExchange(ctx_.link, kFnWrite, reg::kTestMoveCommand,
                                          reg::kTestMoveStop, kExchange);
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
  for (std::size_t row = 0; row < Rows().size(); ++row) {
    const ParamRow& p = Rows()[row];
    std::optional<ExchangeResult> r;
    if (!co_await seq.Exchange(kFnRead, p.reg, 1, &r)) co_return;
    const int value = r->firstRegisterUnsigned();  // shown unsigned: 65535, never -1
    ctx_.state.ParamShadow[row] = static_cast<float>(value);
    if (p.reg == reg::kEncoderLines && value > 0) {
      ctx_.state.trace.EncoderLines = static_cast<float>(value);
    }
    text_[static_cast<std::size_t>(p.box)]->setText(QString::number(value));
  }
  co_await seq.Exchange(kFnWrite, reg::kTestMoveCommand, reg::kTestMoveStop);
}

QCoro::Task<> PositionTuningWindow::EnterWrite(int box) {
  Sequence seq(steps_);
  std::size_t row = 0;
  while (Rows()[row].box != box) ++row;
  const ParamRow& p = Rows()[row];
  const float value =
      Clamp(p, static_cast<float>(ParseBoxNumber(text_[static_cast<std::size_t>(box)]->text())));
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

QCoro::Task<> PositionTuningWindow::Invalid(int box, QString fallback, QString message) {
  text_[static_cast<std::size_t>(box)]->setText(fallback);
  co_await ctx_.notifier.Show({message, text::kPromptTitle});
}

QCoro::Task<> PositionTuningWindow::StartSequence() {
  ++startRunning_;
  std::function<void()> atEnd = [this] {
    --startRunning_;
    UpdateButtonsEnabled();
  };
  Sequence::StopCheck stop = [this] { return StopCheck(); };
  Sequence seq(steps_, std::move(atEnd), std::move(stop));

  ctx_.state.CommIdle = kFalse;
  ctx_.lamp.SetBusy();
  SetMoveRunning(true);
  SetMoveInputsEnabled(false);
  SharedState& s = ctx_.state;
  MoveGlobals& m = s.move;

  // 1. Parameters changed without Enter, clamped as Enter clamps them: a register only takes
  // 0..65535, and the encoder lines must never reach 0.
  for (std::size_t row = 0; row < Rows().size(); ++row) {
    const ParamRow& p = Rows()[row];
    QLineEdit* box = text_[static_cast<std::size_t>(p.box)];
    const float typed = static_cast<float>(ParseBoxNumber(box->text()));
    if (typed != s.ParamShadow[row]) {
      const float value = Clamp(p, typed);
      s.ParamShadow[row] = value;
      if (p.reg == reg::kEncoderLines) s.trace.EncoderLines = value;
      if (value != typed) box->setText(BoxText(value));
      if (!co_await seq.Step(kFnWrite, p.reg, value)) co_return;
    } else if (co_await seq.Stopped()) {
      co_return;
    }
  }

  const float lines = s.trace.EncoderLines;
  auto entry = [&](int box) { return ParseBoxNumber(text_[static_cast<std::size_t>(box)]->text()); };
  // 2. The move profile, each value validated before it is sent.
  const auto speed = MoveSpeedFrom(static_cast<float>(entry(9)), lines);
  if (!speed) {
    co_await Invalid(9, QStringLiteral("1"), QStringLiteral("Please insert suitable v_top!"));
    co_return;
  }
  m.MoveSpeed = *speed;
  if (!co_await seq.Step(kFnWrite, reg::kMoveSpeed, m.MoveSpeed)) co_return;

  const auto accel = MoveAccelFrom(static_cast<float>(entry(10)), lines);
  if (!accel) {
    co_await Invalid(10, QStringLiteral("10"), QStringLiteral("Please insert suitable accel!"));
    co_return;
  }
  m.MoveAccel = *accel;
  if (!co_await seq.Step(kFnWrite, reg::kMoveAccel, m.MoveAccel)) co_return;

  const auto length = SplitMoveLength(entry(11));
  if (!length) {
    co_await Invalid(11, QStringLiteral("40000"), QStringLiteral("Please insert suitable length!"));
    co_return;
  }
  m.MoveLenHigh = length->high;
  if (!co_await seq.Step(kFnWrite, reg::kMoveLenHigh, m.MoveLenHigh)) co_return;
  m.MoveLenLow = length->low;
  if (!co_await seq.Step(kFnWrite, reg::kMoveLenLow, m.MoveLenLow)) co_return;

  const auto dwell = MoveDwellFrom(static_cast<float>(entry(12)));
  if (!dwell) {
    co_await Invalid(12, QStringLiteral("50"), QStringLiteral("Please insert suitable interval!"));
    co_return;
  }
  m.MoveDwell = *dwell;
  if (!co_await seq.Step(kFnWrite, reg::kMoveDwell, m.MoveDwell)) co_return;

  const auto repeat = MoveRepeatFrom(static_cast<float>(entry(13)));
  if (!repeat) {
    co_await Invalid(13, QStringLiteral("5"), QStringLiteral("Please insert suitable repeat_time!"));
    co_return;
  }
  m.MoveRepeat = *repeat;
  if (!co_await seq.Step(kFnWrite, reg::kMoveRepeat, m.MoveRepeat)) co_return;

  // 3. Trace period, channel mask, arm, start.
  s.trace.TraceTime = static_cast<float>(combo_->currentData().toInt());
  if (!co_await seq.Step(kFnWrite, reg::kTraceTime, s.trace.TraceTime)) co_return;
  s.trace.TraceMask = reg::kTraceMaskValue;
  if (!co_await seq.Step(kFnWrite, reg::kTraceMask, s.trace.TraceMask)) co_return;
  if (!co_await seq.Step(kFnWrite, reg::kTrace, reg::kTraceSamples)) co_return;
  if (!co_await seq.Exchange(kFnWrite, reg::kTestMoveCommand, reg::kTestMoveStart)) co_return;
  moveStart_ = ctx_.link.clock().Now();
  if (co_await seq.Stopped()) co_return;

  // 4. The capture.
  if (co_await WaitForCapture(true) != Capture::Complete || seq.over()) co_return;
  if (co_await seq.Stopped()) co_return;
  std::optional<ExchangeResult> trace;
  if (!co_await seq.Exchange(kFnRead, reg::kTrace, reg::kTraceReadCount, &trace)) co_return;
  HandOver(trace->values, false);
  if (co_await seq.Stopped()) co_return;
  ctx_.state.CommIdle = kTrue;
  dataSource_->start();
}

QCoro::Task<PositionTuningWindow::Capture> PositionTuningWindow::WaitForCapture(
    bool startSequence) {
  QPointer<PositionTuningWindow> self(this);
  CapturePollHooks hooks{this, [this] { return steps_.dead(); }, {}};
  // The start sequence's stop check runs after every good poll; a tick has none.
  if (startSequence) hooks.interrupted = [this] { return StopCheck(); };
  const CapturePollEnd end =
      co_await PollCaptureStatus(ctx_.link, kCapturePoll, ctx_.state.trace.TraceTime, std::move(hooks));
  if (!self) co_return Capture::Lost;
  switch (end) {
    case CapturePollEnd::Complete:
      if (!startSequence) moveStart_ = ctx_.link.clock().Now();
      co_return Capture::Complete;
    case CapturePollEnd::Interrupted:
      co_return Capture::Stopped;
    case CapturePollEnd::Gone:
      co_return Capture::Lost;
    case CapturePollEnd::LinkLost:
      co_await steps_.LinkLost(text::kConnectionAndRestart);
      co_return Capture::Lost;
    case CapturePollEnd::NeverCompleted:
      co_await steps_.LinkLost(QStringLiteral("Receive figure data failed!"));
      co_return Capture::Lost;
  }
  co_return Capture::Lost;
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
  if (co_await WaitForCapture(false) != Capture::Complete || seq.over()) co_return;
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
