#pragma once
// The real tool (main window, serial port, clock) with a message recorder, its port opened
// through the port window as a user would.
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "app/main_window.h"
#include "link/qt_serial_port.h"
#include "link/real_clock.h"
#include "support/drive_link_test_peer.h"
#include "support/event_wait.h"
#include "support/recording_notifier.h"
#include "windows/window_registry.h"

namespace kelvara::test {

class ToolSession {
 public:
  ToolSession() {
    AppEnvironment env = AppEnvironment::Real();
    auto notes = std::make_unique<RecordingNotifier>();
    recorder = notes.get();
    env.notifier = std::move(notes);
    window = std::make_unique<MainWindow>(std::move(env));
    RegisterWindows(*window);
    // Every request is recorded, so that tests tell the link's retries from the sequences' own.
    DriveLinkTestPeer::RecordSends(window->context().link, true);
    window->show();
  }

  // Opens COM1 at 38400 baud in the port window; true when the port is open.
  bool OpenPort(int baudIndex = 2) {
    window->action(QStringLiteral("comConfiguration"))->trigger();
    QWidget* form = window->FindChild(WindowKind::PortConfig);
    if (!form) return false;
    form->findChild<QComboBox*>(QStringLiteral("combo1(1)"))->setCurrentIndex(baudIndex);
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("openPort")), Qt::LeftButton);
    return window->context().port.IsOpen();
  }

  // Waits (serving events) until `count` messages have been shown.
  bool WaitForMessages(std::size_t count, int timeoutMs = 20000) {
    return WaitFor([&] { return recorder->shown.size() >= count; }, timeoutMs);
  }

  RecordingNotifier* recorder = nullptr;
  std::unique_ptr<MainWindow> window;
};

}  // namespace kelvara::test
