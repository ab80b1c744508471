#pragma once
// The start of an end-to-end test fixture: the emulator on a pty and the tool with its port
// open to it, as a user opens it.
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "app/shared_state.h"
#include "e2e/emulator_process.h"
#include "e2e/tool_session.h"
#include "e2e/wire_check.h"
#include "support/drive_link_test_peer.h"

namespace kelvara::test {

class ToolOnEmulatorTest : public ::testing::Test {
 protected:
  // Starts the emulator with `args` and the tool, and opens the port. A fatal failure here
  // leaves no tool: callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void Connect(const QStringList& args = {}) {
    // The tool's settings (the access code) stay in this test's own folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    emulator = std::make_unique<EmulatorProcess>(args);
    ASSERT_TRUE(emulator->started()) << emulator->error().toStdString();
    tool = std::make_unique<ToolSession>();
    ASSERT_TRUE(tool->OpenPort());
  }
  // Whatever a test did, no request of the tool may have crossed another on the line.
  void TearDown() override {
    if (!emulator || !tool) return;
    ExpectNoCrossing(tool->window->context().link, *emulator, sentBeforeEmulator);
    if (HasFailure()) {
      // What the drive saw, and how the link judged the line, for the failure at hand.
      QFile log(emulator->logPath());
      if (log.open(QIODevice::ReadOnly)) std::cerr << log.readAll().right(6000).toStdString();
      const LinkHealth& h = tool->window->context().link.health();
      std::cerr << "link: good " << h.good << " late " << h.late << " time-outs " << h.timeouts
                << " rejected " << h.rejected << " stale bytes " << h.staleBytes << " latency "
                << h.learnedLatencyMs << " ms\nemulator: " << emulator->Status().toStdString() << "\n";
    }
  }
  const LinkTurns& Turns() const { return DriveLinkTestPeer::Turns(tool->window->context().link); }
  // The requests on the line with the link's retries left out: what the sequences asked for.
  std::vector<EmulatorProcess::Request> Exchanges() const {
    return DropRetries(emulator->Requests(), Turns());
  }
  std::vector<std::pair<int, int>> ExchangedWrites() const {
    std::vector<std::pair<int, int>> out;
    for (const auto& r : Exchanges()) {
      if (r.code == 6) out.emplace_back(r.reg, r.value);
    }
    return out;
  }
  // No request crossed another; emulator warnings of any other kind are faults too.
  void ExpectNoWarningsButRetries() const {
    for (const QString& warning : emulator->LogLines(QStringLiteral("WARN"))) {
      EXPECT_TRUE(warning.contains(QStringLiteral("interleaved"))) << warning.toStdString();
    }
    ExpectNoCrossing(tool->window->context().link, *emulator, sentBeforeEmulator);
  }
  bool CommIdle() const { return IsTrue(tool->window->state().CommIdle); }
  QStringList Messages() const { return tool->recorder->texts(); }

  QTemporaryDir settingsDir;
  std::unique_ptr<EmulatorProcess> emulator;
  // Requests the link sent before `emulator` was on the line (it replaced one that was killed).
  std::size_t sentBeforeEmulator = 0;
  std::unique_ptr<ToolSession> tool;
};

}  // namespace kelvara::test
