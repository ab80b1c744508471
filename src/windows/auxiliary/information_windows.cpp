#include "windows/auxiliary/information_windows.h"

#include <QFont>
#include <QLabel>
#include <QPalette>

#include <algorithm>

#include "app/text_fit.h"
#include "common/twips.h"
#include "windows/auxiliary/frame_pin.h"

namespace kelvara {

namespace {

// The maker's details. Fictional: reserved example domain and numbers.
const QString kWebAddress = QStringLiteral("www.example.com");
const QString kTelephone = QStringLiteral("Tel: +1-555-0100");
const QString kFax = QStringLiteral("Fax: +1-555-0199");
const QString kPostalAddress =
    QStringLiteral("Building 7, 1200 Example Road, Sample Industrial Park, Springfield");
const QString kPostalCode = QStringLiteral("Post code: 00000");

// A deep desktop blue: the bold red title (5:1) and the light cyan lines (14:1) both read
// well on it, whatever the desktop's theme.
constexpr QColor kDesktopColour{14, 28, 80};
constexpr QColor kTitleRed{255, 80, 80};
constexpr QColor kLightCyan{192, 255, 255};

QLabel* Label(QWidget* parent, const QString& name, const QString& text, int x, int y, int w, int h) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(TwipsRect(x, y, w, h));
  return label;
}

// The places are those of the original layout, whose font ran narrower than ours: a label
// grows to its text, as far as the window's edge, and a text that still does not fit its
// fixed height or the window's width shrinks.
void FitWidth(QLabel* label) {
  const int room = label->parentWidget()->width() - label->x() - 4;
  const int wanted = label->wordWrap() ? room : label->sizeHint().width();
  label->resize(std::clamp(wanted, label->width(), std::max(room, label->width())), label->height());
  if (!label->wordWrap()) FitLabelFont(label);
}

void SetTextColour(QLabel* label, QColor colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

void SetBackground(QWidget* window, QColor colour) {
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, colour);
  window->setPalette(palette);
  window->setAutoFillBackground(true);
}

QFont SongFont(double points) {
  QFont font;
  // 宋体 where it exists, else the CJK font the tool depends on.
  font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
  font.setPointSizeF(points);
  font.setBold(true);
  return font;
}

}  // namespace

QPoint InformationWindowPlace() { return {Twips(4000), Twips(1480)}; }

ProductInfoWindow::ProductInfoWindow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Dialog"));
  setWindowTitle(QStringLiteral("Talvenor Servo"));
  setFixedSize(TwipsSize(4530, 2955));
  SetBackground(this, kDesktopColour);

  QLabel* title = Label(this, QStringLiteral("Label1"), QStringLiteral("Talvenor servo solution"), 720, 600, 3015, 495);
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("DejaVu Sans")});
  font.setPointSizeF(12);
  font.setBold(true);
  title->setFont(font);
  SetTextColour(title, kTitleRed);
  FitWidth(title);

  for (QLabel* line : {Label(this, QStringLiteral("Label2"), QStringLiteral("Model : KTR425"), 1440, 1560, 2055, 255),
                       Label(this, QStringLiteral("Label3(0)"), QStringLiteral("Date : 2008.05.20"), 1440, 1800, 1455, 255),
                       Label(this, QStringLiteral("Label3(1)"), kWebAddress, 1440, 2040, 1575, 255)}) {
    SetTextColour(line, kLightCyan);
    // The lines stand 240 twips apart: a taller font would run into the next one.
    line->setFont(FontToFit(line->font(), {line->text()}, QSize(QWIDGETSIZE_MAX, Twips(240))));
    FitWidth(line);
  }
  new FramePin(this, InformationWindowPlace());
}

ContactWindow::ContactWindow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Info"));
  setWindowTitle(QStringLiteral("Contact Us"));
  setFixedSize(TwipsSize(4530, 2955));
  SetBackground(this, palette().color(QPalette::Highlight));

  struct Line {
    QString text;
    int x, y, w, h;
  };
  const Line lines[] = {
      {QStringLiteral("Talvenor Technology Co.,Ltd."), 480, 480, 3615, 255},
      {kTelephone, 840, 960, 2415, 255},
      {kFax, 840, 1200, 2415, 255},
      {QStringLiteral("Web: ") + kWebAddress, 840, 1440, 2415, 255},
      {QStringLiteral("Addr:"), 840, 1680, 495, 255},
      {kPostalAddress, 1425, 1680, 3015, 615},
      {kPostalCode, 840, 2280, 1335, 255},
  };
  const QColor text = palette().color(QPalette::HighlightedText);
  for (int i = 0; i < 7; ++i) {
    const Line& l = lines[i];
    QLabel* label = Label(this, QStringLiteral("Label1(%1)").arg(i), l.text, l.x, l.y, l.w, l.h);
    label->setFont(SongFont(i == 0 ? 10.5 : 9));
    SetTextColour(label, text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);  // a number can be copied
    if (i == 5) {
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    FitWidth(label);
  }
  new FramePin(this, InformationWindowPlace());
}

}  // namespace kelvara
