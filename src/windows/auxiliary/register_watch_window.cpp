#include "windows/auxiliary/register_watch_window.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/app_context.h"
#include "app/text_fit.h"
#include "common/twips.h"
#include "drive/registers.h"
#include "link/drive_link.h"
#include "link/frame.h"
#include "link/notifier.h"
#include "windows/auxiliary/watch_value.h"

namespace kelvara {

namespace {
// What each box shows before its first read.
const char* const kInitialTexts[5] = {"ox66", "0x99", "0xaa", "0xbb", "0xcc"};
constexpr int kBoxTops[5] = {240, 720, 1200, 1680, 2160};
constexpr int kWatchCount = 2;  // registers per pair
}  // namespace

RegisterWatchWindow::RegisterWatchWindow(AppContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("Form110"));
  setWindowTitle(QStringLiteral("110"));
  setFixedSize(TwipsSize(3300, 2805));
  for (std::size_t i = 0; i < text_.size(); ++i) {
    auto* box = new QLineEdit(QString::fromLatin1(kInitialTexts[i]), this);
    box->setObjectName(QStringLiteral("Text1(%1)").arg(i));
    box->setGeometry(TwipsRect(360, kBoxTops[i], 1215, 285));
    box->setReadOnly(true);  // the poll overwrites them; they can still be selected and copied
    box->setAccessibleName(QStringLiteral("Register %1").arg(reg::kWatchPairs[i]));
    // A signed 32-bit value, its widest, fits the fixed box.
    FitBoxFont(box, QStringLiteral("-2147483648"));
    text_[i] = box;
  }
  button_ = new QPushButton(kStart, this);
  button_->setObjectName(QStringLiteral("Command1"));
  button_->setGeometry(TwipsRect(2160, 960, 855, 375));
  FitButtonFont(button_, {kStart, kStop});
  connect(button_, &QPushButton::clicked, this, &RegisterWatchWindow::OnButton);

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("Timer1"));
  timer_->setInterval(kIntervalMs);
  connect(timer_, &QTimer::timeout, this, &RegisterWatchWindow::OnTick);
}

void RegisterWatchWindow::OnButton() {
  if (button_->text() == kStart) {
    timer_->start();
    button_->setText(kStop);
  } else {
    timer_->stop();
    button_->setText(kStart);
  }
}

void RegisterWatchWindow::OnTick() {
  // Up to 25 exchanges can take longer than the interval: a tick never overlaps the last.
  if (polling_) return;
  Poll();
}

QCoro::Task<> RegisterWatchWindow::Poll() {
  polling_ = true;
  for (std::size_t slot = 0; slot < text_.size(); ++slot) {
    // The link is ours for this pair's attempts; another window's exchange never lands
    // between them, nor ours between its.
    std::optional<ExchangeResult> good;
    if (!co_await scope_.Exchange(kExchange, kFnRead, static_cast<float>(reg::kWatchPairs[slot]),
                                  kWatchCount, &good)) {
      co_return;
    }
    if (!good) {
      if (co_await scope_.Show({text::kComErrorTitle, text::kComErrorTitle})) polling_ = false;
      co_return;
    }
    text_[slot]->setText(QString::number(WatchValue(good->rxFrame)));
  }
  polling_ = false;
}

}  // namespace kelvara
