#pragma once
// What every child window is given: the shared state, the link, the message place, the main
// window's link lamp, and the arbiter that alone writes the tool windows' flags.
#include "app/shared_state.h"
#include "app/tool_window_arbiter.h"

class QAction;

namespace kelvara {

class DriveLink;
class Notifier;
class SerialPortIo;
class LinkLamp;
class WindowHost;
class VisitLog;

struct AppContext {
  SharedState& state;
  DriveLink& link;
  Notifier& notifier;
  SerialPortIo& port;
  LinkLamp& lamp;
  WindowHost& windows;
  // The main window's "Digital_monitor" item: its caption doubles as the monitor's run state.
  QAction* monitorAction = nullptr;
  // The service history's record of the visit; null when no history is in use.
  VisitLog* visits = nullptr;
  // The one writer of the flags in `state`, over the lamp, the messages and the windows above.
  ToolWindowArbiter arbiter{state, lamp, notifier, windows};
};

}  // namespace kelvara
