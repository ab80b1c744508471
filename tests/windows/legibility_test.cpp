// Every window under a light and a dark palette and at the default and a 1.25x font: each text
// stands out from its own background, no text is cut off, and no control covers another.
// Set KELVARA_SCREENSHOTS to a folder to get a picture of each window in each variant.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "app/main_window.h"
#include "params/factory_set.h"
#include "params/parameter_file.h"
#include "support/event_wait.h"
#include "support/fake_drive.h"
#include "support/fake_main_window.h"
#include "windows/current/current_tuning_window.h"
#include "windows/errors/error_check_window.h"
#include "windows/monitor/monitor_window.h"
#include "windows/params/parameter_commands.h"
#include "windows/params/parameter_window.h"
#include "windows/position/position_window.h"
#include "windows/window_registry.h"

namespace kelvara {
namespace {

// ---------------------------------------------------------------------------------------
// Contrast as WCAG 2 defines it.

double Channel(int value) {
  const double v = value / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double Luminance(QColor c) {
  return 0.2126 * Channel(c.red()) + 0.7152 * Channel(c.green()) + 0.0722 * Channel(c.blue());
}
double ContrastRatio(QColor a, QColor b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// A translucent colour as it shows over what is behind it.
QColor Over(QColor top, QColor below) {
  const double a = top.alphaF();
  return QColor::fromRgbF(static_cast<float>(top.redF() * a + below.redF() * (1 - a)),
                          static_cast<float>(top.greenF() * a + below.greenF() * (1 - a)),
                          static_cast<float>(top.blueF() * a + below.blueF() * (1 - a)));
}

TEST(ContrastRatio, MatchesWcagWorkedValues) {
  EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(QColor(255, 0, 0), Qt::white), 4.0, 0.01);
  EXPECT_NEAR(ContrastRatio(QColor(255, 0, 0), Qt::black), 5.25, 0.01);
  EXPECT_NEAR(ContrastRatio(QColor(119, 119, 119), Qt::white), 4.48, 0.01);
}

// ---------------------------------------------------------------------------------------
// The variants.

QPalette DarkPalette() {
  QPalette p;
  const QColor window(53, 53, 53), base(25, 25, 25), grey(127, 127, 127);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, Qt::white);
  p.setColor(QPalette::ToolTipText, Qt::black);
  p.setColor(QPalette::PlaceholderText, grey);
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, Qt::white);
  p.setColor(QPalette::BrightText, Qt::red);
  p.setColor(QPalette::Link, QColor(42, 130, 218));
  p.setColor(QPalette::Highlight, QColor(42, 130, 218));
  p.setColor(QPalette::HighlightedText, Qt::black);
  p.setColor(QPalette::Light, window.lighter(150));
  p.setColor(QPalette::Midlight, window.lighter(125));
  p.setColor(QPalette::Mid, window.darker(150));
  p.setColor(QPalette::Dark, QColor(35, 35, 35));
  p.setColor(QPalette::Shadow, Qt::black);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, grey);
  }
  return p;
}

struct Variant {
  const char* name;
  bool dark;
  double fontScale;
};
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }
constexpr Variant kVariants[] = {
    {"Light", false, 1.0}, {"Dark", true, 1.0}, {"LightLargeFont", false, 1.25}, {"DarkLargeFont", true, 1.25}};

// ---------------------------------------------------------------------------------------
// The windows, each opened as a user opens it, on a drive that answers everything.

struct WindowCase {
  const char* name;
  std::optional<WindowKind> kind;  // none: the main window itself
  std::function<void(test::FakeMainWindow&)> open;
  std::function<bool(QWidget*)> ready;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

void Trigger(test::FakeMainWindow& app, const char* item) {
  app.main->action(QString::fromLatin1(item))->trigger();
}
bool Always(QWidget*) { return true; }
// The History window on a store of its own, never the user's.
void OpenHistory(test::FakeMainWindow& app) {
  static QTemporaryDir dir;
  qputenv("KELVARA_HISTORY", ("sqlite:" + dir.filePath(QStringLiteral("history.sqlite"))).toUtf8());
  Trigger(app, "History");
  qunsetenv("KELVARA_HISTORY");
}

// "Load parameters…" of a file that differs from the drive, as the engineer picks it.
class OneFile : public FileChooser {
 public:
  explicit OneFile(QString path) : path_(std::move(path)) {}
  QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return path_; }
  QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return path_; }

 private:
  QString path_;
};

