#include "windows/errors/error_check_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "app/app_context.h"
#include "app/shared_state.h"
#include "app/text_fit.h"
#include "app/tool_sequence.h"
#include "app/tool_window_claim.h"
#include "app/visit_log.h"
#include "common/twips.h"
#include "drive/registers.h"
#include "link/frame.h"
#include "link/notifier.h"
#include "windows/errors/lamp_shape.h"

namespace kelvara {

namespace {

// The error bits that are shown, row by row, and their row's y (twips).
struct Row {
  int bit;
  const char* label;
  int y;
};
constexpr Row kRows[] = {
    {0, "OverCurrent", 120}, {1, "OverVoltage", 480}, {2, "LowVoltage", 840},
    {3, "PhaseErr", 1200},   {4, "EncoderErr", 1560}, {6, "FollowingErr", 1920},
};

constexpr int kLampSize = 255;
constexpr int kColumnLeft = 1200;
constexpr int kColumnStep = 480;
constexpr int kCounterRowY = 2280;

int ColumnX(int record) { return kColumnLeft + kColumnStep * record; }

// Where a lamp stands. Bit 5 and bits 7..15 are never shown: their lamps lie below the
// window's visible area.
int LampY(int bit) {
  for (const Row& row : kRows) {
    if (row.bit == bit) return row.y;
  }
  if (bit == 5) return 3480;
  return 3840 + 360 * (bit - 7);
}

// The reply byte with the low byte of record r (after address, code and the two-byte count,
// each register high byte first).
constexpr int kFirstLowByte = 5;

}  // namespace

ErrorCheckWindow::ErrorCheckWindow(AppContext& ctx, QWidget* parent)
    : QWidget(parent),
      ctx_(ctx),
      // An erase clicked while another fails still makes its attempts and says so itself.
      scope_(this, ctx, kSlotErrorCheck, [this](QString m) { return OnLinkLost(std::move(m)); },
             {.policy = kExchange,
              .abandonWhenGone = true,
              .afterLinkLost = SequenceSteps::AfterLinkLost::ReportEach}) {
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(QStringLiteral("Err Check"));
  setFixedSize(TwipsSize(5925, 3210));

  BuildLamps();
  BuildLabels();
  command_[0] = MakeButton(0, QStringLiteral("Erase Current Err!"), QColor(255, 255, 192), 1080);
  command_[1] = MakeButton(1, QStringLiteral("Erase All!"), QColor(255, 192, 128), 3840);

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("Timer1"));
  timer_->setInterval(kBlinkMs);
  connect(timer_, &QTimer::timeout, this, &ErrorCheckWindow::OnTick);

  Load();
}

ErrorCheckWindow::~ErrorCheckWindow() = default;

void ErrorCheckWindow::BuildLamps() {
  for (int index = 0; index < kRecords * kLampsPerRecord; ++index) {
    const int record = index / kLampsPerRecord;
    const int bit = index % kLampsPerRecord;
    auto* lamp = new LampShape(this);
    lamp->setObjectName(QStringLiteral("Shape1(%1)").arg(index));
    lamp->setGeometry(TwipsRect(ColumnX(record), LampY(bit), kLampSize, kLampSize));
    lamp->setFillColor(kGreen);
    lamps_[static_cast<std::size_t>(index)] = lamp;
  }
}

void ErrorCheckWindow::BuildLabels() {
  // One small font in which every name fits its 975-twip label (inside its border), whatever
  // the system's font makes of the widths.
  QFont small = font();
  small.setPixelSize(11);
  QStringList names;
  for (const Row& row : kRows) names << QString::fromLatin1(row.label);
  names << QStringLiteral("ErrCounter:");
  small = FontToFit(small, names, QSize(Twips(975) - 6, Twips(kLampSize) - 2));
  int i = 0;
  for (const Row& row : kRows) {
    auto* label = new QLabel(QString::fromLatin1(row.label), this);
    label->setObjectName(QStringLiteral("Label1(%1)").arg(i++));
    label->setGeometry(TwipsRect(120, row.y, 975, kLampSize));
    label->setFont(small);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setStyleSheet(QStringLiteral("QLabel { color: rgb(255, 0, 0); }"));
  }
  // The text colour goes with the fill, so that a dark desktop theme's light text never
  // lands on the light cyan.
  const QString cyan =
      QStringLiteral("QLabel { background-color: rgb(192, 255, 255); color: rgb(0, 0, 0); }");
  for (int record = 0; record < kRecords; ++record) {
    auto* label = new QLabel(QString::number(record), this);
    label->setObjectName(QStringLiteral("Label2(%1)").arg(record));
    label->setGeometry(TwipsRect(ColumnX(record), kCounterRowY, kLampSize, kLampSize));
    label->setFont(small);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(cyan);
  }
  auto* counter = new QLabel(QStringLiteral("ErrCounter:"), this);
  counter->setObjectName(QStringLiteral("Label2(10)"));
  counter->setGeometry(TwipsRect(120, kCounterRowY, 975, kLampSize));
  counter->setFont(small);
  counter->setAlignment(Qt::AlignCenter);
  counter->setStyleSheet(cyan);
}

