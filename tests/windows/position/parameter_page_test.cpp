// The position tuning window's parameter and test-move pages against a scripted drive: each
// box has its label and sends to its register what its clamp makes of the entry, all taken
// from the drive's parameter table.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "support/event_wait.h"
#include "support/fake_drive.h"
#include "support/fake_main_window.h"
#include "windows/position/position_window.h"
#include "windows/position/register.h"

namespace kelvara {
namespace {

using Req = test::FakeDrive::Request;

// The fixture registers the window before showing the main window. It then opens the link and
// attaches a fake drive to the port. The encoder-lines register is preset to 4000 before any
// window is opened.
class ParameterPageTest : public ::testing::Test, protected test::FakeMainWindow {
 protected:
  ParameterPageTest() {
    RegisterPositionTuningWindow(*main);
    main->show();
    OpenLink();
    drive = std::make_unique<test::FakeDrive>(*port, clock);
    drive->registers[reg::kEncoderLines] = 4000;
  }
  void TearDown() override {
    // Waits for idle so no exchange is still running when the fixture and its drive are destroyed.
    if (window) test::WaitFor([&] { return Idle(); });
  }

  void Open() {
    main->action(QStringLiteral("P_test"))->trigger();
    // The window is found by its kind among the main window's children, so Open must run before
    // any Child lookup.
    window = static_cast<PositionTuningWindow*>(main->FindChild(WindowKind::PositionTuning));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::WaitFor([&] { return Idle(); }));
  }
  // Idle needs both the window's loading to be over and the shared link to report idle.
  bool Idle() const { return !window->loading() && IsTrue(main->state().CommIdle); }
  template <typename T>
  T* Child(const char* name, int index) const {
    // Widgets carry indexed object names such as "Text1(3)", so name and index together pick one
    // box.
    return window->findChild<T*>(QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index));
  }
  // Enter in box `box` holding `text`; the write it makes.
  std::optional<Req> Enter(int box, const QString& text) {
    // Counts requests first, so only a request made after Enter is returned; nullopt if none comes
    // within 5 s.
    const std::size_t before = drive->requests.size();
    Child<QLineEdit>("Text1", box)->setText(text);
    QTest::keyClick(Child<QLineEdit>("Text1", box), Qt::Key_Return);
    if (!test::WaitFor([&] { return drive->requests.size() > before; }, 5000)) return std::nullopt;
    return drive->requests.back();
  }

  std::unique_ptr<test::FakeDrive> drive;
  QPointer<PositionTuningWindow> window;
};

TEST_F(ParameterPageTest, EachBoxHasItsLabelAndSendsItsClampedEntryToItsRegister) {
  Open();
  // Each row gives the box, its label, its register, the value an empty entry sends and the clamp
  // for an oversized entry; box 3 has no row.
  const struct {
    int box;
    const char* label;
    int reg;
    int fallback, upper;
    bool hidden;
  } rows[] = {
      {0, "Kp:", 6, 1, 65535, false},
      {1, "Ki:", 7, 0, 65535, false},
      {2, "Kd:", 8, 0, 65535, false},
      {4, "Kaff:", 13, 0, 65535, true},
      {5, "CAM_numerator:", 14, 1, 255, false},
      {6, "CAM_denominator:", 15, 1, 255, false},
      {7, "Position FollowErrLimit:", 18, 0, 65535, false},
      {8, "Encoder lines:", 19, 4, 65535, false},
  };
  for (const auto& r : rows) {
    auto* label = Child<QLabel>("Label1", r.box);
    ASSERT_NE(label, nullptr) << r.label;
    EXPECT_EQ(label->text(), QString::fromLatin1(r.label));
    EXPECT_EQ(label->buddy(), Child<QLineEdit>("Text1", r.box)) << r.label;
    // Kaff's label is hidden, yet its box still writes to register 13 like the others.
    EXPECT_EQ(label->isHidden(), r.hidden) << r.label;
    // Code 6 is the write; e.g. an empty Kp entry sends 1, while 99999 in CAM_numerator sends 255.
    EXPECT_EQ(Enter(r.box, QString()), (Req{6, r.reg, r.fallback})) << r.label;
    EXPECT_EQ(Enter(r.box, QStringLiteral("99999")), (Req{6, r.reg, r.upper})) << r.label;
  }
  // The move-page boxes 9 to 13 use Label3 names; only their labels and buddies are checked here,
  // since Enter in them writes nothing.
  const std::pair<int, const char*> moveLabels[] = {{9, "V_top (rpm):"},
                                                    {10, "Accel (r/s/s):"},
                                                    {11, "Length (p):"},
                                                    {12, "Interval (ms):"},
                                                    {13, "Repeat_times:"}};
  for (const auto& [box, text] : moveLabels) {
    auto* label = Child<QLabel>("Label3", box);
    ASSERT_NE(label, nullptr) << text;
    EXPECT_EQ(label->text(), QString::fromLatin1(text));
    EXPECT_EQ(label->buddy(), Child<QLineEdit>("Text1", box)) << text;
  }
  // No message box may appear across all these entries.
  EXPECT_TRUE(recorder->shown.empty());
}

}  // namespace
}  // namespace kelvara