void LoadAFile(test::FakeMainWindow& app) {
  static QTemporaryDir dir;
  ParameterSet file = test::FactoryPositionSet();
  file.SetRaw(ParameterId::kPositionKp, 900);
  const QString path = dir.filePath(QStringLiteral("KTR425-COM1-2026-12-13.json"));
  ASSERT_EQ(WriteParameterFile(path, file), std::nullopt);
  auto* commands = app.main->findChild<ParameterCommands*>(QStringLiteral("ParameterCommands"));
  ASSERT_NE(commands, nullptr);
  commands->SetFileChooser(std::make_unique<OneFile>(path));
  Trigger(app, "LoadParameters");
}

const std::vector<WindowCase>& Windows() {
  static const std::vector<WindowCase> cases = {
      {"Main", std::nullopt, [](test::FakeMainWindow&) {}, Always},
      {"PortConfig", WindowKind::PortConfig, [](auto& app) { Trigger(app, "comConfiguration"); }, Always},
      {"PositionTuning", WindowKind::PositionTuning, [](auto& app) { Trigger(app, "P_test"); },
       [](QWidget* w) { return !static_cast<PositionTuningWindow*>(w)->loading(); }},
      {"ErrorCheck", WindowKind::ErrorCheck, [](auto& app) { Trigger(app, "ErrCheck"); },
       [](QWidget* w) { return static_cast<ErrorCheckWindow*>(w)->loads() == 1; }},
      {"CurrentTuning", WindowKind::CurrentTuning,
       [](test::FakeMainWindow& app) {
         app.main->context().arbiter.Claim();  // as the access code gate leaves it
         app.main->ShowChild(WindowKind::CurrentTuning);
       },
       [](QWidget* w) {
         return !static_cast<CurrentTuningWindow*>(w)->running() &&
                w->findChild<QPushButton*>(QStringLiteral("Command1"))->isEnabled();
       }},
      {"Monitor", WindowKind::Monitor, [](auto& app) { Trigger(app, "ShowFigure"); },
       [](QWidget* w) { return !static_cast<MonitorWindow*>(w)->sequenceRunning(); }},
      {"AccessGate", WindowKind::AccessGate, [](auto& app) { Trigger(app, "I_test"); }, Always},
      {"RegisterWatch", WindowKind::RegisterWatch, [](auto& app) { Trigger(app, "LookOut"); }, Always},
      {"ProductInfo", WindowKind::ProductInfo, [](auto& app) { Trigger(app, "productInfo"); }, Always},
      {"Contact", WindowKind::Contact, [](auto& app) { Trigger(app, "contactUs"); }, Always},
      {"History", WindowKind::History, [](auto& app) { OpenHistory(app); }, Always},
      {"ParameterLoad", WindowKind::ParameterLoad, LoadAFile,
       [](QWidget* w) {
         auto* load = static_cast<ParameterWindow*>(w);
         return !load->running() && load->writeButton()->isEnabled();
       }},
      {"ParameterLoadWritten", WindowKind::ParameterLoad,
       [](test::FakeMainWindow& app) {
         LoadAFile(app);
         auto* load = static_cast<ParameterWindow*>(app.main->FindChild(WindowKind::ParameterLoad));
         ASSERT_NE(load, nullptr);
         ASSERT_TRUE(test::WaitFor([&] { return load->writeButton()->isEnabled(); }, 10000));
         load->writeButton()->click();
       },
       [](QWidget* w) { return static_cast<ParameterWindow*>(w)->outcome().has_value(); }},
  };
  return cases;
}

