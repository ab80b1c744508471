#pragma once
// What every child window is given: the shared state, the link, the message place and the
// main window's link lamp.
#include "app/shared_state.h"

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
};

}  // namespace kelvara
