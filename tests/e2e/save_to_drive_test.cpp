// Save to drive, end to end: the tool's menu command against the emulator over a pty.
#include <QAction>

#include <gtest/gtest.h>

#include "e2e/emulator_process.h"
#include "e2e/tool_session.h"
#include "e2e/wire_check.h"
#include "support/drive_link_test_peer.h"
#include "support/event_wait.h"

namespace kelvara {
namespace {

// One save scenario: the emulator's fault options, the least number of requests expected on the
// line, and the exact messages the tool must show.
struct SaveCase {
  const char* name;
  QStringList emulatorArgs;
  int requests;  // on an idle machine; the ones beyond the first are the faults' retries
  QStringList messages;  // every message shown, in order
  // When false, no save succeeds, and the request count must match exactly rather than as a
  // minimum.
  bool saved = true;
};

// Lets gtest print a failing case by its name.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveToDriveE2E : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveToDriveE2E, RequestsOnTheLineAndMessages) {
  const SaveCase& c = GetParam();
  test::EmulatorProcess emulator(c.emulatorArgs);
  ASSERT_TRUE(emulator.started()) << emulator.error().toStdString();
  test::ToolSession tool;
  ASSERT_TRUE(tool.OpenPort());

  tool.window->action(QStringLiteral("SaveToEEprogram"))->trigger();
  ASSERT_TRUE(tool.WaitForMessages(c.messages.size()));
  // Serving events for 300 ms gives any extra message time to arrive, so the exact comparison
  // below would catch it.
  test::Serve(300);  // nothing more may follow
  EXPECT_EQ(tool.recorder->texts(), c.messages);
  const QString last = tool.recorder->shown.back().title;
  // A last message of success must carry the "Prompt!" title, and any other last message must
  // carry the error title.
  EXPECT_EQ(last, c.messages.back() == "Download successfully!" ? QString("Prompt!")
                                                                 : QString::fromUtf8("Com Error！"));

  const QStringList requests = emulator.LogLines("REQ");
  // Retries resend the request byte for byte, so every logged request must be this same frame.
  for (const QString& r : requests) EXPECT_EQ(r, "01 06 00 0C 00 01 88 09");
  const LinkTurns& turns = DriveLinkTestPeer::Turns(tool.window->context().link);
  if (c.saved) {
    // The faults cost their retries; a busy machine may add legal ones, never another save.
    EXPECT_GE(requests.size(), c.requests);
    // With the link's recorded retries removed, exactly one request is left: the single save the
    // menu command asked for.
    EXPECT_EQ(test::DropRetries(emulator.Requests(), turns).size(), 1u);
  } else {
    // For Silent, all 12 requests go unanswered before the error is shown.
    EXPECT_EQ(requests.size(), c.requests);
  }
  test::ExpectNoCrossing(tool.window->context().link, emulator);
  for (const QString& warning : emulator.LogLines("WARN")) {
    EXPECT_TRUE(warning.contains("interleaved")) << warning.toStdString();
  }
}

const QString kCrcFailed = QStringLiteral("CRC failed!");
const QString kSaved = QStringLiteral("Download successfully!");

// For example, CorruptedCrcTwice has two spoiled replies. Each one shows "CRC failed!" and costs a
// retry, which gives 3 requests, followed by the success message.
INSTANTIATE_TEST_SUITE_P(
    Drive, SaveToDriveE2E,
    ::testing::Values(
        SaveCase{"AnswersAtOnce", {}, 1, {kSaved}},
        SaveCase{"Silent", {"--silent"}, 12, {QString::fromUtf8("Com Error！")}, false},
        SaveCase{"AnswersOnlyTheThirdRequest", {"--drop-replies", "2"}, 3, {kSaved}},
        SaveCase{"CorruptedCrcTwice", {"--corrupt-crc", "2"}, 3, {kCrcFailed, kCrcFailed, kSaved}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no port opened, the command only asks for one to be configured, and the emulator sees no
// request.
TEST(SaveToDriveE2ESingle, ClosedPortSendsNothing) {
  test::EmulatorProcess emulator;
  ASSERT_TRUE(emulator.started());
  test::ToolSession tool;
  tool.window->action(QStringLiteral("SaveToEEprogram"))->trigger();
  ASSERT_TRUE(tool.WaitForMessages(1));
  EXPECT_EQ(tool.recorder->texts(), QStringList{"Please configure COM first!"});
  test::Serve(100);
  EXPECT_TRUE(emulator.LogLines("REQ").isEmpty());
}

}  // namespace
}  // namespace kelvara