// Texts whose colour and background are both fixed by the window's design, with no room to
// choose either: they are held to WCAG's minimum for such text, 3:1. The error check rows are
// pure red on the window colour; the contact window is the desktop's own highlight pair.
const std::set<std::pair<std::string, std::string>>& FixedColourTexts() {
  static const std::set<std::pair<std::string, std::string>> texts = {
      {"ErrorCheck", "Label1(0)"}, {"ErrorCheck", "Label1(1)"}, {"ErrorCheck", "Label1(2)"},
      {"ErrorCheck", "Label1(3)"}, {"ErrorCheck", "Label1(4)"}, {"ErrorCheck", "Label1(5)"},
      {"Contact", "Label1(0)"},    {"Contact", "Label1(1)"},    {"Contact", "Label1(2)"},
      {"Contact", "Label1(3)"},    {"Contact", "Label1(4)"},    {"Contact", "Label1(5)"},
      {"Contact", "Label1(6)"},
  };
  return texts;
}

// ---------------------------------------------------------------------------------------
// What is on the screen: each text with its colours and the room it is drawn in.

struct Text {
  QWidget* widget;
  QString what;  // the text, or the text and the part it is in
  QColor colour, background;
  QRect room;         // where the text is drawn
  QSize size;         // what it needs
  bool wraps = false; // word-wrapped into the room's width
};

// The colour a widget's surroundings show at its place: its own background when it paints
// one (filled, or given by a style sheet), else the nearest ancestor's that does.
QColor EffectiveBackground(const QWidget* w) {
  for (const QWidget* x = w; x; x = x->parentWidget()) {
    if (x->autoFillBackground() || x->testAttribute(Qt::WA_StyledBackground) || x->isWindow() ||
        qobject_cast<const QMdiSubWindow*>(x)) {
      const QColor own = x->palette().color(QPalette::Active, x->backgroundRole());
      return own.alpha() == 255 || !x->parentWidget() ? own : Over(own, EffectiveBackground(x->parentWidget()));
    }
  }
  return QApplication::palette().color(QPalette::Window);
}

QColor Role(const QWidget* w, QPalette::ColorRole role) {
  return w->palette().color(QPalette::Active, role);
}

// The room a label's text has: its contents less its margin and indent, as the label lays out.
QRect LabelRoom(const QLabel* label) {
  QRect r = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                           -label->margin());
  int indent = label->indent();
  if (indent < 0 && label->frameWidth() > 0) {
    indent = QFontMetrics(label->font()).horizontalAdvance(QLatin1Char('x')) / 2 - label->margin();
  }
  if (indent > 0) {
    const Qt::Alignment a = label->alignment();
    if (a & Qt::AlignLeft) r.setLeft(r.left() + indent);
    if (a & Qt::AlignRight) r.setRight(r.right() - indent);
    if (a & Qt::AlignTop) r.setTop(r.top() + indent);
    if (a & Qt::AlignBottom) r.setBottom(r.bottom() - indent);
  }
  return r;
}

QSize LineSize(const QWidget* w, const QString& text, int flags = 0) {
  return QFontMetrics(w->font()).size(flags, text);
}

void CollectLabel(QLabel* label, std::vector<Text>& out) {
  if (label->text().isEmpty()) return;
  Text t{label, label->text(), Role(label, label->foregroundRole()), EffectiveBackground(label),
         LabelRoom(label), {}};
  if (label->wordWrap()) {
    t.wraps = true;
    t.size = QFontMetrics(label->font())
                 .boundingRect(QRect(0, 0, t.room.width(), 100000), Qt::TextWordWrap, label->text())
                 .size();
  } else {
    t.size = LineSize(label, label->text(), label->buddy() ? Qt::TextShowMnemonic : 0);
  }
  out.push_back(t);
}

