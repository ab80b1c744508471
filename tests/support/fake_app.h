#pragma once
// What a child window is given, built on the manual clock, the in-memory port and a message
// recorder, with no main window. A test fixture derives from it (after ::testing::Test), so
// the fixture's own members, such as a drive on the port or the window, go first.
#include <QStringList>

#include <QCoro/QCoroTask>

#include <utility>

#include "app/app_context.h"
#include "app/link_lamp.h"
#include "app/shared_state.h"
#include "app/window_host.h"
#include "link/drive_link.h"
#include "support/fake_port.h"
#include "support/manual_clock.h"
#include "support/recording_notifier.h"

namespace kelvara::test {

// Opens no window: the window under test stands alone.
class NoWindows : public WindowHost {
 public:
  QWidget* ShowChild(WindowKind) override { return nullptr; }
  QWidget* FindChild(WindowKind) const override { return nullptr; }
  std::optional<WindowCapture> Capture(WindowKind) const override { return std::nullopt; }
};

struct FakeApp {
  FakeApp() = default;
  // The lamp pictures are looked for in `lampFolders` only.
  explicit FakeApp(QStringList lampFolders) : lamp(std::move(lampFolders)) {}

  ManualClock clock;
  FakePort port{&clock};
  RecordingNotifier notes;
  DriveLink link{port, clock, notes};
  SharedState state;
  LinkLamp lamp;
  NoWindows windows;
  AppContext ctx{state, link, notes, port, lamp, windows};
};

// Holds the link, as another window's sequence would, until `release` is set.
inline QCoro::Task<> HoldLink(DriveLink& link, const bool& release) {
  LinkLease lease = co_await link.Acquire();
  while (!release) co_await link.WaitMs(5);
}

}  // namespace kelvara::test
