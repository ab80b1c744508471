#include "windows/current/current_tuning_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>

#include "app/app_context.h"
#include "app/conventions.h"
#include "app/link_lamp.h"
#include "app/number_box_validator.h"
#include "app/text_fit.h"
#include "app/tool_window_claim.h"
#include "common/twips.h"
#include "drive/registers.h"
#include "link/frame.h"
#include "link/notifier.h"
#include "trace/current_units.h"
#include "windows/current/current_box_values.h"
#include "windows/current/current_chart.h"
#include "windows/params/current_gains_file.h"

namespace kelvara {

namespace {

constexpr int kAssistantRowHeight = 450;  // twips

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, QRect twips) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(TwipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
  return label;
}

float BoxNumber(const QLineEdit* box) { return static_cast<float>(ParseBoxNumber(box->text())); }

}  // namespace

CurrentTuningWindow::CurrentTuningWindow(AppContext& ctx,
                                         std::shared_ptr<CurrentTuningValues> values,
                                         QWidget* parent)
    : QWidget(parent),
      ctx_(ctx),
      scope_(this, ctx, kSlotCurrentTuning, [this](QString m) { return OnLinkLost(std::move(m)); },
             {.policy = kGuarded, .abandonWhenGone = true}),
      values_(std::move(values)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Current Tuning"));
  // Grown by one row below the gains for the tuning assistant; the rest keeps its places.
  setFixedSize(TwipsSize(6705, 3990 + kAssistantRowHeight));
  BuildControls();
  assistant_ = new CurrentAssistant(this, *this, 3990);
  // The current loop's gains are saved from here only: they sit behind the access code.
  InstallCurrentGainsSave(scope_, [this] { return running_ || scope_.dead(); });

  dataSource_ = new QTimer(this);
  dataSource_->setObjectName(QStringLiteral("DataSource"));
  dataSource_->setInterval(kRedrawIntervalMs);
  connect(dataSource_, &QTimer::timeout, this, &CurrentTuningWindow::OnTick);

  Load();
}

CurrentTuningWindow::~CurrentTuningWindow() = default;

void CurrentTuningWindow::BuildControls() {
  chart_ = new CurrentChart(
      CurrentChart::Inputs{
          .samples = &stepSamples_,
          .target = &values_->ITest,
          .traceLen = &ctx_.state.trace.TraceLen,
          .mouseEnabled = [this] { return IsTrue(ctx_.state.CommIdle); },
          .showSize =
              [this](const QString& height, const QString& width) {
                SetFittingText(valueLabels_[2], {height});
                SetFittingText(valueLabels_[3], {width});
              }},
      this);
  chart_->move(Twips(60), Twips(60));

  // Black, not the theme's text colour, on the red fill: it reads on red in any theme.
  const QString red = QStringLiteral("QLabel { background-color: rgb(255, 0, 0); color: rgb(0, 0, 0); }");
  valueLabels_[0] = MakeLabel(this, QStringLiteral("Label3(0)"), QStringLiteral("value(A):"),
                              {120, 3210, 960, 255});
  valueLabels_[2] = MakeLabel(this, QStringLiteral("Label3(2)"), QString(), {1080, 3210, 1080, 255});
  valueLabels_[1] = MakeLabel(this, QStringLiteral("Label3(1)"), QStringLiteral("TimeValue(sample):"),
                              {2280, 3210, 1920, 255});
  valueLabels_[3] = MakeLabel(this, QStringLiteral("Label3(3)"), QString(), {4260, 3210, 1080, 255});
  // The values stand a little apart from their red captions.
  for (int i : {2, 3}) valueLabels_[static_cast<std::size_t>(i)]->setIndent(4);
  for (int i : {0, 2}) valueLabels_[static_cast<std::size_t>(i)]->setStyleSheet(red);
  valueLabels_[0]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  valueLabels_[1]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The places are fixed: a larger font shrinks to fit them (the values as the chart writes them).
  for (QLabel* label : valueLabels_) KeepLabelFitting(label);

  struct Row {
    const char* caption;
    int labelX, labelWidth, boxX;
  };
  const Row rows[3] = {{"Kp:", 120, 345, 480}, {"Ki:", 1680, 345, 2040}, {"I-test:", 3000, 825, 3840}};
  for (int i = 0; i < 3; ++i) {
    const Row& r = rows[i];
    QLabel* label = MakeLabel(this, QStringLiteral("Label1(%1)").arg(i), QString::fromLatin1(r.caption),
                              {r.labelX, 3570, r.labelWidth, 300});
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* box = new QLineEdit(this);
    box->setObjectName(QStringLiteral("Text1(%1)").arg(i));
    box->setGeometry(TwipsRect(r.boxX, 3570, 975, 300));
    box->installEventFilter(this);
    box->setValidator(new NumberBoxValidator(box));  // pasted and dropped text too
    label->setBuddy(box);
    KeepLabelFitting(label);
    FitBoxFont(box, QStringLiteral("65535"));
    text_[static_cast<std::size_t>(i)] = box;
  }

  start_ = new QPushButton(QStringLiteral("Start"), this);
  start_->setObjectName(QStringLiteral("Command1"));
  start_->setGeometry(TwipsRect(5160, 3540, 1335, 360));
  start_->setEnabled(false);  // until the gains have been read
  FitButtonFont(start_);
  connect(start_, &QPushButton::clicked, this, &CurrentTuningWindow::OnStart);
}

