#pragma once
// Texts in controls of a fixed size: where the user's font is larger than the layout was made
// for, the control's font shrinks until its text fits, rather than the text being cut off.
#include <QFont>
#include <QRect>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace kelvara {

// Below this a text is no longer worth reading; a font stops shrinking here.
inline constexpr double kSmallestPoints = 6.0;

// The largest font, from `font` down in half points (whole pixels for a pixel-sized font), in
// which every one of `texts` fits `room` on one line (`flags` as for QFontMetrics::size).
QFont FontToFit(QFont font, const QStringList& texts, QSize room, int flags = 0);

// Where a label draws its text: its contents less its margin and indent.
QRect LabelTextRoom(const QLabel* label);

// Shrinks the label's font until its text fits the label as it is placed now.
void FitLabelFont(QLabel* label);
// Shrinks the box's font until a line of text fits its height and `widest` its width.
void FitBoxFont(QLineEdit* box, const QString& widest = QStringLiteral("0"));
// Shrinks the button's font until its caption (each of `captions` it can show, when given)
// fits between its borders.
void FitButtonFont(QPushButton* button, const QStringList& captions = {});

// Shrinks the tab captions until every page, below them in the tab control's fixed size,
// holds the controls placed on it.
void FitTabCaptions(QTabWidget* tabs);

// Keeps the label's text fitting as the label is resized: in the label's own font when it
// fits, else in the largest smaller font that holds it.
void KeepLabelFitting(QLabel* label);
// Shows the first of `texts` (longest first) that fits the label in its own font, or the last
// one in a font that fits; chooses again whenever the label is resized.
void SetFittingText(QLabel* label, const QStringList& texts);

}  // namespace kelvara
