// The Position Tuning window's controls: the status panels, the three tabs (the loop's
// parameters, the test move, the curves and the trace time) and their start/stop buttons.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>

#include "app/number_box_validator.h"
#include "app/text_fit.h"
#include "chart/chart_widget.h"
#include "common/twips.h"
#include "windows/position/position_params.h"
#include "windows/position/position_window.h"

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

// A label keeps its place and ends before its box; where the font makes it wider than the
// room it has, its font shrinks so that no label runs under another control.
void EndLabelAtBox(QLabel* label, QWidget* box) {
  label->adjustSize();
  const int room = box->x() - 3 - label->x();
  label->setFont(FontToFit(label->font(), {label->text()}, QSize(room, QWIDGETSIZE_MAX)));
  label->setGeometry(label->x(), label->y(), std::max(room, 1), label->sizeHint().height());
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace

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
  // While the tuning assistant runs, its moves are the only ones.
  const bool enable = !(tuner_ && tuner_->busy()) &&
                      (moveRunning_ || (startRunning_ == 0 && stopRunning_ == 0 && !tickRunning_));
  for (QPushButton* b : command_) b->setEnabled(enable);
  if (tuner_) tuner_->UpdateEnabled();
}

void PositionTuningWindow::SetMoveInputsEnabled(bool enabled) {
  combo_->setEnabled(enabled);
  for (int i = 9; i <= 13; ++i) text_[static_cast<std::size_t>(i)]->setEnabled(enabled);
}

void PositionTuningWindow::TakeCurveChoices() {
  for (int i : {1, 4, 6, 7, 8}) {
    ctx_.state.trace.ChannelOn[kCurveBoxes[i].channel] = ToVb(check_[static_cast<std::size_t>(i)]->isChecked());
  }
}

void PositionTuningWindow::OnCurveBox(int index) {
  const int channel = kCurveBoxes[index].channel;
  if (channel < 0) return;
  ctx_.state.trace.ChannelOn[channel] = ToVb(check_[static_cast<std::size_t>(index)]->isChecked());
  chart_->SetupChartScales();
  chart_->RedrawChart();
}

}  // namespace kelvara
