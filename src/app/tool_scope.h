#pragma once
// A window's scope: the one member through which its coroutines reach the rest of the
// program, so that a sequence reads like its step list and never checks its own lifetime by
// hand. It owns:
//
//  - the coroutines' lifetime. Every step (Sequence, app/tool_sequence.h), message box, timer
//    wait and awaited task that goes through the scope comes back false once the window is
//    gone; a step also once the window has lost the link (it sends nothing more) or its
//    sequence was stopped. After a false the coroutine returns at once: the window may be gone;
//  - the claim on its tool-window slot (Hold, HoldSlot, Release) and its busy state (Busy(),
//    BeginBusy, EndBusy, the lamp or CommIdle alone), which the arbiter writes
//    (app/tool_window_arbiter.h): the one-tool-window rule and the lamp hold by construction;
//  - its link-lost reaction, run once however many sequences fail (ReportLinkLost is the
//    reaction every window shares: the message, the busy state freed, the window disabled);
//  - a run of exchanges that holds the link throughout (Sequence::ExchangeHeld), and one
//    exchange outside the sequences (Exchange: a closing write, a poll that reports its own
//    failure).
//
// A new window gets all of it by holding one:
//
//   class MyWindow : public QWidget {
//     AppContext& ctx_;
//     ToolScope scope_{this, ctx_, kSlotMine, [this](QString m) { return OnLinkLost(m); }};
//   };
//   QCoro::Task<> MyWindow::Load() {
//     Sequence seq(scope_);
//     scope_.HoldSlot();
//     BusyOperation busy = scope_.Busy();  // the busy lamp until the sequence ends
//     std::optional<ExchangeResult> r;
//     if (!co_await seq.Exchange(kFnRead, reg::kSomething, 1, &r)) co_return;
//     box_->setText(QString::number(r->firstRegisterUnsigned()));
//     if (!co_await scope_.Show({QStringLiteral("Read."), text::kPromptTitle})) co_return;
//   }
//   QCoro::Task<> MyWindow::OnLinkLost(QString m) { co_await scope_.ReportLinkLost(m, timer_); }
//   void MyWindow::closeEvent(QCloseEvent* e) { scope_.Release(); e->accept(); }
//
// The scope's own coroutines read only what they copied before their first wait, so a window
// may go (and its scope with it) while one of them is suspended.
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <QCoro/QCoroTask>

#include "app/app_context.h"
#include "app/conventions.h"
#include "app/shared_state.h"
#include "app/tool_sequence.h"
#include "app/tool_window_claim.h"
#include "link/drive_link.h"
#include "link/notifier.h"

class QTimer;

namespace kelvara {

class ToolScope : public SequenceSteps {
 public:
  struct Options {
    ExchangePolicy policy = ExchangePolicy::Guarded();
    bool abandonWhenGone = false;  // an exchange's attempts stop once the window has gone
    AfterLinkLost afterLinkLost = AfterLinkLost::SendNothing;
  };

  // A window of a tool-window slot (or nullopt: one that holds ToolWindowOpen only) with its
  // link-lost reaction.
  ToolScope(QObject* window, AppContext& ctx, std::optional<ToolSlot> slot, Reaction linkLost,
            Options options);
  ToolScope(QObject* window, AppContext& ctx, std::optional<ToolSlot> slot, Reaction linkLost)
      : ToolScope(window, ctx, slot, std::move(linkLost), Options{}) {}
  // A window that is no tool window and has no link-lost reaction (it reports failures
  // itself): only the lifetime and the guarded waits.
  ToolScope(QObject* window, AppContext& ctx);
  // A test's window that reacts to a lost link with `linkLost`.
  ToolScope(QObject* window, AppContext& ctx, Reaction linkLost)
      : ToolScope(window, ctx, std::nullopt, std::move(linkLost), Options{}) {}

  AppContext& ctx() const { return ctx_; }

  // --- The tool-window slot ---------------------------------------------------------------
  // The window has loaded: its slot and ToolWindowOpen.
  void Hold() { claim_.Hold(); }
  // Its slot only: whoever opened the window took ToolWindowOpen for it.
  void HoldSlot() { claim_.HoldSlot(); }
  // The window has closed: the other tool windows may open.
  void Release() { claim_.Release(); }

  // --- The busy state -------------------------------------------------------------------
  // Busy until the returned operation ends (unless the window is gone or dead by then).
  BusyOperation Busy() { return BusyOperation(ctx_.arbiter, *this); }
  void BeginBusy() { ctx_.arbiter.BeginBusy(); }
  void EndBusy() { ctx_.arbiter.EndBusy(); }
  void SetCommIdle(bool idle) { ctx_.arbiter.SetCommIdle(idle); }
  void ShowBusyLamp() { ctx_.arbiter.ShowBusyLamp(); }
  void ShowIdleLamp() { ctx_.arbiter.ShowIdleLamp(); }

  // --- The link-lost reaction -----------------------------------------------------------
  // The message, the busy state as `busy` says, the window disabled and `timer` stopped
  // (app/conventions.h). False when the window has gone meanwhile.
  QCoro::Task<bool> ReportLinkLost(QString message, QTimer* timer = nullptr,
                                   LinkLostBusy busy = LinkLostBusy::End);

  // --- Guarded waits: false once the window is gone --------------------------------------
  // A message box, awaited: true when the user has closed it and the window is still there.
  QCoro::Task<bool> Show(Message message);
  // `ms` on the link's clock.
  QCoro::Task<bool> Wait(int ms);
  // The next pass of the event loop.
  QCoro::Task<bool> NextPass();
  // Any other task of ours that always finishes (a drive transfer, a derivation): its result,
  // or nullopt when the window has gone by the time it has.
  template <typename T>
  QCoro::Task<std::optional<T>> Await(QCoro::Task<T> task);
  QCoro::Task<bool> Await(QCoro::Task<> task);

  // One guarded exchange outside the window's sequences, made whether or not the link was
  // lost, its attempts abandoned once the window has gone. False once the window is gone;
  // otherwise `*result` is the reply, or nullopt when every attempt failed.
  QCoro::Task<bool> Exchange(ExchangePolicy policy, std::uint8_t code, float reg, float value,
                             std::optional<ExchangeResult>* result);

 private:
  AppContext& ctx_;
  ToolWindowClaim claim_;
};

template <typename T>
QCoro::Task<std::optional<T>> ToolScope::Await(QCoro::Task<T> task) {
  const std::shared_ptr<const Life> life = this->life();
  T value = co_await task;
  if (life->gone) co_return std::nullopt;
  co_return std::optional<T>(std::move(value));
}

}  // namespace kelvara
