// The tool against a drive whose replies are dropped, spoiled, late or followed by surplus
// bytes: however the line misbehaves, every value the tool takes is the drive's own answer to
// the request it sent. The drive holds a different value in every register the position window
// reads, so a reply taken for another request's shows as a wrong number in a box.
//
// A short run is part of the suite; scripts/value-soak.sh runs the long one:
//   KELVARA_SOAK_FAULTS   the emulator's fault options (default: the mixed fault set below)
//   KELVARA_SOAK_OPENINGS openings of the position window (default 10)
//   KELVARA_SOAK_MONITOR_S seconds of the digital monitor (default 8)
//   KELVARA_SOAK_SEED     the emulator's seed (default 7)
// It prints one summary line per test ("SOAK ...") for the record.
#include <QAction>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "e2e/emulator_process.h"
#include "e2e/tool_on_emulator.h"
#include "link/drive_link.h"
#include "support/drive_link_test_peer.h"
#include "support/event_wait.h"

namespace kelvara {
namespace {

using Request = test::EmulatorProcess::Request;

// Register -> value, all different, none a value another register holds or a write echoes.
const std::map<int, int> kDriveValues = {{6, 1234}, {7, 56}, {8, 789}, {13, 321},
                                         {14, 7},   {15, 5}, {18, 3000}, {19, 9999}};
// The box each register is shown in.
const std::map<int, int> kBoxOfRegister = {{6, 0}, {7, 1}, {8, 2}, {13, 4},
                                           {14, 5}, {15, 6}, {18, 7}, {19, 8}};

QString Env(const char* name, const QString& fallback) {
  const QByteArray v = qgetenv(name);
  return v.isEmpty() ? fallback : QString::fromLocal8Bit(v);
}

QString Hex(const QByteArray& bytes) {
  QString out;
  for (char c : bytes) {
    if (!out.isEmpty()) out += QLatin1Char(' ');
    out += QStringLiteral("%1").arg(static_cast<quint8>(c), 2, 16, QLatin1Char('0')).toUpper();
  }
  return out;
}

class ValueSoakE2E : public test::ToolOnEmulatorTest {
 protected:
  void SetUp() override {
    QFile state(stateDir.filePath("drive.state"));
    ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Text));
    for (const auto& [reg, value] : kDriveValues) state.write(QByteArray::number(reg) + "=" + QByteArray::number(value) + "\n");
    state.close();
    faults = Env("KELVARA_SOAK_FAULTS",
                 "--drop-replies p=0.1 --corrupt-crc p=0.05 --late-replies p=0.05 --surplus-bytes p=0.05")
                 .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList args = faults;
    args << "--state" << state.fileName() << "--seed" << Env("KELVARA_SOAK_SEED", "7");
    ASSERT_NO_FATAL_FAILURE(Connect(args));
    // Every reply the link takes as good, with the request it answered.
    QObject::connect(&link(), &DriveLink::HealthChanged, [this] {
      if (link().health().good == seenGood) return;
      seenGood = link().health().good;
      const auto& s = DriveLinkTestPeer::State(link());
      accepted.push_back({QByteArray(reinterpret_cast<const char*>(s.TxFrame.data()), 6), s.RxFrame});
    });
  }

  DriveLink& link() const { return tool->window->context().link; }
  int Count(const Request& r) const {
    const auto all = emulator->Requests();
    return static_cast<int>(std::count(all.begin(), all.end(), r));
  }
  int LinkLosses() const {
    return static_cast<int>(Messages().count(QStringLiteral("Please connection and restart\uFF01")));
  }

  // Every accepted reply is byte for byte one the drive sent. A spliced or corrupted frame
  // that happened to pass the checks, or a reply of one kind taken for another, fails here;
  // the boxes' own check below catches a genuine reply to another register.
  void ExpectAcceptedRepliesWereSent() {
    QSet<QString> sent;
    for (const QString& rep : emulator->LogLines("REP")) sent.insert(rep.toUpper());
    int unknown = 0;
    for (const auto& [request, reply] : accepted) {
      if (!sent.contains(Hex(reply))) ++unknown;
    }
    EXPECT_EQ(unknown, 0) << "accepted replies the drive never sent";
  }

  // Expected link losses for `exchanges` guarded exchanges when one attempt fails with
  // probability `pFail`: 12 failed attempts in a row.
  static double ExpectedLosses(double exchanges, double pFail) { return exchanges * std::pow(pFail, 12); }

