/*
 * Shows parameters one row each, either two parameter sets side by side or the drive's present
 * values beside a file that is being loaded. A load runs in order: BeginLoad reads the drive
 * through PlanLoad and fills the table; OnWrite starts WriteSequence, which backs up, writes,
 * fills the Result column and updates the shared state; OnStore starts StoreSequence, which runs
 * SaveToDrive. While running_ is set, the buttons are off and the window refuses to close.
 * loading_ marks a load window, whose tool-window slot in scope_ is released on close or on
 * destruction. A lost link goes through LinkLost to scope_, which calls back OnLinkLost.
 */
#include "windows/params/parameter_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "common/path_text.h"
#include "app/save_to_drive.h"
#include "app/visit_log.h"
#include "link/drive_link.h"
#include "link/notifier.h"
#include "params/save_and_load.h"

namespace kelvara {

namespace {

// Without Qt::ItemIsEditable the cell can be selected and copied but never edited in place.
QTableWidgetItem* Cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

// The shadows and the move as the tool keeps them: what the drive holds after a load.
void NoteHeld(SharedState& state, const std::vector<RegisterWrite>& held) {
  // Index i of kPositionLoopRows is the same slot in ParamShadow, so a held write of that
  // parameter replaces its shadow value; EncoderLines is kept for the trace.
  for (const RegisterWrite& w : held) {
    for (std::size_t i = 0; i < kPositionLoopRows.size(); ++i) {
      if (w.id == kPositionLoopRows[i]) state.ParamShadow[i] = static_cast<float>(w.value);
    }
    if (w.id == ParameterId::kEncoderLines) state.trace.EncoderLines = static_cast<float>(w.value);
  }
  // The test-move globals are rebuilt from the same held writes, so the tool's move stays what the
  // drive now holds.
  state.move = MoveAfterWrites(state.move, held);
}

}  // namespace

ParameterWindow::ParameterWindow(AppContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("ParameterSetForm"));
  setWindowTitle(QStringLiteral("Parameters"));
  auto* layout = new QVBoxLayout(this);
  heading_ = new QLabel(this);
  heading_->setObjectName(QStringLiteral("Heading"));
  heading_->setWordWrap(true);
  layout->addWidget(heading_);
  // Zero rows until Fill; the A and B header labels stay empty until Fill names them.
  table_ = new QTableWidget(0, kColumnCount, this);
  table_->setObjectName(QStringLiteral("ParameterTable"));
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("Parameter"), QString(), QString(), QStringLiteral("Changed"),
       QStringLiteral("Result")});
  // Only BeginLoad shows the Result column; a comparison never does.
  table_->setColumnHidden(kResult, true);
  table_->setMinimumSize(560, 330);
  heading_->setBuddy(table_);
  layout->addWidget(table_);
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("Summary"));
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(summary_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  write_ = new QPushButton(QStringLiteral("Write changed registers"), this);
  write_->setObjectName(QStringLiteral("WriteButton"));
  // Write and Store stay hidden in a comparison; BeginLoad makes them visible, and UpdateButtons
  // enables them.
  write_->setVisible(false);
  write_->setEnabled(false);
  buttons->addWidget(write_);
  store_ = new QPushButton(QStringLiteral("Store in drive"), this);
  store_->setObjectName(QStringLiteral("StoreButton"));
  store_->setToolTip(QStringLiteral("Make the drive keep its present values when it is switched off (SaveToDrive)"));
  store_->setVisible(false);
  store_->setEnabled(false);
  buttons->addWidget(store_);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("CloseButton"));
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(write_, &QPushButton::clicked, this, &ParameterWindow::OnWrite);
  connect(store_, &QPushButton::clicked, this, &ParameterWindow::OnStore);
  connect(close, &QPushButton::clicked, this, [this] {
    // Closing the frame routes a close event to closeEvent, so a close during a running sequence
    // is refused there as well.
    if (parentWidget()) {
      parentWidget()->close();  // the sub-window, which asks this window first
    } else {
      QWidget::close();
    }
  });
}

// Every label change refits the window, because a wrapped label can need more lines than before.
void ParameterWindow::SetText(QLabel* label, const QString& text) {
  label->setText(text);
  FitToContents();
}

void ParameterWindow::FitToContents() {
  // The heading and the summary wrap onto as many lines as they need; the window grows with
  // them rather than letting the layout squeeze them over the table.
  layout()->activate();
  // With word-wrapped labels the layout's height depends on its width, so the height for the
  // present width is used; otherwise the minimum size is used.
  const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                   : layout()->totalMinimumSize().height();
  // The window only grows here; it never shrinks back when the texts get shorter.
  if (needed <= height()) return;
  if (auto* frame = parentWidget()) {
    // The workspace gives its tool windows a fixed size: this one's height follows its texts.
    const int grown = frame->height() + needed - height();
    // A frame fixed at min == max cannot be resized past its maximum, so the fixed height itself
    // is moved.
    if (frame->minimumHeight() == frame->maximumHeight()) {
      frame->setFixedHeight(grown);
    } else {
      frame->resize(frame->width(), grown);
    }
  } else {
    resize(width(), needed);
  }
}