void CollectButton(QAbstractButton* button, std::vector<Text>& out) {
  if (button->text().isEmpty()) return;
  if (auto* push = qobject_cast<QPushButton*>(button)) {
    QStyleOptionButton opt;
    opt.initFrom(push);
    opt.text = push->text();
    opt.features = push->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
    const QRect room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, push);
    out.push_back({push, push->text(), Role(push, QPalette::ButtonText), Role(push, QPalette::Button),
                   room, LineSize(push, push->text(), Qt::TextShowMnemonic)});
  } else if (auto* check = qobject_cast<QCheckBox*>(button)) {
    QStyleOptionButton opt;
    opt.initFrom(check);
    opt.text = check->text();
    const QRect room = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, check);
    out.push_back({check, check->text(), Role(check, check->foregroundRole()),
                   EffectiveBackground(check), room, LineSize(check, check->text(), Qt::TextShowMnemonic)});
  }
}

void CollectLineEdit(QLineEdit* edit, std::vector<Text>& out) {
  QStyleOptionFrame opt;
  opt.initFrom(edit);
  opt.rect = edit->rect();
  opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
  opt.state |= QStyle::State_Sunken;
  // The line edit keeps 2 pixels each side of its text and clips it to its contents.
  const QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit)
                         .marginsRemoved(edit->textMargins())
                         .adjusted(2, 0, -2, 0);
  // An empty box still has to hold a line of its font.
  const QString shown = edit->displayText();
  QSize size = LineSize(edit, shown.isEmpty() ? QStringLiteral("0") : shown);
  out.push_back({edit, shown.isEmpty() ? QStringLiteral("(empty box)") : shown, Role(edit, QPalette::Text),
                 Role(edit, QPalette::Base), room, size});
}

void CollectCombo(QComboBox* combo, std::vector<Text>& out) {
  QStyleOptionComboBox opt;
  opt.initFrom(combo);
  opt.editable = combo->isEditable();
  opt.frame = combo->hasFrame();
  opt.subControls = QStyle::SC_All;
  const QRect room =
      combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
  // Every entry is shown in the box once chosen.
  for (int i = 0; i < combo->count(); ++i) {
    out.push_back({combo, combo->itemText(i), Role(combo, QPalette::ButtonText), Role(combo, QPalette::Button),
                   room, LineSize(combo, combo->itemText(i))});
  }
}

void CollectTabs(QTabBar* bar, std::vector<Text>& out) {
  const int hSpace = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
  for (int i = 0; i < bar->count(); ++i) {
    const QRect tab = bar->tabRect(i);
    // The room is the tab less the style's space each side of its label (the label is
    // centred in the tab's height); a tab out of the bar is out of sight.
    QRect room = tab.adjusted(hSpace / 2, 0, -(hSpace - hSpace / 2), 0).intersected(bar->rect());
    out.push_back({bar, QStringLiteral("tab ") + bar->tabText(i), Role(bar, QPalette::WindowText),
                   EffectiveBackground(bar), room, LineSize(bar, bar->tabText(i), Qt::TextShowMnemonic)});
  }
}

void CollectMenuBar(QMenuBar* bar, std::vector<Text>& out) {
  for (QAction* a : bar->actions()) {
    if (!a->isVisible()) continue;
    QRect room = bar->actionGeometry(a).intersected(bar->rect());
    // The style keeps a few pixels each side of a menu title.
    const QSize size = LineSize(bar, a->text(), Qt::TextShowMnemonic);
    room = room.adjusted(2, 0, -2, 0);
    out.push_back({bar, QStringLiteral("menu ") + a->text(), Role(bar, QPalette::ButtonText),
                   EffectiveBackground(bar), room, size});
  }
}