  // Keeps the drive's request log of a failed run for reading afterwards.
  void KeepLogOnFailure(const char* what, bool anyway = false) {
    if (!HasFailure() && !anyway) return;
    const QString kept = QDir::temp().filePath(QStringLiteral("kelvara-soak-%1-%2.log").arg(QLatin1String(what)).arg(QCoreApplication::applicationPid()));
    QFile::remove(kept);
    QFile::copy(emulator->logPath(), kept);
    std::printf("SOAK log kept in %s\n", qPrintable(kept));
  }

  void Report(const char* what, int units, int losses, int wrong) {
    const LinkHealth& h = link().health();
    const QString line = QStringLiteral("SOAK %1 faults=[%2] units=%3 link-lost=%4 wrong-values=%5 good=%6 late=%7 timeouts=%8 rejected=%9 stale-bytes=%10")
                             .arg(QLatin1String(what), faults.join(' '))
                             .arg(units).arg(losses).arg(wrong)
                             .arg(h.good).arg(h.late).arg(h.timeouts).arg(h.rejected).arg(h.staleBytes);
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
    RecordProperty(what, line.toStdString());
  }

  QTemporaryDir stateDir;
  QStringList faults;
  quint64 seenGood = 0;
  std::vector<std::pair<QByteArray, QByteArray>> accepted;
};

TEST_F(ValueSoakE2E, PositionWindowOpeningsShowTheDrivesValues) {
  const int openings = Env("KELVARA_SOAK_OPENINGS", "10").toInt();
  int wrong = 0;
  int losses = 0;
  for (int i = 0; i < openings; ++i) {
    const int lostBefore = LinkLosses();
    const int stopsBefore = Count({6, 9, 0});
    tool->window->action("P_test")->trigger();
    QWidget* window = tool->window->FindChild(WindowKind::PositionTuning);
    EXPECT_NE(window, nullptr) << "opening " << i << ": " << Messages().join('|').toStdString();
    if (!window) {
      KeepLogOnFailure("openings");
      return;
    }
    // The opening ends with the test move's stop written, or with the link lost.
    ASSERT_TRUE(test::WaitFor([&] { return LinkLosses() > lostBefore || (Count({6, 9, 0}) > stopsBefore && CommIdle()); },
                              120000))
        << "opening " << i << " never ended";
    if (LinkLosses() > lostBefore) {
      ++losses;
    } else {
      for (const auto& [reg, box] : kBoxOfRegister) {
        auto* edit = window->findChild<QLineEdit*>(QStringLiteral("Text1(%1)").arg(box));
        if (edit->text() != QString::number(kDriveValues.at(reg))) {
          ++wrong;
          ADD_FAILURE() << "opening " << i << ": register " << reg << " shows " << edit->text().toStdString()
                        << ", the drive holds " << kDriveValues.at(reg);
          KeepLogOnFailure("openings");
        }
      }
    }
    auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(test::WaitFor([&] { return sub->close(); }, 20000)) << "opening " << i << ": window will not close";
    test::Serve(20);
  }
  // Each opening is 9 guarded exchanges; with these faults far fewer than one opening in a
  // thousand may lose the link (the script's long run reports the figure against the rate).
  EXPECT_LE(losses, std::max(1, openings / 100)) << Messages().join('|').toStdString();
  ExpectAcceptedRepliesWereSent();
  Report("openings", openings, losses, wrong);
  KeepLogOnFailure("openings", losses > 0);
}

TEST_F(ValueSoakE2E, MonitorTakesOnlyTheDrivesReplies) {
  const int seconds = Env("KELVARA_SOAK_MONITOR_S", "8").toInt();
  tool->window->action("ShowFigure")->trigger();
  QWidget* window = tool->window->FindChild(WindowKind::Monitor);
  ASSERT_NE(window, nullptr);
  int losses = 0;
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < seconds * 1000LL) {
    const int lostBefore = LinkLosses();
    test::Serve(200);
    if (LinkLosses() > lostBefore) {
      // The engineer closes the monitor and opens it again.
      ++losses;
      ASSERT_TRUE(test::WaitFor([&] { return CommIdle(); }, 20000));
      auto* sub = qobject_cast<QMdiSubWindow*>(tool->window->FindChild(WindowKind::Monitor)->parentWidget());
      ASSERT_TRUE(test::WaitFor([&] { return sub->close(); }, 20000));
      test::Serve(20);
      tool->window->action("ShowFigure")->trigger();
    }
  }
  const int refreshes = Count({3, 20, 600});
  EXPECT_GT(refreshes, 0);
  EXPECT_LE(losses, std::max(1, refreshes / 100)) << Messages().join('|').toStdString();
  ExpectAcceptedRepliesWereSent();
  Report("monitor", refreshes, losses, 0);
  KeepLogOnFailure("monitor", losses > 0);
}

}  // namespace
}  // namespace kelvara