ParameterWindow::~ParameterWindow() {
  // Closed without its close event (the program ends): the tool-window slot is free again.
  if (loading_) scope_.Release();
}

// Rebuilds every row from rows; a Result cell is created even when empty, so that WriteSequence
// can setText on it without a null item.
void ParameterWindow::Fill(const std::vector<ComparisonRow>& rows, const QString& aTitle,
                           const QString& bTitle) {
  table_->setHorizontalHeaderItem(kA, new QTableWidgetItem(aTitle));
  table_->setHorizontalHeaderItem(kB, new QTableWidgetItem(bTitle));
  table_->setRowCount(static_cast<int>(rows.size()));
  int changed = 0;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const ComparisonRow& r = rows[static_cast<std::size_t>(i)];
    table_->setItem(i, kParameter, Cell(r.key));
    table_->setItem(i, kA, Cell(r.aText));
    table_->setItem(i, kB, Cell(r.bText));
    table_->setItem(i, kChanged, Cell(r.changed ? QStringLiteral("changed") : QString()));
    table_->setItem(i, kResult, Cell(QString()));
    if (r.changed) ++changed;
  }
  table_->resizeColumnsToContents();
  // The summary is reset here, and BeginLoad appends to it; for example, "3 of 12 parameters
  // differ.".
  SetText(summary_,
      QStringLiteral("%1 of %2 parameters differ.").arg(changed).arg(rows.size()));
}

// loading_ stays false, so no tool-window slot is held, and the buttons and the Result column stay
// hidden.
void ParameterWindow::ShowComparison(const ParameterSet& a, const QString& aTitle,
                                     const ParameterSet& b, const QString& bTitle) {
  setWindowTitle(QStringLiteral("Compare parameter files"));
  SetText(heading_, QStringLiteral("%1 and %2").arg(aTitle, bTitle));
  Fill(CompareSets(a, b), aTitle, bTitle);
}

QCoro::Task<> ParameterWindow::BeginLoad(ParameterSet file, QString path) {
  // loading_ is set first, so closeEvent or the destructor releases the slot on every later path;
  // running_ refuses a close while the drive is read.
  loading_ = true;
  running_ = true;
  path_ = path;
  setWindowTitle(QStringLiteral("Load parameters"));
  SetText(heading_, QStringLiteral("Reading the drive's present values for %1 ...")
                        .arg(ShownPath(path)));
  write_->setVisible(true);
  store_->setVisible(true);
  table_->setColumnHidden(kResult, false);
  scope_.BeginBusy();
  QCoro::Task<LoadPlanResult> planning = PlanLoad(ctx_.link, std::move(file));
  // An empty result from the scope ends the load here, without filling the table.
  const std::optional<LoadPlanResult> done = co_await scope_.Await(std::move(planning));
  if (!done) co_return;
  const LoadPlanResult& planned = *done;
  running_ = false;
  // A missing plan is reported as a lost link, with no extra text.
  if (!planned.plan) {
    co_await LinkLost(QString());
    co_return;
  }
  plan_ = *planned.plan;
  if (ctx_.visits) ctx_.visits->ParametersRead(plan_.drive);
  SetText(heading_,
      QStringLiteral("The drive on %1 and %2. The test move's registers cannot be read from "
                     "the drive, so they are always written.")
          .arg(ctx_.link.line().portName, ShownText(QFileInfo(path).fileName(), 255)));
  Fill(plan_.rows, QStringLiteral("Drive"), QStringLiteral("File"));
  // Both endings append to the "N of M parameters differ." text that Fill wrote.
  if (plan_.writes.empty()) {
    SetText(summary_, summary_->text() +
                      QStringLiteral(" The drive already holds the file's values."));
  } else {
    SetText(summary_, summary_->text() +
                      QStringLiteral(" %1 registers will be written.").arg(plan_.writes.size()));
  }
  // compared_ is what lets UpdateButtons enable Write and Store.
  compared_ = true;
  UpdateButtons();
  scope_.EndBusy();
}

void ParameterWindow::UpdateButtons() {
  // Write also needs pending writes; Store does not, so the drive can be told to keep values that
  // already match the file.
  write_->setEnabled(compared_ && !running_ && !dead() && !plan_.writes.empty());
  store_->setEnabled(compared_ && !running_ && !dead());
}

void ParameterWindow::OnWrite() {
  // The guards are repeated because a click can arrive before UpdateButtons has disabled the
  // button; the returned task is not kept, so the sequence runs on from the click.
  if (running_ || dead() || plan_.writes.empty()) return;
  WriteSequence();
}

QCoro::Task<> ParameterWindow::WriteSequence() {
  running_ = true;
  UpdateButtons();

  // Nothing is written unless what the drive holds now is kept first.
  const BackupResult backup =
      BackUpBeforeLoad(plan_, path_, ctx_.state.move, ctx_.link.line().portName);
  // On a failed backup nothing has been sent; running_ is cleared and plan_ is left as it was, so
  // Write can be pressed again.
  if (backup.error) {
    running_ = false;
    UpdateButtons();
    const QString text =
        QStringLiteral("The drive's present values could not be backed up: %1. Nothing was written "
                       "to the drive; load the file from a folder that can be written to.")
            .arg(*backup.error);
    SetText(summary_, text);
    co_await ctx_.notifier.Show({text, text::kPromptTitle});
    co_return;
  }
  // backupPath_ is set only after a successful backup, so it stays empty until then.
  backupPath_ = backup.path;
  const QString backupText =
      QStringLiteral("The drive's values before the load are in %1; loading it undoes the load.")
          .arg(QDir::toNativeSeparators(backupPath_));
  SetText(summary_, backupText);

  scope_.BeginBusy();
  QCoro::Task<WriteOutcome> writing = WriteDriveRegisters(ctx_.link, plan_.writes);
  const std::optional<WriteOutcome> written = co_await scope_.Await(std::move(writing));
  if (!written) co_return;
  const WriteOutcome& outcome = *written;
  running_ = false;
  outcome_ = outcome;
  // The shared shadows and move follow only what the drive reports as held, not what was asked
  // for.
  NoteHeld(ctx_.state, outcome.Held());
  if (ctx_.visits) ctx_.visits->ParametersLoaded(ShownPath(path_), outcome, plan_.drive);
  // Each parameter's result, register by register, from what the drive holds.
  for (int row = 0; row < table_->rowCount(); ++row) {
    const QString key = table_->item(row, kParameter)->text();
    QStringList parts;
    for (const RegisterResult& r : outcome.results) {
      if (QLatin1String(Info(r.write.id).key) != key) continue;
      parts << QStringLiteral("register %1: %2").arg(r.write.reg).arg(VerdictText(r));
    }
    table_->item(row, kResult)->setText(parts.join(QStringLiteral(", ")));
  }
  table_->resizeColumnsToContents();
  const QString summary = WriteOutcomeSummary(outcome) + QLatin1Char(' ') + backupText;
  SetText(summary_, summary);
  // The writes are cleared whatever the outcome, so Write stays disabled until a new load plans
  // again.
  plan_.writes.clear();
  // A link failure goes the LinkLost way, which skips EndBusy and UpdateButtons here; OnLinkLost
  // refreshes the buttons.
  if (!outcome.ok() && outcome.linkFailed()) {
    co_await LinkLost(summary);
    co_return;
  }
  UpdateButtons();
  scope_.EndBusy();
  // Any other failure leaves the window usable and shows the summary with the per-register
  // account.
  if (!outcome.ok()) {
    co_await ctx_.notifier.Show({summary, text::kPromptTitle});
    co_return;
  }
  co_await ctx_.notifier.Show(
      {WriteOutcomeSummary(outcome) +
           QStringLiteral(" The drive keeps them until it is switched off; \"Store in drive\" "
                          "(or SaveToDrive) stores them. ") +
           backupText,
       text::kPromptTitle});
}

void ParameterWindow::OnStore() {
  // Store needs the drive's values to have been read (compared_), like UpdateButtons.
  if (running_ || dead() || !compared_) return;
  StoreSequence();
}

QCoro::Task<> ParameterWindow::StoreSequence() {
  // running_ keeps Write, Store and Close refused while SaveToDrive waits for the drive.
  running_ = true;
  UpdateButtons();
  // The menu's SaveToDrive: its request, its wait and its messages.
  QCoro::Task<> storing = SaveToDrive(ctx_);
  // An empty result from the scope ends the sequence here.
  if (!co_await scope_.Await(std::move(storing))) co_return;
  running_ = false;
  UpdateButtons();
}

QCoro::Task<> ParameterWindow::LinkLost(QString extra) {
  // The extra text, when given, follows on its own line; for example, the write summary after the
  // restart message.
  QString message = text::kConnectionAndRestart;
  if (!extra.isEmpty()) message += QLatin1Char('\n') + extra;
  co_await scope_.LinkLost(std::move(message));
}

// scope_ calls this back, through the callback given in the member initializer in the header, once
// the link is lost.
QCoro::Task<> ParameterWindow::OnLinkLost(QString message) {
  UpdateButtons();
  // The per-register account stays readable in the table; the window takes no more input.
  co_await scope_.ReportLinkLost(message);
}

void ParameterWindow::closeEvent(QCloseEvent* event) {
  // A close during a read, write or store is refused, so no sequence is left writing into a
  // destroyed window.
  if (running_) {
    event->ignore();
    return;
  }
  if (loading_) {
    // Clearing loading_ makes the destructor's release a no-op, so the slot is released only once.
    scope_.Release();
    loading_ = false;
  }
  event->accept();
}

}  // namespace kelvara
