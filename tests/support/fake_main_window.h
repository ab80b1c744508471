#pragma once
// The main window on the manual clock, the in-memory port and a message recorder, not yet
// shown (window factories may still be set). A test fixture derives from it (after
// ::testing::Test), so the fixture's own members, such as a drive on the port, go first.
#include <memory>

#include "app/main_window.h"
#include "support/drive_link_test_peer.h"
#include "support/fake_port.h"
#include "support/manual_clock.h"
#include "support/recording_notifier.h"

namespace kelvara::test {

struct FakeMainWindow {
  FakeMainWindow() {
    AppEnvironment env;
    auto c = std::make_unique<ManualClock>();
    auto p = std::make_unique<FakePort>(c.get());
    auto n = std::make_unique<RecordingNotifier>();
    clock = c.get();
    port = p.get();
    recorder = n.get();
    env.clock = std::move(c);
    env.port = std::move(p);
    env.notifier = std::move(n);
    main = std::make_unique<MainWindow>(std::move(env));
  }

  // The port open at 38400 baud, as the port window leaves it.
  void OpenLink() {
    port->SetOpen(true);
    DriveLinkTestPeer::SetBaudK(main->link(), 38);
  }

  // Owned by the main window.
  ManualClock* clock = nullptr;
  FakePort* port = nullptr;
  RecordingNotifier* recorder = nullptr;
  std::unique_ptr<MainWindow> main;
};

}  // namespace kelvara::test