// The texts of `root` and of everything in it that the user sees and can use. Texts of
// disabled controls are left out: they are meant to recede.
std::vector<Text> Texts(QWidget* root) {
  std::vector<Text> out;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    if (!w->isVisible() || !w->isEnabled()) continue;
    if (qobject_cast<QMdiSubWindow*>(w) && w != root) continue;  // another window
    if (auto* label = qobject_cast<QLabel*>(w)) {
      CollectLabel(label, out);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      CollectButton(button, out);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      if (!qobject_cast<QComboBox*>(edit->parentWidget())) CollectLineEdit(edit, out);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      CollectCombo(combo, out);
    } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
      CollectTabs(bar, out);
    } else if (auto* menu = qobject_cast<QMenuBar*>(w)) {
      CollectMenuBar(menu, out);
    }
  }
  return out;
}

// The controls a user reads or works: they must neither cover one another nor stand out of
// their parent.
bool IsControl(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return !label->text().isEmpty() || label->pixmap().cacheKey() != 0;
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QTabWidget*>(w) ||
         qobject_cast<const QAbstractItemView*>(w);
}

// Where a control shows, in its parent: a label's transparent surroundings are not part of
// it, only its text (or its frame, when it has one).
QRect Footprint(const QWidget* w) {
  auto* label = qobject_cast<const QLabel*>(w);
  if (!label || label->frameWidth() > 0 || label->text().isEmpty() || label->autoFillBackground() ||
      label->testAttribute(Qt::WA_StyledBackground)) {
    return w->geometry();
  }
  const QRect room = LabelRoom(label);
  const QFontMetrics metrics(label->font());
  const QRect text =
      label->wordWrap()
          ? metrics.boundingRect(room, static_cast<int>(label->alignment()) | Qt::TextWordWrap, label->text())
          : QStyle::alignedRect(label->layoutDirection(), label->alignment(), metrics.size(0, label->text()), room);
  return text.translated(label->pos());
}

