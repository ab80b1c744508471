// No key is registered twice where both registrations could answer it: Qt then reports an
// "Ambiguous shortcut overload" and neither fires. The offscreen platform never shows this
// (its key events take another path), so the registrations themselves are checked: with each
// window open, for every widget that can hold the focus, the actions and shortcuts whose
// context covers that focus are collected as Qt's shortcut map matches them, and no key
// sequence may be among them twice.
#include <QAction>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>

#include <gtest/gtest.h>

#include <map>

#include "support/event_wait.h"
#include "support/fake_drive.h"
#include "support/fake_main_window.h"
#include "windows/current/current_tuning_window.h"
#include "windows/errors/error_check_window.h"
#include "windows/monitor/monitor_window.h"
#include "windows/position/position_window.h"
#include "windows/window_registry.h"

namespace kelvara {
namespace {

struct Registration {
  QKeySequence keys;
  Qt::ShortcutContext context;
  QObject* owner;
  std::vector<QWidget*> scopes;  // the widgets whose place decides the context
};

// An action's widgets, as the shortcut map finds them: a menu stands for where its own menu
// action sits (the menu bar, a tool button).
void ActionScopes(QAction* action, std::vector<QWidget*>& out, int depth = 0) {
  if (depth > 8) return;
  for (QObject* o : action->associatedObjects()) {
    if (auto* menu = qobject_cast<QMenu*>(o)) {
      ActionScopes(menu->menuAction(), out, depth + 1);
    } else if (auto* w = qobject_cast<QWidget*>(o)) {
      out.push_back(w);
    }
  }
}

std::vector<Registration> Registrations(QWidget* root) {
  std::vector<Registration> out;
  for (QShortcut* s : root->findChildren<QShortcut*>()) {
    if (s->key().isEmpty() || !s->parentWidget()) continue;
    out.push_back({s->key(), s->context(), s, {s->parentWidget()}});
  }
  for (QAction* a : root->findChildren<QAction*>()) {
    for (const QKeySequence& keys : a->shortcuts()) {
      if (keys.isEmpty()) continue;
      Registration r{keys, a->shortcutContext(), a, {}};
      ActionScopes(a, r.scopes);
      out.push_back(r);
    }
  }
  return out;
}

// Qt's rule for a widget-owned shortcut, with `focus` holding the focus in an active window.
bool Covers(QWidget* scope, Qt::ShortcutContext context, QWidget* focus) {
  switch (context) {
    case Qt::ApplicationShortcut:
      return true;
    case Qt::WidgetShortcut:
      return scope == focus;
    case Qt::WidgetWithChildrenShortcut: {
      QWidget* w = focus;
      while (w && w != scope &&
             (w->windowType() == Qt::Widget || w->windowType() == Qt::Popup || w->windowType() == Qt::SubWindow)) {
        w = w->parentWidget();
      }
      return w == scope;
    }
    case Qt::WindowShortcut: {
      if (scope->window() != focus->window()) return false;
      // Inside a workspace child: only while the focus is in that child.
      QWidget* sub = scope;
      while (sub && sub->windowType() != Qt::SubWindow && !sub->isWindow()) sub = sub->parentWidget();
      if (sub && sub->windowType() == Qt::SubWindow) {
        return sub == focus || sub->isAncestorOf(focus);
      }
      return true;
    }
  }
  return false;
}

QString Describe(QObject* o) {
  QString text = QString::fromLatin1(o->metaObject()->className()) + QLatin1Char(' ') + o->objectName();
  if (auto* s = qobject_cast<QShortcut*>(o); s && s->parentWidget()) {
    text += QStringLiteral(" on ") + QString::fromLatin1(s->parentWidget()->metaObject()->className()) +
            QLatin1Char(' ') + s->parentWidget()->objectName();
  }
  if (auto* a = qobject_cast<QAction*>(o)) text += QStringLiteral(" \"") + a->text() + QLatin1Char('"');
  return text;
}

// Every key sequence that two registrations answer with the focus on one widget of `main`.
QStringList Clashes(QWidget* main) {
  const std::vector<Registration> all = Registrations(main);
  QStringList out;
  QList<QWidget*> focusable = main->findChildren<QWidget*>();
  focusable.prepend(main);
  for (QWidget* focus : focusable) {
    if (focus->window() != main) continue;  // a popup menu is a window of its own
    std::map<QString, QStringList> answering;
    for (const Registration& r : all) {
      for (QWidget* scope : r.scopes) {
        if (Covers(scope, r.context, focus)) {
          answering[r.keys.toString()] << Describe(r.owner);
          break;
        }
      }
    }
    for (const auto& [keys, owners] : answering) {
      if (owners.size() < 2) continue;
      const QString clash = keys + QStringLiteral(": ") + owners.join(QStringLiteral(", "));
      if (!out.contains(clash)) out << clash + QStringLiteral(" (focus: ") + Describe(focus) + QLatin1Char(')');
    }
  }
  return out;
}

struct OpenCase {
  const char* name;
  std::function<void(test::FakeMainWindow&)> open;
  std::optional<WindowKind> waitFor;
  std::function<bool(QWidget*)> ready;
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

void Trigger(test::FakeMainWindow& app, const char* item) { app.main->action(QString::fromLatin1(item))->trigger(); }

class KeyRegistrations : public ::testing::TestWithParam<OpenCase> {
 protected:
  void SetUp() override {
    app_ = std::make_unique<test::FakeMainWindow>();
    RegisterWindows(*app_->main);
    drive_ = std::make_unique<test::FakeDrive>(*app_->port);
    drive_->registers[28] = 1;  // a capture is complete at once
    app_->main->link().LineOpened(38, 11, LineInfo{QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB0"), 38400});
    app_->main->show();
    // The windows that may stand beside a tool window.
    for (const char* item : {"comConfiguration", "LookOut", "productInfo", "contactUs"}) Trigger(*app_, item);
    app_->main->ShowChild(WindowKind::ParameterCompare);
  }
  void TearDown() override {
    app_.reset();
    drive_.reset();
  }
  std::unique_ptr<test::FakeMainWindow> app_;
  std::unique_ptr<test::FakeDrive> drive_;
};

TEST_P(KeyRegistrations, NoKeyIsRegisteredTwiceWhereBothAnswer) {
  const OpenCase& c = GetParam();
  c.open(*app_);
  if (c.waitFor) {
    QWidget* w = app_->main->FindChild(*c.waitFor);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(test::WaitFor([&] { return c.ready(w); }, 10000));
  }
  const QStringList clashes = Clashes(app_->main.get());
  EXPECT_TRUE(clashes.isEmpty()) << clashes.join('\n').toStdString();
  // The documented keys are all there to be found.
  QStringList keys;
  for (const Registration& r : Registrations(app_->main.get())) keys << r.keys.toString();
  for (const char* k : {"Ctrl+Shift+I", "Ctrl+Shift+T", "Ctrl+Shift+1", "Ctrl+F4", "F10", "Alt+O", "Ctrl+Shift+S"}) {
    EXPECT_TRUE(keys.contains(QString::fromLatin1(k))) << k;
  }
}

bool Always(QWidget*) { return true; }

INSTANTIATE_TEST_SUITE_P(
    EachWindow, KeyRegistrations,
    ::testing::Values(
        OpenCase{"NoToolWindow", [](auto&) {}, std::nullopt, Always},
        OpenCase{"PositionTuning", [](auto& app) { Trigger(app, "P_test"); }, WindowKind::PositionTuning,
                 [](QWidget* w) { return !static_cast<PositionTuningWindow*>(w)->loading(); }},
        OpenCase{"Monitor", [](auto& app) { Trigger(app, "ShowFigure"); }, WindowKind::Monitor,
                 [](QWidget* w) { return !static_cast<MonitorWindow*>(w)->sequenceRunning(); }},
        OpenCase{"CurrentTuning",
                 [](test::FakeMainWindow& app) {
                   app.main->context().arbiter.Claim();  // as the access code gate leaves it
                   app.main->ShowChild(WindowKind::CurrentTuning);
                 },
                 WindowKind::CurrentTuning,
                 [](QWidget* w) {
                   return !static_cast<CurrentTuningWindow*>(w)->running() &&
                          w->findChild<QPushButton*>(QStringLiteral("Command1"))->isEnabled();
                 }},
        OpenCase{"ErrorCheck", [](auto& app) { Trigger(app, "ErrCheck"); }, WindowKind::ErrorCheck,
                 [](QWidget* w) { return static_cast<ErrorCheckWindow*>(w)->loads() == 1; }},
        OpenCase{"AccessGate", [](auto& app) { Trigger(app, "I_test"); }, WindowKind::AccessGate, Always}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvara
