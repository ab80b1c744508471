// The digital monitor and the position window's capture loop against a drive whose replies are
// dropped, spoiled, late or followed by surplus bytes, with the adapter pulled out now and then
// in the middle of exchanges (the emulator killed and started again). After each pull the
// engineer closes the dead window, opens the port again in the port window and goes on, without
// restarting the tool. Nothing may hang, no request may cross another, and the tool's memory
// must not grow beyond start-up noise.
//
// A short run is part of the suite; scripts/fault-soak.sh runs the long one:
//   KELVARA_FAULT_SOAK_S       length of the run in seconds (default 12)
//   KELVARA_FAULT_SOAK_PULL_S  seconds between two pulled adapters (default 6)
//   KELVARA_FAULT_SOAK_PHASE_S seconds of each window before the other takes over (default 4)
//   KELVARA_FAULT_SOAK_FAULTS  the emulator's fault options (default: all four at p=0.03)
//   KELVARA_FAULT_SOAK_SEED    the emulator's seed (default 11; each restart adds one)
// It prints a "FAULTSOAK" line every 30 s (memory and counts) and a summary at the end.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "e2e/emulator_process.h"
#include "e2e/tool_on_emulator.h"
#include "e2e/wire_check.h"
#include "link/drive_link.h"
#include "link/notifier.h"
#include "support/drive_link_test_peer.h"
#include "support/event_wait.h"
#include "windows/monitor/monitor_window.h"
#include "windows/position/position_window.h"

namespace kelvara {
namespace {

int EnvInt(const char* name, int fallback) {
  bool ok = false;
  const int value = qEnvironmentVariableIntValue(name, &ok);
  return ok ? value : fallback;
}

// The tool's resident memory in KiB.
long ResidentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return 0;
}

// Longer than this without the event loop turning counts as a hang: the window would not
// react to a click.
constexpr qint64 kHangMs = 2000;
// Every wait for the tool to finish something (a link loss, a window closing) ends by then;
// a wait that runs out is a hang as well.
constexpr int kPatienceMs = 60000;

class FaultSoakE2E : public test::ToolOnEmulatorTest {
 protected:
  void SetUp() override {
    faults = qEnvironmentVariable("KELVARA_FAULT_SOAK_FAULTS",
                                  QStringLiteral("--drop-replies p=0.03 --corrupt-crc p=0.03 "
                                                 "--late-replies p=0.03 --surplus-bytes p=0.03"))
                 .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    seed = EnvInt("KELVARA_FAULT_SOAK_SEED", 11);
    ASSERT_NO_FATAL_FAILURE(Connect(EmulatorArgs()));
    // The event loop's pulse: a gap between two ticks is the time the tool did not react.
    pulse.setInterval(50);
    QObject::connect(&pulse, &QTimer::timeout, [this] {
      maxGapMs = std::max(maxGapMs, sinceTick.restart());
    });
    sinceTick.start();
    pulse.start();
  }

  QStringList EmulatorArgs() const {
    return QStringList(faults) << QStringLiteral("--seed") << QString::number(seed + pulls);
  }

  // Serves events for `ms`, or until the link is lost.
  void Serve(int ms) {
    const qsizetype lost = LinkLosses();
    test::WaitFor([&] { return LinkLosses() > lost; }, ms);
  }
  qsizetype LinkLosses() const { return Messages().count(text::kConnectionAndRestart); }
  bool Wait(const char* what, const std::function<bool()>& done) {
    if (test::WaitFor(done, kPatienceMs)) return true;
    ++hangs;
    ADD_FAILURE() << "the tool did not " << what << " within " << kPatienceMs << " ms";
    return false;
  }

  // Requests that crossed another sequence's exchange, by the link's own record: begun while
  // another exchange waited for its reply, or sent without the link's lease.
  quint64 Crossed() const {
    const LinkTurns& turns = DriveLinkTestPeer::Turns(tool->window->context().link);
    return turns.overlaps + turns.unleased;
  }
  // Interleaves the emulators saw; each must be a retry of the link (a late reply's request
  // sent again, as the exchange rules allow).
  quint64 Interleaves() const {
    quint64 n = interleavesBefore;
    for (const QString& warning : emulator->LogLines(QStringLiteral("WARN"))) {
      if (warning.contains(QStringLiteral("interleaved"))) ++n;
    }
    return n;
  }
  int TraceReads() const {
    const auto all = emulator->Requests();
    return static_cast<int>(std::count(all.begin(), all.end(), test::EmulatorProcess::Request{3, 20, 600}));
  }
  // Credits the trace reads since the last tally to the window that is open.
  void Tally() {
    const int reads = TraceReads();
    (phase == Phase::kMonitor ? monitorRefreshes : captures) += reads - talliedReads;
    talliedReads = reads;
  }

  // The adapter is pulled out: the drive is gone mid-exchange and comes back on a new device.
  void PullAdapter() {
    Tally();
    emulator->Kill();
    // This drive received exactly what the link sent it, in order.
    test::ExpectNoCrossing(tool->window->context().link, *emulator, sentBeforeEmulator);
    interleavesBefore = Interleaves();
    talliedReads = 0;
    ++pulls;
    // The old emulator's folder (its COM1 link) goes first, then the new one takes COM1.
    emulator.reset();
    test::Serve(300);  // unplugged for a moment
    emulator = std::make_unique<test::EmulatorProcess>(EmulatorArgs());
    ASSERT_TRUE(emulator->started()) << emulator->error().toStdString();
  }

  // The engineer's way back after the link was lost: close the dead window, open the port again
  // in the port window.
  void Reopen() {
    tool->window->action(QStringLiteral("comConfiguration"))->trigger();
    QWidget* form = tool->window->FindChild(WindowKind::PortConfig);
    ASSERT_NE(form, nullptr);
    auto* button = form->findChild<QPushButton*>(QStringLiteral("openPort"));
    SerialPortIo& port = tool->window->context().port;
    // The port may still count as open until the tool has tried the dead line: then the first
    // press closes it.
    if (port.IsOpen()) QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(port.IsOpen()) << Messages().join('|').toStdString();
    ++reopens;
    sentBeforeEmulator = DriveLinkTestPeer::Turns(tool->window->context().link).sent.size();
    if (auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget())) frame->close();
    test::Serve(20);
  }

  QWidget* ToolWindow() const {
    return tool->window->FindChild(phase == Phase::kMonitor ? WindowKind::Monitor : WindowKind::PositionTuning);
  }

  void OpenToolWindow() {
    tool->window->action(phase == Phase::kMonitor ? "ShowFigure" : "P_test")->trigger();
    QWidget* w = ToolWindow();
    ASSERT_NE(w, nullptr) << Messages().join('|').toStdString();
    if (phase == Phase::kPosition) {
      auto* position = static_cast<PositionTuningWindow*>(w);
      QPointer<PositionTuningWindow> guard(position);
      const qsizetype lost = LinkLosses();
      if (!Wait("finish the position window's opening",
                [&] { return !guard || LinkLosses() > lost || (!guard->loading() && CommIdle()); })) {
        return;
      }
      if (!guard || guard->dead()) return;
      // The capture loop: a test move with the shortest trace, refreshed every few seconds.
      guard->findChild<QComboBox*>(QStringLiteral("Combo1"))->setCurrentIndex(0);
      guard->findChild<QTabWidget*>(QStringLiteral("SSTab1"))->setCurrentIndex(0);
      QTest::mouseClick(guard->findChild<QPushButton*>(QStringLiteral("Command1(1)")), Qt::LeftButton);
    }
  }

  // Closes the open tool window as the engineer does: a running capture loop is stopped first,
  // and a window that is busy is asked again until it closes.
  void CloseToolWindow() {
    QPointer<QWidget> w = ToolWindow();
    if (!w) return;
    if (phase == Phase::kPosition) {
      auto* position = static_cast<PositionTuningWindow*>(w.data());
      auto* stop = position->findChild<QPushButton*>(QStringLiteral("Command1(1)"));
      if (!position->dead() && stop->text() == PositionTuningWindow::kStop) {
        position->findChild<QTabWidget*>(QStringLiteral("SSTab1"))->setCurrentIndex(0);
        QTest::mouseClick(stop, Qt::LeftButton);
      }
    }
    auto* frame = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    ASSERT_NE(frame, nullptr);
    Wait("close its window", [&] { return !w || frame->close(); });
    Wait("let its window go", [&] { return !w; });
    test::Serve(20);
  }

  void Report(const char* what) {
    Tally();
    const long rss = ResidentKiB();
    std::printf("FAULTSOAK %s t=%llds rss=%ldKiB pulls=%d reopens=%d link-lost=%lld monitor-refreshes=%d "
                "captures=%d crossed=%llu interleaves=%llu retries=%llu hangs=%d max-gap=%lldms\n",
                what, static_cast<long long>(run.elapsed() / 1000), rss, pulls, reopens,
                static_cast<long long>(lostTotal + LinkLosses()), monitorRefreshes, captures,
                static_cast<unsigned long long>(Crossed()), static_cast<unsigned long long>(Interleaves()),
                static_cast<unsigned long long>(
                    DriveLinkTestPeer::Turns(tool->window->context().link).retries),
                hangs,
                static_cast<long long>(maxGapMs));
    std::fflush(stdout);
  }

  enum class Phase { kMonitor, kPosition };
  Phase phase = Phase::kMonitor;
  QStringList faults;
  int seed = 0;
  int pulls = 0;
  int reopens = 0;
  quint64 interleavesBefore = 0;
  int hangs = 0;
  int monitorRefreshes = 0;
  int captures = 0;
  int talliedReads = 0;
  qsizetype lostTotal = 0;
  QTimer pulse;
  QElapsedTimer sinceTick;
  qint64 maxGapMs = 0;
  QElapsedTimer run;
};

TEST_F(FaultSoakE2E, MonitorAndCaptureLoopSurviveFaultsAndPulledAdapters) {
  const qint64 totalMs = EnvInt("KELVARA_FAULT_SOAK_S", 12) * 1000LL;
  const qint64 pullMs = EnvInt("KELVARA_FAULT_SOAK_PULL_S", 6) * 1000LL;
  const qint64 phaseMs = EnvInt("KELVARA_FAULT_SOAK_PHASE_S", 4) * 1000LL;
  run.start();
  qint64 nextPull = pullMs;
  qint64 nextReport = 30000;
  // Memory once the windows have each been open: what was allocated for good by then is no
  // growth.
  long settledKiB = 0;
  const qint64 settleMs = std::min<qint64>(totalMs / 4, 300000);

  while (run.elapsed() < totalMs && hangs == 0) {
    ASSERT_NO_FATAL_FAILURE(OpenToolWindow());
    const qint64 phaseEnd = run.elapsed() + phaseMs;
    bool pulled = false;
    while (run.elapsed() < std::min(phaseEnd, totalMs)) {
      const qsizetype lost = LinkLosses();
      Serve(static_cast<int>(std::min<qint64>(200, std::max<qint64>(1, nextPull - run.elapsed()))));
      if (run.elapsed() >= nextPull) {
        // Mid-exchange: the monitor and the capture loop talk to the drive most of the time.
        ASSERT_NO_FATAL_FAILURE(PullAdapter());
        nextPull += pullMs;
        pulled = true;
        break;
      }
      if (LinkLosses() > lost) break;  // the faults alone lost the link: the engineer goes on
    }
    if (pulled) {
      // The pulled adapter shows as a lost link once the window next talks to the drive; the
      // engineer closes the dead window and opens the port again.
      QPointer<QWidget> w = ToolWindow();
      Wait("report the lost link", [&] { return !w || LinkLosses() > 0 || !tool->window->context().port.IsOpen(); });
      ASSERT_NO_FATAL_FAILURE(CloseToolWindow());
      ASSERT_NO_FATAL_FAILURE(Reopen());
    } else {
      ASSERT_NO_FATAL_FAILURE(CloseToolWindow());
    }
    Tally();
    phase = phase == Phase::kMonitor ? Phase::kPosition : Phase::kMonitor;
    lostTotal += LinkLosses();
    tool->recorder->shown.clear();
    if (settledKiB == 0 && run.elapsed() >= settleMs) settledKiB = ResidentKiB();
    if (run.elapsed() >= nextReport) {
      Report("progress");
      nextReport += 30000;
    }
  }
  CloseToolWindow();
  Report("end");
  const long endKiB = ResidentKiB();
  std::printf("FAULTSOAK memory settled=%ldKiB end=%ldKiB growth=%ldKiB\n", settledKiB, endKiB,
              settledKiB ? endKiB - settledKiB : 0);

  EXPECT_EQ(hangs, 0);
  EXPECT_LT(maxGapMs, kHangMs) << "the tool stopped reacting for " << maxGapMs << " ms";
  EXPECT_EQ(Crossed(), 0u) << "requests crossed another sequence's exchange";
  EXPECT_LE(Interleaves(), DriveLinkTestPeer::Turns(tool->window->context().link).retries)
      << "the drives saw requests cross replies the tool was not retrying";
  EXPECT_GE(pulls, totalMs / pullMs - 1);
  EXPECT_EQ(reopens, pulls) << "every pulled adapter was followed by a reopened port";
  // Start-up noise: caches, fonts and pictures settle in the first minutes; after that, a
  // steady loop of windows and captures may not keep growing. Judged on long runs only.
  if (totalMs >= 600000 && settledKiB > 0) {
    EXPECT_LT(endKiB - settledKiB, 8 * 1024) << "memory grew from " << settledKiB << " to " << endKiB << " KiB";
  }
}

}  // namespace
}  // namespace kelvara
