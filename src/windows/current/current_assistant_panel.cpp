// The assistant's panel: its controls, the proposal and the table of tries on screen.
#include "windows/current/current_assistant.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <array>

#include "app/number_box_validator.h"
#include "app/save_to_drive.h"
#include "app/text_fit.h"
#include "app/visit_log.h"
#include "cli/tuning_try_record.h"
#include "common/twips.h"
#include "link/frame.h"
#include "link/notifier.h"
#include "drive/registers.h"
#include "trace/current_units.h"
#include "tuning/step_response.h"
#include "windows/current/current_assistant_text.h"
#include "windows/current/current_chart.h"
#include "windows/tuning/assistant_panel.h"
#include "windows/tuning/tries_view.h"

namespace kelvara {

using tuning::CurrentAction;
using tuning::CurrentGains;
using tuning::NextStep;

using namespace current_assistant;

// Builds the assistant's row at rowY on the window: the target box with its caption, then three
// buttons whose clicks go to Suggest, ApplyAndVerify and Revert, and finally the floating panel.
// All geometry is in twips. The window is the QObject parent, so the assistant is destroyed with
// it.
CurrentAssistant::CurrentAssistant(QWidget* window, CurrentAssistantHost& host, int rowY)
    : QObject(window), host_(host) {
  setObjectName(QStringLiteral("CurrentAssistant"));
  auto* caption = new QLabel(QStringLiteral("Target overshoot (%):"), window);
  caption->setObjectName(QStringLiteral("AssistTargetLabel"));
  caption->setGeometry(TwipsRect(120, rowY + 30, 1560, 300));
  caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The box starts at kDefaultOvershootPct, which is 5. Target() falls back to the same value when
  // the text is unusable.
  target_ = new QLineEdit(QString::number(kDefaultOvershootPct), window);
  target_->setObjectName(QStringLiteral("AssistTarget"));
  target_->setGeometry(TwipsRect(1740, rowY + 30, 600, 300));
  target_->setValidator(new NumberBoxValidator(target_));
  caption->setBuddy(target_);
  KeepLabelFitting(caption);
  // The font is sized so that a value as wide as "99.9" fits the box.
  FitBoxFont(target_, QStringLiteral("99.9"));

  // Each QRect is in twips and is handed to AddRowButton. All three buttons share the target box's
  // row.
  auto button = [&](const char* name, const QString& text, QRect at) { return AddRowButton(window, name, text, at); };
  apply_ = button("AssistApply", QStringLiteral("Apply and verify"), {2460, rowY, 1560, 360});
  revert_ = button("AssistRevert", QStringLiteral("Revert"), {4080, rowY, 960, 360});
  suggest_ = button("AssistSuggest", QStringLiteral("Suggest…"), {5160, rowY, 1335, 360});
  apply_->setToolTip(QStringLiteral("Write the proposed gains, run the step and compare it with the prediction"));
  revert_->setToolTip(QStringLiteral("Write back the gains the window opened with"));
  suggest_->setToolTip(QStringLiteral("Identify the winding from the step and propose gains for the target"));
  connect(suggest_, &QPushButton::clicked, this, [this] { Suggest(); });
  connect(apply_, &QPushButton::clicked, this, [this] { ApplyAndVerify(); });
  connect(revert_, &QPushButton::clicked, this, [this] { Revert(); });
  BuildPanel(window);
}

void CurrentAssistant::BuildPanel(QWidget* window) {
  // There are five rows (gains and step figures) and three columns: now, proposed or predicted,
  // and verified. It is made without a parent and is passed to AssistantPanel as its extra widget.
  proposal_ = new QTableWidget(5, 3);
  proposal_->setObjectName(QStringLiteral("AssistProposal"));
  proposal_->setHorizontalHeaderLabels(
      {QStringLiteral("now"), QStringLiteral("proposed / predicted"), QStringLiteral("verified")});
  proposal_->setVerticalHeaderLabels({QStringLiteral("Kp"), QStringLiteral("Ki"), QStringLiteral("rise"),
                                      QStringLiteral("overshoot"), QStringLiteral("settling")});
  // The table is read-only. ShowProposal rewrites every cell.
  proposal_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  proposal_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  view_ = AssistantPanel(window, {.objectName = "CurrentAssistantPanel",
                                  .title = QStringLiteral("Current Tuning – Assistant"),
                                  .prefix = QStringLiteral("Assist"),
                                  .extra = proposal_,
                                  .widthTwips = 7800,
                                  .heightTwips = 7800});
  // Picking a row in the tries table returns to that try through ReturnTo.
  view_.tries->SetOnPick([this](int row) { ReturnTo(row); });
  connect(view_.save, &QPushButton::clicked, this, [this] { Save(); });
  // UpdateEnabled enables the stop key only while busy_ is set.
  escape_ = AddStopKey(window, view_.panel, QStringLiteral("Stop the assistant"), "AssistEscape", [this] { AskStop(); });
}

// Opened keeps the gains read when the window opened; Revert writes them back. Until this runs,
// opened_ is false and UpdateEnabled leaves every button but the stop key disabled.
void CurrentAssistant::Opened(CurrentGains gains) {
  openingGains_ = gains;
  opened_ = true;
  UpdateEnabled();
}

void CurrentAssistant::UpdateEnabled() {
  // Apply also needs a session whose pending step is a measurement. Save needs only a session.
  const bool free = opened_ && !busy_ && !host_.Occupied();
  suggest_->setEnabled(free);
  revert_->setEnabled(free);
  apply_->setEnabled(free && session_ && pending_.step == NextStep::kMeasure);
  view_.save->setEnabled(free && session_.has_value());
  escape_->setEnabled(busy_);
}

// AskStop only raises stopAsked_ and tells the user. A press while idle, or after a first request,
// does nothing.
void CurrentAssistant::AskStop() {
  if (!busy_ || stopAsked_) return;
  stopAsked_ = true;
  Say(QStringLiteral("Stopping: the step under way ends first…"));
}

// RecordTry logs try number index from the session's tries, mapping the Kp and Ki columns to their
// parameter ids. Nothing is logged without a visit log or a session.
void CurrentAssistant::RecordTry(int index) {
  VisitLog* visits = host_.Scope().ctx().visits;
  if (!visits || !session_) return;
  const std::vector<std::pair<QString, ParameterId>> keys = {{QStringLiteral("Kp"), ParameterId::kCurrentKp},
                                                             {QStringLiteral("Ki"), ParameterId::kCurrentKi}};
  visits->TuningTried(TryRecord(session_->tries(), index, keys));
}

// RecordTuned logs the final gains as a parameter set holding raw Kp and Ki. Nothing is logged
// without a visit log.
void CurrentAssistant::RecordTuned(CurrentGains gains) {
  VisitLog* visits = host_.Scope().ctx().visits;
  if (!visits) return;
  ParameterSet set;
  set.SetRaw(ParameterId::kCurrentKp, gains.kp);
  set.SetRaw(ParameterId::kCurrentKi, gains.ki);
  visits->ParametersTuned(set);
}

// Tries returns null while no session exists.
const tuning::TriesTable* CurrentAssistant::Tries() const { return session_ ? &session_->tries() : nullptr; }

void CurrentAssistant::ShowPanel() {
  view_.panel->show();
  view_.panel->raise();
}

void CurrentAssistant::Say(const QString& text) { SetWrappedText(view_.progress, text); }

// Target reads the box: "7.5" gives 7.5, while "", "abc" or "-2" give the default 5.
double CurrentAssistant::Target() const {
  bool ok = false;
  const double v = target_->text().toDouble(&ok);
  return ok && v >= 0 ? v : kDefaultOvershootPct;
}

// Measurement copies the samples and attaches the step amplitude, the 0.05 ms sample period and
// the 1/24.576 A resolution that the assistant's text header defines.
tuning::CurrentMeasurement CurrentAssistant::Measurement(const std::vector<float>& samples, float amps) const {
  tuning::CurrentMeasurement m;
  m.samples.assign(samples.begin(), samples.end());
  m.amplitude = amps;
  m.samplePeriodMs = kSamplePeriodMs;
  m.resolution = kResolution;
  return m;
}

void CurrentAssistant::ShowTries() {
  if (session_) view_.tries->ShowTries(session_->tries());
}

// ShowProposal blanks all 15 cells first, so figures from an earlier proposal never linger. The
// model text is refreshed whenever the session has a model. Without a shown proposal, the cells
// are left blank.
void CurrentAssistant::ShowProposal() {
  const auto set = [&](int row, int col, const QString& text) {
    proposal_->setItem(row, col, new QTableWidgetItem(text));
  };
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 3; ++c) set(r, c, QString());
  if (session_ && session_->model()) SetWrappedText(view_.model, session_->model()->Describe());
  if (!shownProposal_) return;
  const tuning::CurrentProposal& p = *shownProposal_;
  const auto column = [&](int col, const CurrentGains& g, const tuning::StepFigures& f) {
    set(0, col, QString::number(g.kp));
    set(1, col, QString::number(g.ki));
    set(2, col, tuning::FigureText(f.riseMs, 3, "ms"));
    set(3, col, tuning::FigureText(f.overshootPct, 1, "%"));
    set(4, col, tuning::FigureText(f.settlingMs, 3, "ms"));
  };
  // Column 0 pairs the gains now in use with the figures of the step shown. Column 1 pairs the
  // proposed gains with their predicted figures. The verified column stays blank here.
  column(0, p.now.gains, shownFigures_);
  column(1, p.proposed.gains, p.proposed.figures);
  // This is reached only when a proposal exists. Without one, the chart's dashed prediction is
  // left as it was.
  host_.Chart()->SetPredicted(Floats(p.proposed.curve));
}

}  // namespace kelvara
