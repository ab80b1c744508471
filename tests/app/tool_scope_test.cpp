// A window's scope on the fake port and the manual clock: its steps, waits and messages come
// back false once the window is gone (deleted in the middle of one), its link-lost reaction
// runs once however many sequences fail and nothing is sent after it, a held run lets no
// other request in between, and the busy state and the slot go through the arbiter.
#include "app/tool_scope.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "link/frame.h"
#include "support/drive_link_test_peer.h"
#include "support/event_wait.h"
#include "support/fake_app.h"
#include "support/frames.h"

namespace kelvara {
namespace {

// A window as every tool window holds its scope: a member, gone with the window.
class ScopedWindow : public QWidget {
 public:
  ScopedWindow(AppContext& ctx, QStringList& reactions)
      : reactions_(reactions),
        scope(this, ctx, kSlotPositionTuning, [this](QString m) { return React(std::move(m)); }) {}
  QCoro::Task<> React(QString message) {
    reactions_ << message;
    // The reaction's own message, as a window's shows it.
    co_await scope.ReportLinkLost(message);
  }
  QStringList& reactions_;
  ToolScope scope;
};

class ToolScopeTest : public ::testing::Test, protected test::FakeApp {
 protected:
  ToolScopeTest() {
    port.SetOpen(true);
    DriveLinkTestPeer::SetBaudK(link, 38);
    window = std::make_unique<ScopedWindow>(ctx, reactions);
  }
  void Echo() {
    port.onRequest = [this](const QByteArray& r) { port.Deliver(r); };
  }
  ToolScope& scope() { return window->scope; }
  // The register of each request sent, in order.
  std::vector<int> Registers() const {
    std::vector<int> out;
    for (const QByteArray& r : port.requests) out.push_back(static_cast<quint8>(r[3]));
    return out;
  }
  template <typename T>
  T Run(QCoro::Task<T>&& task) {
    EXPECT_TRUE(test::WaitFor([&] { return task.isReady(); }, 20000)) << "the coroutine hangs";
    return QCoro::waitFor(std::move(task));
  }

