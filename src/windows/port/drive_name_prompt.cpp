/*
 * Shows a bar over the bottom of a watched area that asks for a drive name, an engineer and a note
 * without blocking anything else. Ask fills the boxes, places the bar and shows it, and the event
 * filter re-places it whenever the area moves or resizes. Begin (the button or Return in any box)
 * and Skip (the button or Escape) both hide the bar through Dismiss before calling onBegin or
 * onSkip. Both ignore calls while the bar is hidden, so a repeated Return after an answer gives no
 * second answer.
 */
#include "windows/port/drive_name_prompt.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>

#include <algorithm>

namespace kelvara {

namespace {

// Reached by a click only: the bar never draws the focus away from the windows, nor does Tab
// wander into it from them.
template <class W>
W* ClickFocus(W* w) {
  // The widget is returned so the call can wrap a new expression in place.
  w->setFocusPolicy(Qt::ClickFocus);
  return w;
}

}  // namespace

DriveNamePrompt::DriveNamePrompt(QWidget* area, QWidget* parent) : QFrame(parent), area_(area) {
  setObjectName(QStringLiteral("DriveNamePrompt"));
  setAccessibleName(QStringLiteral("Which drive is this"));
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setAutoFillBackground(true);
  setToolTip(QStringLiteral("The service history keeps this visit under the drive's name. Skipped, "
                            "it is kept as \"unnamed\"."));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 3, 6, 3);
  row->setSpacing(6);
  question_ = new QLabel(this);
  question_->setObjectName(QStringLiteral("DriveQuestion"));
  drive_ = ClickFocus(new QLineEdit(this));
  drive_->setObjectName(QStringLiteral("DriveName"));
  drive_->setPlaceholderText(QStringLiteral("asset name"));
  drive_->setClearButtonEnabled(true);
  question_->setBuddy(drive_);
  names_ = new QStringListModel(this);
  // Suggestions match anywhere in a known name, ignoring case; for example, "pump" offers "Main
  // Pump 2".
  auto* completer = new QCompleter(names_, this);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setFilterMode(Qt::MatchContains);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  drive_->setCompleter(completer);

  auto* engineerLabel = new QLabel(QStringLiteral("Engineer:"), this);
  engineer_ = ClickFocus(new QLineEdit(this));
  engineer_->setObjectName(QStringLiteral("EngineerName"));
  engineerLabel->setBuddy(engineer_);
  auto* noteLabel = new QLabel(QStringLiteral("Note:"), this);
  note_ = ClickFocus(new QLineEdit(this));
  note_->setObjectName(QStringLiteral("VisitNote"));
  note_->setPlaceholderText(QStringLiteral("why you came"));
  noteLabel->setBuddy(note_);
  begin_ = ClickFocus(new QPushButton(QStringLiteral("Begin visit"), this));
  begin_->setObjectName(QStringLiteral("BeginVisit"));
  skip_ = ClickFocus(new QPushButton(QStringLiteral("Skip"), this));
  skip_->setObjectName(QStringLiteral("SkipDriveName"));
  skip_->setToolTip(QStringLiteral("Keep this visit as \"unnamed\""));

  row->addWidget(question_);
  row->addWidget(drive_, 3);
  row->addWidget(engineerLabel);
  row->addWidget(engineer_, 2);
  row->addWidget(noteLabel);
  row->addWidget(note_, 3);
  row->addWidget(begin_);
  row->addWidget(skip_);

  // Return in any of the three boxes answers at once, like the Begin button.
  for (QLineEdit* box : {drive_, engineer_, note_}) {
    connect(box, &QLineEdit::returnPressed, this, &DriveNamePrompt::Begin);
  }
  connect(begin_, &QPushButton::clicked, this, &DriveNamePrompt::Begin);
  connect(skip_, &QPushButton::clicked, this, &DriveNamePrompt::Skip);

  // The area's moves and resizes reach eventFilter, which keeps the bar on its bottom edge; the
  // bar stays hidden until Ask.
  area_->installEventFilter(this);
  hide();
}

void DriveNamePrompt::Ask(const QString& port, const QString& lastDrive, const QString& engineer) {
  // An empty port name reads "Drive on the port:".
  question_->setText(QStringLiteral("Drive on %1:").arg(port.isEmpty() ? QStringLiteral("the port") : port));
  drive_->setText(lastDrive);
  engineer_->setText(engineer);
  // The drive name and the engineer are prefilled each time, but the note always starts empty.
  note_->clear();
  // Placed before it is shown, so the bar never appears at a stale place.
  Place();
  show();
  raise();
}

void DriveNamePrompt::SetKnownDrives(const QStringList& names) { names_->setStringList(names); }

QStringList DriveNamePrompt::knownDrives() const { return names_->stringList(); }

void DriveNamePrompt::Dismiss() {
  // The suggestion list is hidden as well, so none stays open after the bar goes.
  if (QCompleter* c = drive_->completer()) {
    if (c->popup()) c->popup()->hide();
  }
  hide();
}

void DriveNamePrompt::Begin() {
  if (isHidden()) return;
  // The boxes are read and trimmed before Dismiss; an all-blank drive box gives an empty name. The
  // callback runs after the bar is hidden, so it may call Ask again.
  const Answer answer{drive_->text().trimmed(), engineer_->text().trimmed(), note_->text().trimmed()};
  Dismiss();
  if (onBegin) onBegin(answer);
}

void DriveNamePrompt::Skip() {
  if (isHidden()) return;
  Dismiss();
  if (onSkip) onSkip();
}

void DriveNamePrompt::Place() {
  // With the area 400 high and a hint of 40, the bar goes at y 360 of the area, mapped into the
  // parent, 40 high and as wide as the area. With an area only 30 high it goes at y 0 and is 30
  // high.
  const int h = sizeHint().height();
  const QPoint at = area_->mapTo(parentWidget(), QPoint(0, std::max(0, area_->height() - h)));
  setGeometry(at.x(), at.y(), area_->width(), std::min(h, std::max(area_->height(), 1)));
}

bool DriveNamePrompt::eventFilter(QObject* watched, QEvent* event) {
  // Placing only while shown; the event is then passed on unchanged, so the area still gets it.
  if (watched == area_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move) && !isHidden()) {
    Place();
  }
  return QFrame::eventFilter(watched, event);
}

void DriveNamePrompt::keyPressEvent(QKeyEvent* event) {
  // Escape answers as Skip; every other key goes to QFrame.
  if (event->key() == Qt::Key_Escape) {
    Skip();
    return;
  }
  QFrame::keyPressEvent(event);
}

}  // namespace kelvara
