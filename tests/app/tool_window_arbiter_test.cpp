// The arbiter: one tool window at a time, the refusal, a window that cannot be made, the
// busy state; and no one else can write the flags.
#include "app/tool_window_arbiter.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <type_traits>

#include "app/link_lamp.h"
#include "app/window_host.h"
#include "support/recording_notifier.h"

namespace kelvara {
namespace {

// The flags cannot be written but by the arbiter.
static_assert(!std::is_assignable_v<ArbitratedFlag&, VbBool>);
static_assert(!std::is_assignable_v<ArbitratedFlag&, const ArbitratedFlag&>);

// Makes a plain window for each kind it has; counts what it made.
class Windows : public WindowHost {
 public:
  QWidget* ShowChild(WindowKind kind) override {
    if (kind == WindowKind::History) return nullptr;  // not in this build
    auto& w = open[kind];
    if (!w) {
      w = std::make_unique<QWidget>();
      ++made;
    }
    return w.get();
  }
  QWidget* FindChild(WindowKind kind) const override {
    auto it = open.find(kind);
    return it == open.end() ? nullptr : it->second.get();
  }
  std::optional<WindowCapture> Capture(WindowKind) const override { return std::nullopt; }

  std::map<WindowKind, std::unique_ptr<QWidget>> open;
  int made = 0;
};

class ArbiterTest : public ::testing::Test {
 protected:
  SharedState state;
  LinkLamp lamp{QStringList{}};
  test::RecordingNotifier notes;
  Windows windows;
  ToolWindowArbiter arbiter{state, lamp, notes, windows};
};

using Opening = ToolWindowArbiter::Opening;

TEST_F(ArbiterTest, OneToolWindowAtATime) {
  struct Step {
    const char* what;
    WindowKind kind;
    std::optional<ToolSlot> slot;
    Opening expected;
    int made;  // windows made so far
  };
  const Step steps[] = {
      {"the first opens", WindowKind::PositionTuning, kSlotPositionTuning, Opening::Opened, 1},
      {"another is refused", WindowKind::ErrorCheck, kSlotErrorCheck, Opening::Refused, 1},
      {"one without a slot too", WindowKind::ParameterLoad, std::nullopt, Opening::Refused, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const auto result = arbiter.Open(s.kind, s.slot);
    EXPECT_EQ(result.outcome, s.expected);
    EXPECT_EQ(result.window != nullptr, s.expected == Opening::Opened);
    EXPECT_EQ(windows.made, s.made);
    EXPECT_TRUE(arbiter.ToolWindowOpen());
  }
  // The window holds its slot as it loads; the command again finds it open.
  arbiter.HoldSlot(kSlotPositionTuning);
  EXPECT_EQ(arbiter.Open(WindowKind::PositionTuning, kSlotPositionTuning).outcome, Opening::AlreadyOpen);
  EXPECT_EQ(windows.made, 1);
  EXPECT_FALSE(arbiter.Claim()) << "a command without a window waits its turn as well";

  // Closed: the rule is free for the others.
  arbiter.Release(kSlotPositionTuning);
  EXPECT_FALSE(arbiter.ToolWindowOpen());
  EXPECT_FALSE(arbiter.IsOpen(kSlotPositionTuning));
  EXPECT_EQ(arbiter.Open(WindowKind::ErrorCheck, kSlotErrorCheck).outcome, Opening::Opened);
  EXPECT_EQ(windows.made, 2);
  EXPECT_TRUE(notes.shown.empty()) << "the refusal is the caller's to show";
}

TEST_F(ArbiterTest, AWindowThisBuildLacksLeavesTheRuleFree) {
  EXPECT_EQ(arbiter.Open(WindowKind::History, std::nullopt).outcome, Opening::Unavailable);
  EXPECT_FALSE(arbiter.ToolWindowOpen());
  EXPECT_TRUE(arbiter.Claim());
  EXPECT_TRUE(arbiter.ToolWindowOpen());
}

TEST_F(ArbiterTest, TheRefusalSaysWhatToDo) {
  QCoro::waitFor(arbiter.ShowRefusal());
  ASSERT_EQ(notes.shown.size(), 1u);
  EXPECT_EQ(notes.shown[0].text, "Please shut down the other window first!");
  EXPECT_EQ(notes.shown[0].title, "Prompt!");
}

TEST_F(ArbiterTest, BusyOperationsAndTheStartup) {
  arbiter.BeginBusy();
  EXPECT_FALSE(IsTrue(state.CommIdle));
  arbiter.EndBusy();
  EXPECT_TRUE(IsTrue(state.CommIdle));
  arbiter.SetCommIdle(false);
  EXPECT_FALSE(IsTrue(state.CommIdle));

  arbiter.Hold(kSlotMonitor);
  arbiter.SetStartupValues();
  EXPECT_FALSE(arbiter.ToolWindowOpen());
  EXPECT_FALSE(arbiter.IsOpen(kSlotMonitor));
  EXPECT_FALSE(IsTrue(state.CommIdle)) << "CommIdle first turns true when an operation ends";
}

}  // namespace
}  // namespace kelvara
