#include "app/text_fit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace kelvara {

namespace {

bool Fits(const QFont& font, const QStringList& texts, QSize room, int flags) {
  const QFontMetrics metrics(font);
  for (const QString& text : texts) {
    const QSize size = metrics.size(flags, text);
    if (size.width() > room.width() || size.height() > room.height()) return false;
  }
  return true;
}

// Chooses a label's text and font again whenever the label is resized.
class LabelFitter : public QObject {
 public:
  explicit LabelFitter(QLabel* label)
      : QObject(label),
        label_(label),
        ownFont_(label->testAttribute(Qt::WA_SetFont)),
        font_(label->font()),
        texts_{label->text()} {
    setObjectName(QStringLiteral("LabelFitter"));
    label->installEventFilter(this);
  }

  void SetTexts(const QStringList& texts) {
    texts_ = texts.isEmpty() ? QStringList{QString()} : texts;
    label_->setText(texts_.first());
    Refit();
  }

  void Refit() {
    if (fitting_) return;
    // A text set straight on the label replaces the alternatives.
    if (!texts_.contains(label_->text())) texts_ = QStringList{label_->text()};
    fitting_ = true;
    // Start again from the label's own (or inherited) font: a shorter text or a wider label
    // may need no shrinking any more.
    label_->setFont(ownFont_ ? font_ : QFont());
    const QRect room = LabelTextRoom(label_);
    const QFontMetrics metrics(label_->font());
    QString chosen = texts_.last();
    for (const QString& text : texts_) {
      const QSize size = metrics.size(0, text);
      if (size.width() <= room.width() && size.height() <= room.height()) {
        chosen = text;
        break;
      }
    }
    if (label_->text() != chosen) label_->setText(chosen);
    FitLabelFont(label_);
    fitting_ = false;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == label_ && event->type() == QEvent::Resize) Refit();
    return false;
  }

 private:
  QLabel* label_;
  bool ownFont_;
  QFont font_;
  QStringList texts_;
  bool fitting_ = false;
};

LabelFitter* Fitter(QLabel* label) {
  if (auto* fitter = label->findChild<LabelFitter*>(QStringLiteral("LabelFitter"), Qt::FindDirectChildrenOnly)) {
    return fitter;
  }
  return new LabelFitter(label);
}

bool Smaller(QFont& font) {
  if (font.pixelSize() > 0) {
    const int smallest = 8;  // about 6 points on a 96-dpi screen
    if (font.pixelSize() <= smallest) return false;
    font.setPixelSize(font.pixelSize() - 1);
    return true;
  }
  if (font.pointSizeF() <= kSmallestPoints) return false;
  font.setPointSizeF(std::max(kSmallestPoints, font.pointSizeF() - 0.5));
  return true;
}

}  // namespace

QFont FontToFit(QFont font, const QStringList& texts, QSize room, int flags) {
  while (!Fits(font, texts, room, flags) && Smaller(font)) {
  }
  return font;
}

QRect LabelTextRoom(const QLabel* label) {
  const int margin = label->margin();
  QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
  // A framed label without an indent of its own keeps half an "x" from its frame.
  int indent = label->indent();
  if (indent < 0 && label->frameWidth() > 0) {
    indent = QFontMetrics(label->font()).horizontalAdvance(QLatin1Char('x')) / 2 - margin;
  }
  if (indent > 0) {
    const Qt::Alignment align = label->alignment();
    if (align & Qt::AlignLeft) room.setLeft(room.left() + indent);
    if (align & Qt::AlignRight) room.setRight(room.right() - indent);
    if (align & Qt::AlignTop) room.setTop(room.top() + indent);
    if (align & Qt::AlignBottom) room.setBottom(room.bottom() - indent);
  }
  return room;
}

void FitLabelFont(QLabel* label) {
  if (label->text().isEmpty()) return;
  // The indent depends on the font; measure the room with the font that is tried.
  QFont font = label->font();
  const int flags = label->buddy() ? Qt::TextShowMnemonic : 0;
  for (;;) {
    const QFont fitted = FontToFit(font, {label->text()}, LabelTextRoom(label).size(), flags);
    if (fitted == font) break;
    font = fitted;
    label->setFont(font);
  }
}

void FitBoxFont(QLineEdit* box, const QString& widest) {
  QStyleOptionFrame option;
  option.initFrom(box);
  option.rect = box->rect();
  option.lineWidth =
      box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
  option.state |= QStyle::State_Sunken;
  // The box keeps two pixels each side of its text.
  const QRect room = box->style()
                         ->subElementRect(QStyle::SE_LineEditContents, &option, box)
                         .marginsRemoved(box->textMargins())
                         .adjusted(2, 0, -2, 0);
  const QFont fitted = FontToFit(box->font(), {widest}, room.size());
  if (fitted != box->font()) box->setFont(fitted);
}

void FitButtonFont(QPushButton* button, const QStringList& captions) {
  button->ensurePolished();  // a style sheet's borders and padding take their share
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
  const QFont fitted = FontToFit(button->font(), captions.isEmpty() ? QStringList{button->text()} : captions,
                                 room.size(), Qt::TextShowMnemonic);
  if (fitted != button->font()) button->setFont(fitted);
}

void FitTabCaptions(QTabWidget* tabs) {
  // The pane's frame is drawn right below the page; a control that ends on it looks cut (a
  // light line under a dark palette), so the lowest keeps a few pixels clear of it.
  constexpr int kClearance = 3;
  int needed = 0;
  for (int i = 0; i < tabs->count(); ++i) {
    for (QWidget* child : tabs->widget(i)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!child->isHidden()) needed = std::max(needed, child->geometry().bottom() + 1 + kClearance);
    }
  }
  QTabBar* bar = tabs->tabBar();
  for (;;) {
    // The page's room as the tab control lays it out.
    QStyleOptionTabWidgetFrame option;
    option.initFrom(tabs);
    option.rect = tabs->rect();
    option.shape = bar->shape();
    option.tabBarSize = bar->sizeHint();
    option.lineWidth = tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs);
    const QRect page = tabs->style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, tabs);
    if (page.height() >= needed) return;
    QFont font = bar->font();
    if (!Smaller(font)) return;
    bar->setFont(font);
  }
}

void KeepLabelFitting(QLabel* label) { Fitter(label)->Refit(); }

void SetFittingText(QLabel* label, const QStringList& texts) { Fitter(label)->SetTexts(texts); }

}  // namespace kelvara