void CurrentTuningWindow::UpdateStartEnabled() {
  start_->setEnabled(loaded_ && !running_ && !scope_.dead() && !closing_);
  if (assistant_) assistant_->UpdateEnabled();
}

// ---------------------------------------------------------------------------------------
// The link lost

QCoro::Task<> CurrentTuningWindow::OnLinkLost(QString message) {
  running_ = false;  // the sequence that lost the link ends with it
  dataSource_->stop();
  UpdateStartEnabled();
  co_await scope_.ReportLinkLost(message, dataSource_);
}

// ---------------------------------------------------------------------------------------
// Opening

QCoro::Task<> CurrentTuningWindow::Load() {
  Sequence seq(scope_);
  running_ = true;
  scope_.HoldSlot();
  BusyOperation busy = scope_.Busy();
  const std::pair<int, float CurrentTuningValues::*> gains[] = {
      {reg::kCurrentKp, &CurrentTuningValues::CurrentKp},
      {reg::kCurrentKi, &CurrentTuningValues::CurrentKi}};
  for (std::size_t i = 0; i < 2; ++i) {
    std::optional<ExchangeResult> r;
    if (!co_await seq.Exchange(kFnRead, static_cast<float>(gains[i].first), 1, &r)) co_return;
    const int value = r->firstRegisterUnsigned();  // a gain is unsigned: 65535, never -1
    (*values_).*(gains[i].second) = static_cast<float>(value);
    text_[i]->setText(QString::number(value));
  }
  running_ = false;
  loaded_ = true;
  assistant_->Opened({static_cast<int>(values_->CurrentKp), static_cast<int>(values_->CurrentKi)});
  UpdateStartEnabled();
}

// ---------------------------------------------------------------------------------------
// Start: the step test

void CurrentTuningWindow::OnStart() {
  if (running_ || scope_.dead() || closing_ || !loaded_) return;
  StartSequence();
}

