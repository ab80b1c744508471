// The two "About" windows: their texts, their place, and that they stay there.
#include "windows/auxiliary/information_windows.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "common/twips.h"
#include "support/event_wait.h"
#include "support/fake_port.h"
#include "support/manual_clock.h"
#include "support/recording_notifier.h"
#include "windows/auxiliary/register.h"

namespace kelvara {
namespace {

class InformationWindowsTest : public ::testing::Test {
 protected:
  // Builds a main window over a fake port and clock with only the auxiliary windows registered. No
  // drive is needed because these windows only show text.
  InformationWindowsTest() {
    AppEnvironment env;
    auto clock = std::make_unique<test::ManualClock>();
    env.port = std::make_unique<test::FakePort>(clock.get());
    env.clock = std::move(clock);
    env.notifier = std::make_unique<test::RecordingNotifier>();
    window = std::make_unique<MainWindow>(std::move(env));
    RegisterAuxiliaryWindows(*window);
    window->show();
  }
  // Triggers the menu item and returns the MDI frame around the content widget, or null when no
  // window of that kind exists.
  QMdiSubWindow* Open(const char* item, WindowKind kind) {
    window->action(QString::fromLatin1(item))->trigger();
    QWidget* content = window->FindChild(kind);
    return content ? qobject_cast<QMdiSubWindow*>(content->parentWidget()) : nullptr;
  }
  QString LabelText(WindowKind kind, const char* name) const {
    // A missing label gives "<missing>", so the comparison fails with a readable value instead of
    // dereferencing a null label.
    auto* label = window->FindChild(kind)->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
  }
  std::unique_ptr<MainWindow> window;
};

TEST_F(InformationWindowsTest, ShowTheirTexts) {
  Open("productInfo", WindowKind::ProductInfo);
  Open("contactUs", WindowKind::Contact);
  EXPECT_EQ(window->FindChild(WindowKind::ProductInfo)->windowTitle(), "Talvenor Servo");
  EXPECT_EQ(LabelText(WindowKind::ProductInfo, "Label1"), "Talvenor servo solution");
  EXPECT_EQ(LabelText(WindowKind::ProductInfo, "Label2"), "Model : KTR425");
  EXPECT_EQ(LabelText(WindowKind::ProductInfo, "Label3(0)"), "Date : 2008.05.20");
  EXPECT_TRUE(LabelText(WindowKind::ProductInfo, "Label3(1)").endsWith("example.com"));
  EXPECT_EQ(window->FindChild(WindowKind::Contact)->windowTitle(), "Contact Us");
  EXPECT_EQ(LabelText(WindowKind::Contact, "Label1(0)"), "Talvenor Technology Co.,Ltd.");
  EXPECT_EQ(LabelText(WindowKind::Contact, "Label1(4)"), "Addr:");
  // The maker's details are fictional: reserved numbers and the example domain.
  EXPECT_TRUE(LabelText(WindowKind::Contact, "Label1(1)").contains("555-01"));
  EXPECT_TRUE(LabelText(WindowKind::Contact, "Label1(2)").contains("555-01"));
  EXPECT_TRUE(LabelText(WindowKind::Contact, "Label1(3)").contains("example.com"));
  EXPECT_FALSE(LabelText(WindowKind::Contact, "Label1(5)").isEmpty());
  EXPECT_FALSE(LabelText(WindowKind::Contact, "Label1(6)").isEmpty());
}

TEST_F(InformationWindowsTest, BothStandAtTheSamePlaceAndCannotBeMoved) {
  // Both windows share one fixed position given in twips, and their content size is given the same
  // way.
  const QPoint place(Twips(4000), Twips(1480));
  for (auto [item, kind] : {std::pair{"productInfo", WindowKind::ProductInfo},
                            std::pair{"contactUs", WindowKind::Contact}}) {
    QMdiSubWindow* frame = Open(item, kind);
    ASSERT_NE(frame, nullptr) << item;
    EXPECT_EQ(frame->pos(), place) << item;
    EXPECT_EQ(window->FindChild(kind)->size(), TwipsSize(4530, 2955));
    // A drag on the caption leaves it where it is.
    const QPoint caption(frame->width() / 3, 6);
    QTest::mousePress(frame, Qt::LeftButton, {}, caption);
    QTest::mouseMove(frame, caption + QPoint(120, 80));
    QTest::mouseRelease(frame, Qt::LeftButton, {}, caption + QPoint(120, 80));
    EXPECT_EQ(frame->pos(), place) << item;
    // And so does anything else that moves it.
    frame->move(10, 10);
    EXPECT_EQ(frame->pos(), place) << item;
  }
}

// Choosing an open window's item again reuses its frame instead of making a second one, and makes
// that frame the active one.
TEST_F(InformationWindowsTest, ChoosingItAgainBringsItToTheFront) {
  QMdiSubWindow* first = Open("productInfo", WindowKind::ProductInfo);
  Open("contactUs", WindowKind::Contact);
  QMdiSubWindow* again = Open("productInfo", WindowKind::ProductInfo);
  EXPECT_EQ(again, first);
  EXPECT_EQ(window->workspace()->subWindowList().size(), 2);
  EXPECT_EQ(window->workspace()->activeSubWindow(), first);
  EXPECT_TRUE(first->close());
  // close() returning true is not enough on its own; the test waits until FindChild no longer
  // finds the window.
  ASSERT_TRUE(test::WaitFor([&] { return window->FindChild(WindowKind::ProductInfo) == nullptr; }));
}

}  // namespace
}  // namespace kelvara