  QStringList reactions;
  std::unique_ptr<ScopedWindow> window;
};

struct Outcome {
  std::vector<bool> went;  // each step's answer
  int ends = 0;            // the end-of-sequence work
};

// Two writes to `reg` inside a busy operation, as a window's sequence makes them.
QCoro::Task<> TwoWrites(ToolScope& scope, int reg, Outcome& out) {
  Sequence seq(scope, [&out] { ++out.ends; });
  BusyOperation busy = scope.Busy();
  for (int value : {1, 2}) {
    const bool on = co_await seq.Step(kFnWrite, static_cast<float>(reg), static_cast<float>(value));
    out.went.push_back(on);
    if (!on) co_return;
  }
}

QCoro::Task<> Both(ToolScope& scope, Outcome& a, Outcome& b) {
  auto first = TwoWrites(scope, 6, a);
  auto second = TwoWrites(scope, 7, b);
  co_await first;
  co_await second;
}

TEST_F(ToolScopeTest, ASequenceRunsItsStepsInsideItsBusyOperation) {
  Echo();
  Outcome out;
  Run(TwoWrites(scope(), 6, out));
  EXPECT_EQ(out.went, (std::vector<bool>{true, true}));
  EXPECT_EQ(out.ends, 1);
  EXPECT_TRUE(IsTrue(state.CommIdle)) << "the busy state ends with the sequence";
  EXPECT_EQ(lamp.current(), LinkLamp::kIdleFile);
  EXPECT_TRUE(reactions.isEmpty());
}

// The window is deleted while a step's exchange is on the line: the step comes back false,
// nothing more is sent, and neither the end work nor the busy state's end touches it.
TEST_F(ToolScopeTest, AStepComesBackFalseOnceTheWindowIsDeletedMidExchange) {
  port.onRequest = [&](const QByteArray& r) {
    port.Deliver(r);
    window.reset();
  };
  ctx.arbiter.SetCommIdle(true);
  Outcome out;
  Run(TwoWrites(scope(), 6, out));
  EXPECT_EQ(out.went, std::vector<bool>{false});
  EXPECT_EQ(out.ends, 0);
  EXPECT_EQ(port.requests.size(), 1u);
  EXPECT_FALSE(IsTrue(state.CommIdle)) << "left as the gone window's operation left it";
  EXPECT_TRUE(reactions.isEmpty());
}

// Two sequences fail on a silent drive: the reaction runs once, the second sequence, waiting
// for the link meanwhile, sends nothing, and neither ends the busy state (the reaction does).
TEST_F(ToolScopeTest, AfterTheLinkIsLostEveryStepIsFalseAndTheReactionRunsOnce) {
  Outcome a, b;
  Run(Both(scope(), a, b));
  EXPECT_EQ(a.went, std::vector<bool>{false});
  EXPECT_EQ(b.went, std::vector<bool>{false});
  EXPECT_EQ(reactions, QStringList{text::kConnectionAndRestart});
  EXPECT_EQ(notes.texts(), QStringList{text::kConnectionAndRestart});
  EXPECT_TRUE(scope().dead());
  EXPECT_FALSE(window->isEnabled());
  EXPECT_EQ(port.requests.size(), 12u) << "the first sequence's attempts only";

  // A sequence started afterwards sends nothing and reacts no more.
  Echo();
  Outcome c;
  Run(TwoWrites(scope(), 8, c));
  EXPECT_EQ(c.went, std::vector<bool>{false});
  EXPECT_EQ(port.requests.size(), 12u);
  EXPECT_EQ(reactions.size(), 1);
}

QCoro::Task<bool> StartAndRead(ToolScope& scope, std::vector<ExchangeResult>& results) {
  Sequence seq(scope);
  std::vector<Sequence::Request> run{{kFnWrite, 30, 1}, {kFnRead, 31, 1}};
  const bool ok = co_await seq.ExchangeHeld(std::move(run), &results);
  co_return ok;
}

QCoro::Task<bool> OneWrite(ToolScope& scope, int reg) {
  Sequence seq(scope);
  const bool ok = co_await seq.Exchange(kFnWrite, static_cast<float>(reg), 5);
  co_return ok;
}

// A held run goes out whole: a request another sequence asked for meanwhile waits for it.
TEST_F(ToolScopeTest, AHeldRunLetsNoOtherRequestInBetween) {
  port.onRequest = [this](const QByteArray& r) {
    if (static_cast<quint8>(r[1]) == kFnWrite) {
      port.Deliver(r);
    } else {
      port.Deliver(test::ReadReply({7}));
    }
  };
  std::vector<ExchangeResult> results;
  auto held = StartAndRead(scope(), results);
  auto other = OneWrite(scope(), 40);
  EXPECT_TRUE(Run(std::move(held)));
  EXPECT_TRUE(Run(std::move(other)));
  EXPECT_EQ(Registers(), (std::vector<int>{30, 31, 40}));
  ASSERT_EQ(results.size(), 2u);
  ASSERT_FALSE(results[1].values.empty());
  EXPECT_EQ(results[1].values[0], 7.0f);
}

// A held run whose first request fails stops there, and the reaction runs once the link is
// free again.
TEST_F(ToolScopeTest, AFailedHeldRunStopsAndReactsWithTheLinkFree) {
  bool linkFreeAtReaction = false;
  notes.onShow = [&](const Message&) { linkFreeAtReaction = !link.busy(); };
  std::vector<ExchangeResult> results;
  EXPECT_FALSE(Run(StartAndRead(scope(), results)));
  EXPECT_EQ(Registers(), std::vector<int>(12, 30)) << "the start's attempts, not the read";
  EXPECT_EQ(reactions.size(), 1);
  EXPECT_TRUE(linkFreeAtReaction);
  EXPECT_TRUE(results.empty());
}

// Each guarded wait answers false once the window went while it waited.
TEST_F(ToolScopeTest, GuardedWaitsComeBackFalseOnceTheWindowIsGone) {
  struct Case {
    const char* name;
    std::function<QCoro::Task<bool>(ToolScope&)> wait;
  };
  const Case cases[] = {
      {"a timer", [](ToolScope& s) { return s.Wait(50); }},
      {"the next pass", [](ToolScope& s) { return s.NextPass(); }},
      {"an awaited task", [this](ToolScope& s) { return s.Await(link.WaitMs(50)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window = std::make_unique<ScopedWindow>(ctx, reactions);
    EXPECT_TRUE(Run(c.wait(scope()))) << "the window stays";
    auto task = c.wait(scope());
    window.reset();
    EXPECT_FALSE(Run(std::move(task)));
  }
}

TEST_F(ToolScopeTest, AMessageComesBackFalseWhenTheWindowClosedWhileItWasUp) {
  EXPECT_TRUE(Run(scope().Show({QStringLiteral("Read."), text::kPromptTitle})));
  notes.onShow = [&](const Message&) { window.reset(); };
  QCoro::Task<bool> shown = scope().Show({QStringLiteral("Read."), text::kPromptTitle});
  EXPECT_FALSE(Run(std::move(shown)));
  EXPECT_EQ(notes.shown.size(), 2u);
}

// An exchange outside the sequences (a closing write) is made after the link was lost too,
// and says false, sending nothing more, once the window has gone.
TEST_F(ToolScopeTest, AnExchangeOutsideTheSequencesGoesOutAfterTheLinkIsLost) {
  Outcome out;
  Run(TwoWrites(scope(), 6, out));
  ASSERT_TRUE(scope().dead());
  Echo();
  std::optional<ExchangeResult> r;
  EXPECT_TRUE(Run(scope().Exchange(ExchangePolicy::Guarded(), kFnWrite, 9, 0, &r)));
  EXPECT_TRUE(r.has_value());
  EXPECT_EQ(Registers().back(), 9);

  const std::size_t sent = port.requests.size();
  port.onRequest = [&](const QByteArray&) { window.reset(); };  // gone on its first attempt
  std::optional<ExchangeResult> none;
  QCoro::Task<bool> task = window->scope.Exchange(ExchangePolicy::Guarded(), kFnWrite, 9, 0, &none);
  EXPECT_FALSE(Run(std::move(task)));
  EXPECT_EQ(port.requests.size(), sent + 1) << "its attempts abandoned";
}

// The slot and ToolWindowOpen follow the window's claim, written by the arbiter.
TEST_F(ToolScopeTest, TheClaimHoldsTheSlotUntilReleased) {
  scope().Hold();
  EXPECT_TRUE(IsTrue(state.ToolWindowOpen));
  EXPECT_TRUE(IsTrue(state.WinOpen[kSlotPositionTuning]));
  scope().Release();
  EXPECT_FALSE(IsTrue(state.ToolWindowOpen));
  EXPECT_FALSE(IsTrue(state.WinOpen[kSlotPositionTuning]));
}

}  // namespace
}  // namespace kelvara