QCoro::Task<> CurrentTuningWindow::StartSequence() {
  Sequence seq(scope_);
  running_ = true;
  UpdateStartEnabled();
  BusyOperation busy = scope_.Busy();
  CurrentTuningValues& v = *values_;

  // The gains are written on every Start, changed or not.
  v.CurrentKp = ClampCurrentKp(BoxNumber(text_[0]));
  text_[0]->setText(PlainDecimal(v.CurrentKp));
  if (!co_await seq.Exchange(kFnWrite, reg::kCurrentKp, v.CurrentKp)) co_return;

  v.CurrentKi = ClampCurrentKiOnStart(BoxNumber(text_[1]));
  text_[1]->setText(PlainDecimal(v.CurrentKi));
  if (!co_await seq.Exchange(kFnWrite, reg::kCurrentKi, v.CurrentKi)) co_return;

  v.ITest = ClampStepAmps(BoxNumber(text_[2]));
  text_[2]->setText(PlainDecimal(v.ITest));
  if (!co_await seq.Exchange(kPolled, kFnWrite, reg::kCurrentStepAmplitude, AmpsToRaw(v.ITest))) {
    co_return;
  }

  // Start the test and read its response straight after, the link held for both so that
  // nothing comes between them.
  std::vector<ExchangeResult> test;
  std::vector<Sequence::Request> startAndRead{
      {kFnWrite, reg::kCurrentStepCommand, 1, kBackToBack},
      {kFnRead, reg::kCurrentStepResponse, reg::kCurrentStepSamples, kBackToBack}};
  if (!co_await seq.ExchangeHeld(std::move(startAndRead), &test)) co_return;
  stepGains_ = {static_cast<int>(v.CurrentKp), static_cast<int>(v.CurrentKi)};
  ShowResponse(test.back());
  running_ = false;
  UpdateStartEnabled();
}

void CurrentTuningWindow::ShowResponse(const ExchangeResult& response) {
  CurrentTuningValues& v = *values_;
  stepTop_ = v.ITest * 3.0f;
  if (stepTop_ == 0.0f) stepTop_ = 0.2f;
  ctx_.state.trace.TraceLen = reg::kCurrentStepSamples;
  chart_->ResetView(stepTop_);
  const std::size_t n = static_cast<std::size_t>(ctx_.state.trace.TraceLen);
  stepSamples_.assign(n, 0.0f);
  for (std::size_t k = 0; k < n && k < response.values.size(); ++k) {
    stepSamples_[k] = RawToMilliamps(response.values[k]) / 1000.0f;
  }
  // Taken once the new samples are in, so that the figures, the ghost, the export and the
  // report describe the step on screen.
  chart_->TakeRecording();

  dataSource_->start();
}

void CurrentTuningWindow::OnTick() {
  if (scope_.dead()) return;
  chart_->Redraw();
}

// ---------------------------------------------------------------------------------------
// The tuning assistant's steps

void CurrentTuningWindow::SetAssistantRunning(bool running) {
  running_ = running;
  UpdateStartEnabled();
}

float CurrentTuningWindow::StepAmps() {
  values_->ITest = ClampStepAmps(BoxNumber(text_[2]));
  text_[2]->setText(PlainDecimal(values_->ITest));
  return values_->ITest;
}

std::optional<CurrentAssistantHost::ShownStep> CurrentTuningWindow::StepShown() const {
  if (chart_->Shown().empty()) return std::nullopt;
  return ShownStep{stepGains_, chart_->Shown(), values_->ITest};
}

void CurrentTuningWindow::StepRecorded(tuning::CurrentGains gains, const ExchangeResult& response) {
  stepGains_ = gains;
  ShowResponse(response);
}

void CurrentTuningWindow::ShowGains(tuning::CurrentGains gains) {
  values_->CurrentKp = ClampCurrentKp(static_cast<float>(gains.kp));
  values_->CurrentKi = ClampCurrentKiOnStart(static_cast<float>(gains.ki));
  text_[0]->setText(PlainDecimal(values_->CurrentKp));
  text_[1]->setText(PlainDecimal(values_->CurrentKi));
}

tuning::CurrentGains CurrentTuningWindow::DriveGains() const {
  return {static_cast<int>(values_->CurrentKp), static_cast<int>(values_->CurrentKi)};
}

void CurrentTuningWindow::ShowSamples(const std::vector<float>& samples) {
  stepSamples_ = samples;
  ctx_.state.trace.TraceLen = static_cast<std::int16_t>(samples.size());
  chart_->TakeRecording();
  chart_->Redraw();
}

// ---------------------------------------------------------------------------------------
// Keys

bool CurrentTuningWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  for (int i = 0; i < 3; ++i) {
    if (watched == text_[static_cast<std::size_t>(i)]) return OnKey(i, static_cast<QKeyEvent*>(event));
  }
  return QWidget::eventFilter(watched, event);
}

// True swallows the key.
bool CurrentTuningWindow::OnKey(int box, QKeyEvent* key) {
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  const bool backspace = key->key() == Qt::Key_Backspace;
  const QString text = key->text();
  if (!enter && !backspace && text.isEmpty()) return false;  // cursor keys and the like
  const QChar c = text.isEmpty() ? QChar() : text.at(0);
  if (!enter && !backspace && c.category() == QChar::Other_Control) return false;  // Ctrl+C ...
  const bool passes = backspace || c == QLatin1Char('.') ||
                      (c >= QLatin1Char('0') && c <= QLatin1Char('9'));

  // While a sequence of this window runs, a key only edits: it neither marks the link busy
  // and idle again (which would end the running sequence's busy state) nor starts an
  // exchange in the middle of it.
  if (running_ || scope_.dead() || closing_) return !passes;

  scope_.BeginBusy();
  if (enter) {
    EnterAction(box);
    return true;
  }
  scope_.EndBusy();
  return !passes;
}

QCoro::Task<> CurrentTuningWindow::EnterAction(int box) {
  Sequence seq(scope_);
  CurrentTuningValues& v = *values_;
  QLineEdit* edit = text_[static_cast<std::size_t>(box)];
  if (box == 2) {
    // The amplitude reaches the drive with the next Start.
    v.ITest = ClampStepAmps(BoxNumber(edit));
    edit->setText(PlainDecimal(v.ITest));
    scope_.EndBusy();
    co_return;
  }
  running_ = true;
  UpdateStartEnabled();
  float value;
  int reg;
  if (box == 0) {
    value = v.CurrentKp = ClampCurrentKp(BoxNumber(edit));
    reg = reg::kCurrentKp;
  } else {
    value = v.CurrentKi = ClampCurrentKiOnEnter(BoxNumber(edit));
    reg = reg::kCurrentKi;
  }
  edit->setText(PlainDecimal(value));
  if (!co_await seq.Exchange(kFnWrite, static_cast<float>(reg), value)) co_return;
  running_ = false;
  UpdateStartEnabled();
  scope_.EndBusy();
}

// ---------------------------------------------------------------------------------------
// Closing

void CurrentTuningWindow::closeEvent(QCloseEvent* event) {
  if (closeDone_) {
    event->accept();
    return;
  }
  // The window goes once the drive has been told to leave the step test mode. A close
  // request while a sequence runs is refused, as the other tool windows refuse theirs: its
  // exchange would otherwise land in the middle of the running one.
  event->ignore();
  if (running_ || closing_) return;
  CloseSequence();
}

QCoro::Task<> CurrentTuningWindow::CloseSequence() {
  // From now on the main window knows this close is under way (ClosingAfterExchange), so
  // that an exit it refused for it goes ahead once the window is gone.
  closing_ = true;
  running_ = true;
  UpdateStartEnabled();
  dataSource_->stop();
  // Sent even after the link was lost: the drive may answer again.
  std::optional<ExchangeResult> r;
  if (!co_await scope_.Exchange(kClosing, kFnWrite, reg::kCurrentStepCommand, 0, &r)) co_return;
  if (r) {
    scope_.ShowIdleLamp();
  } else if (!co_await scope_.ReportLinkLost(text::kConnectionAndRestart, dataSource_)) {
    co_return;
  }
  // The flags are cleared only now, so that no other tool window starts its exchanges while
  // this window's last one is still on the line.
  scope_.Release();
  closeDone_ = true;
  running_ = false;
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    frame->close();
  } else {
    close();
  }
}

}  // namespace kelvara