QPushButton* ErrorCheckWindow::MakeButton(int index, const QString& caption, QColor colour,
                                          int left) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(QStringLiteral("Command1(%1)").arg(index));
  button->setGeometry(TwipsRect(left, 2760, 1695, 375));
  const QColor pressed = colour.darker(115);
  button->setStyleSheet(
      QStringLiteral("QPushButton { background-color: %1; color: rgb(0, 0, 0);"
                     " border: 1px solid rgb(120, 120, 120); border-radius: 3px; }"
                     "QPushButton:pressed { background-color: %2; }"
                     "QPushButton:disabled { color: rgb(120, 120, 120); }")
          .arg(colour.name(), pressed.name()));
  FitButtonFont(button);
  connect(button, &QPushButton::clicked, this, [this, index] { Erase(index); });
  return button;
}

void ErrorCheckWindow::paintEvent(QPaintEvent*) {
  // The grid between the columns and between the rows.
  QPainter p(this);
  p.setPen(QPen(Qt::black, 1));
  for (int k = 0; k < 9; ++k) {
    const int x = Twips(1560 + kColumnStep * k);
    p.drawLine(x, Twips(120), x, Twips(2520));
  }
  for (int y : {420, 780, 1140, 1500, 1860}) {
    p.drawLine(Twips(1080), Twips(y), Twips(5880), Twips(y));
  }
}

void ErrorCheckWindow::ShowHistory(const QByteArray& reply) {
  for (int record = 0; record < kRecords; ++record) {
    const int at = kFirstLowByte + 2 * record;
    if (at >= reply.size()) break;  // an accepted reply always holds all ten
    const auto low = static_cast<quint8>(reply[at]);
    for (const Row& row : kRows) {
      const bool set = (low >> row.bit) & 1;
      lamp(kLampsPerRecord * record + row.bit)->setFillColor(set ? kRed : kGreen);
    }
  }
}

void ErrorCheckWindow::closeEvent(QCloseEvent* event) {
  if (IsTrue(blinkBusy_)) {
    // A running blink pass closes the window after its current lamp.
    blinkBusy_ = kFalse;
    event->ignore();
    return;
  }
  timer_->stop();
  scope_.Release();
  event->accept();
}

void ErrorCheckWindow::CloseFrame() {
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    frame->close();
  } else {
    close();
  }
}

QCoro::Task<> ErrorCheckWindow::OnLinkLost(QString message) {
  // Neither CommIdle nor the lamp: this window does not use them. BlinkBusy is left as it
  // is: after a failed read it stays true, so the first close request is refused.
  co_await scope_.ReportLinkLost(message, timer_, LinkLostBusy::Leave);
}

QCoro::Task<bool> ErrorCheckWindow::Load() {
  Sequence seq(scope_);
  blinkBusy_ = kTrue;
  scope_.HoldSlot();
  std::optional<ExchangeResult> r;
  if (!co_await seq.Exchange(kFnRead, reg::kErrorHistory, reg::kErrorHistoryCount, &r)) {
    co_return false;
  }
  ShowHistory(r->rxFrame);
  if (ctx_.visits) ctx_.visits->ErrorHistoryRead(DecodeErrorHistoryReply(r->rxFrame));
  ++loads_;
  if (!timer_->isActive()) timer_->start();
  co_return true;
}

QCoro::Task<> ErrorCheckWindow::Erase(int index) {
  if (scope_.dead()) co_return;
  Sequence seq(scope_);
  const int value = index == 0 ? reg::kEraseCurrentRecord : reg::kEraseAllRecords;
  if (!co_await seq.Exchange(kFnWrite, reg::kErrorHistory, value)) co_return;
  // Erasing the current record reads the history twice.
  const int reads = index == 0 ? 2 : 1;
  for (int i = 0; i < reads; ++i) {
    if (!co_await Load()) co_return;
  }
}

void ErrorCheckWindow::OnTick() {
  // A pass takes longer than the interval when a lamp is red; the next starts after it.
  if (passRunning_ || scope_.dead()) return;
  BlinkPass();
}

QCoro::Task<> ErrorCheckWindow::BlinkPass() {
  passRunning_ = true;
  blinkBusy_ = kTrue;
  for (int i = 0; i < kLampsPerRecord; ++i) {
    LampShape* l = lamp(i);
    if (l->fillColor() == kRed) {
      l->hide();
      if (!co_await scope_.Wait(kBlinkMs)) co_return;
      l->show();
    }
    if (!IsTrue(blinkBusy_)) {
      // A close request came in while the lamp was dark.
      timer_->stop();
      passRunning_ = false;
      CloseFrame();
      co_return;
    }
  }
  blinkBusy_ = kFalse;
  passRunning_ = false;
  ++passes_;
}

}  // namespace kelvara
