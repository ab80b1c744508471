#pragma once
// The keeper of the rules the tool windows share, and the only writer of their flags
// (SharedState's CommIdle, ToolWindowOpen and WinOpen, which anyone may read):
//
//  - one tool window at a time: a menu command opens its window through Open(), which takes
//    ToolWindowOpen for it before the window is built; a second one is refused with "Please
//    shut down the other window first!" (ShowRefusal), the same one again is left alone;
//  - a tool window's slot (WinOpen) is held from its load until it has closed;
//  - a busy operation shows the busy lamp and makes CommIdle false until it ends.
//
// There is one, in the AppContext every window is given. A window does not call it for its
// claim and its busy state: its ToolScope (app/tool_scope.h) does, and gives it the rules by
// construction. The menu commands and the access code gate call Open().
#include <optional>

#include <QCoro/QCoroTask>

#include "app/shared_state.h"

class QWidget;

namespace kelvara {

class LinkLamp;
class Notifier;
class WindowHost;
enum class WindowKind;

class ToolWindowArbiter {
 public:
  ToolWindowArbiter(SharedState& state, LinkLamp& lamp, Notifier& notifier, WindowHost& windows)
      : state_(state), lamp_(lamp), notifier_(notifier), windows_(windows) {}
  ToolWindowArbiter(const ToolWindowArbiter&) = delete;
  ToolWindowArbiter& operator=(const ToolWindowArbiter&) = delete;

  // The main window's load: no tool window is open. CommIdle is deliberately not touched: it
  // starts false and first turns true when a tool window's first operation ends.
  void SetStartupValues();

  // --- One tool window at a time ---------------------------------------------------------

  bool ToolWindowOpen() const { return IsTrue(state_.ToolWindowOpen); }
  bool IsOpen(ToolSlot slot) const { return IsTrue(state_.WinOpen[slot]); }

  enum class Opening {
    Opened,       // no tool window was open: this one is shown and holds the rule
    AlreadyOpen,  // it is the open one (its slot is held): nothing was done
    Refused,      // another tool window is open: the caller shows ShowRefusal()
    Unavailable,  // this build has no such window: nothing was done
  };
  struct OpenResult {
    Opening outcome;
    QWidget* window = nullptr;  // the window shown when Opened
  };
  // The menu command of a tool window of `kind`. `slot` is its WinOpen slot; nullopt for a
  // tool window without one (the parameter load window), which is never "already open".
  OpenResult Open(WindowKind kind, std::optional<ToolSlot> slot);
  // "Please shut down the other window first!": awaited inside a sequence, or not at all.
  QCoro::Task<> ShowRefusal();

  // ToolWindowOpen alone, for a command that holds the rule without a window of its own while
  // it reads the drive: false, and nothing changes, when a tool window is open.
  bool Claim();
  // A tool window has loaded: its slot and ToolWindowOpen.
  void Hold(ToolSlot slot);
  // Its slot only: ToolWindowOpen was taken by whoever opened the window.
  void HoldSlot(ToolSlot slot);
  // The window has closed (or the command has ended): the other tool windows may open.
  void Release(std::optional<ToolSlot> slot);

  // --- Busy operations -------------------------------------------------------------------

  // Busy lamp, CommIdle false.
  void BeginBusy();
  // CommIdle true, idle lamp: the operation ended, whether it succeeded or gave up.
  void EndBusy();
  // CommIdle alone, the lamp left as it is.
  void SetCommIdle(bool idle);
  // The lamp alone, CommIdle left as it is.
  void ShowBusyLamp();
  void ShowIdleLamp();

 private:
  SharedState& state_;
  LinkLamp& lamp_;
  Notifier& notifier_;
  WindowHost& windows_;
};

}  // namespace kelvara