QString Describe(const QWidget* w) {
  return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// ---------------------------------------------------------------------------------------

class Legibility : public ::testing::TestWithParam<std::tuple<Variant, WindowCase>> {
 protected:
  void SetUp() override {
    const Variant& v = std::get<0>(GetParam());
    savedFont_ = QApplication::font();
    savedPalette_ = QApplication::palette();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(v.dark ? DarkPalette() : QApplication::style()->standardPalette());
    QFont font = savedFont_;
    font.setPointSizeF(savedFont_.pointSizeF() * v.fontScale);
    QApplication::setFont(font);

    app_ = std::make_unique<test::FakeMainWindow>();
    RegisterWindows(*app_->main);
    drive_ = std::make_unique<test::FakeDrive>(*app_->port);
    drive_->registers[28] = 1;  // a capture is complete at once
    app_->main->link().LineOpened(38, 11, LineInfo{QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB0"), 38400});
    app_->main->show();

    const WindowCase& c = std::get<1>(GetParam());
    c.open(*app_);
    if (c.kind) {
      window_ = app_->main->FindChild(*c.kind);
      ASSERT_NE(window_, nullptr);
      ASSERT_TRUE(test::WaitFor([&] { return c.ready(window_); }, 10000));
      root_ = window_->parentWidget();  // the frame with its caption
    } else {
      window_ = root_ = app_->main.get();
    }
    test::Serve(20);  // layouts and polishing settle
    SaveScreenshot();
  }
  void TearDown() override {
    app_.reset();
    drive_.reset();
    QApplication::setFont(savedFont_);
    QApplication::setPalette(savedPalette_);
  }

  void SaveScreenshot() const {
    const QString folder = qEnvironmentVariable("KELVARA_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    const QString name = QStringLiteral("%1-%2.png").arg(QString::fromLatin1(std::get<1>(GetParam()).name),
                                                         QString::fromLatin1(std::get<0>(GetParam()).name));
    root_->grab().save(QDir(folder).filePath(name));
  }

  bool FixedColour(const QWidget* w) const {
    return FixedColourTexts().count({std::get<1>(GetParam()).name, w->objectName().toStdString()}) > 0;
  }

  std::unique_ptr<test::FakeMainWindow> app_;
  std::unique_ptr<test::FakeDrive> drive_;
  QWidget* window_ = nullptr;
  QWidget* root_ = nullptr;
  QFont savedFont_;
  QPalette savedPalette_;
};

TEST_P(Legibility, EachTextStandsOutFromItsBackground) {
  const std::vector<Text> texts = Texts(root_);
  ASSERT_FALSE(texts.empty());
  for (const Text& t : texts) {
    const double ratio = ContrastRatio(Over(t.colour, t.background), t.background);
    const double least = FixedColour(t.widget) ? 3.0 : 4.5;
    EXPECT_GE(ratio, least) << Describe(t.widget).toStdString() << " " << t.what.toStdString() << ": "
                            << t.colour.name().toStdString() << " on " << t.background.name().toStdString();
  }
}

TEST_P(Legibility, NoTextIsCutOff) {
  for (const Text& t : Texts(root_)) {
    const std::string where = Describe(t.widget).toStdString() + " " + t.what.toStdString();
    if (t.wraps) {
      EXPECT_LE(t.size.height(), t.room.height()) << where << " wraps below its room";
    } else {
      EXPECT_LE(t.size.width(), t.room.width()) << where << " needs " << t.size.width() << " px of "
                                                << t.room.width();
      EXPECT_LE(t.size.height(), t.room.height()) << where << " needs " << t.size.height() << " px high of "
                                                  << t.room.height();
    }
  }
}

TEST_P(Legibility, NoControlCoversAnotherOrStandsOutOfItsParent) {
  QList<QWidget*> widgets = root_->findChildren<QWidget*>();
  std::vector<QWidget*> controls;
  for (QWidget* w : widgets) {
    if (w->isVisible() && IsControl(w) && w->parentWidget()) controls.push_back(w);
  }
  ASSERT_FALSE(controls.empty());
  for (QWidget* w : controls) {
    const QRect at = Footprint(w);
    EXPECT_TRUE(w->parentWidget()->rect().contains(at))
        << Describe(w).toStdString() << " at " << at.x() << "," << at.y() << " " << at.width() << "x"
        << at.height() << " stands out of " << Describe(w->parentWidget()).toStdString()
        << " " << w->parentWidget()->width() << "x" << w->parentWidget()->height();
  }
  for (std::size_t i = 0; i < controls.size(); ++i) {
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      QWidget* a = controls[i];
      QWidget* b = controls[j];
      if (a->parentWidget() != b->parentWidget()) continue;
      EXPECT_FALSE(Footprint(a).intersects(Footprint(b)))
          << Describe(a).toStdString() << " and " << Describe(b).toStdString() << " overlap: "
          << Footprint(a).y() << "+" << Footprint(a).height() << ", " << Footprint(b).y() << "+"
          << Footprint(b).height();
    }
  }
}

// A tab page's frame is drawn just below the page: a control that ends on it looks cut, under
// a dark palette above all, where the frame is a light line.
TEST_P(Legibility, TabPagesKeepTheirControlsClearOfTheFrame) {
  constexpr int kClearance = 3;
  for (QTabWidget* tabs : root_->findChildren<QTabWidget*>()) {
    for (int i = 0; i < tabs->count(); ++i) {
      QWidget* page = tabs->widget(i);
      // A page with a layout keeps its margins by construction; a hidden one is not laid out.
      if (page->layout()) continue;
      for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isHidden() || !IsControl(w)) continue;
        EXPECT_LE(w->geometry().bottom() + 1 + kClearance, page->height())
            << Describe(w).toStdString() << " on tab " << tabs->tabText(i).toStdString() << " ends at "
            << w->geometry().bottom() + 1 << " of a " << page->height() << " px page";
      }
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<Legibility::ParamType>& info) {
  return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(AllWindows, Legibility,
                         ::testing::Combine(::testing::ValuesIn(kVariants), ::testing::ValuesIn(Windows())),
                         CaseName);

}  // namespace
}  // namespace kelvara
