/*
 * Checks how ProtocolServer answers requests on virtual time. Each test builds a server over a
 * shared Drive and RegisterFile with a chosen config and fault plan. It hands in request bytes at
 * chosen instants and drains the line by polling NextWake and TakeOutput. It then compares the
 * bytes sent, the drive's parameters and the request log the server wrote. Byte pacing and
 * parameter stores go through hooks, so the tests control the time per byte and whether a store
 * fails.
 */
#include "emulator/protocol_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/drive.h"
#include "emulator/register_file.h"
#include "test_frames.h"

namespace kelvara::emulator {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::CrcChecks;
using testing::ReadRequest;
using testing::RequestBytes;
using testing::WriteRequest;

constexpr Nanos kMs = kNanosPerMs;
constexpr Nanos kByte = 260'417;  // 10 bits at 38400 baud

// One parsed log line: the kind word (REQ, REP, NOREPLY, FAULT, WARN, JUNK) and the text after it,
// with the separating space removed.
struct LogLine {
  std::string kind;
  std::string payload;
};

// The server on virtual time: requests are handed in at chosen instants and the line is read
// out up to a chosen instant, so every timing rule is checked exactly and without waiting.
class ProtocolServerTest : public ::testing::Test {
 protected:
  // Can be called several times in one test; the loop tests expect each call to begin with an
  // empty log, because they check the whole LogKinds list after every Start. The first hook paces
  // output at kByte per byte. The second hook is the store hook: it counts calls and returns
  // store_error_, which FailedStoreIsWarnedAndNotAnswered sets to make a store fail and clears to
  // let it succeed.
  void Start(const ServerConfig& config = {}, const FaultSpecs& faults = {}) {
    // The old server is destroyed first because it holds references to plan_ and the log, which
    // are both replaced below.
    server_.reset();
    log_path_ = (std::filesystem::temp_directory_path() /
                 ("ktr425-server-test-" + std::to_string(::getpid()) + ".log"))
                    .string();
    // A start time of 0 makes the logged seconds equal the virtual instants the tests use.
    log_ = std::make_unique<RequestLog>(log_path_, 0, nullptr);
    plan_ = FaultPlan(faults, 1);
    server_ = std::make_unique<ProtocolServer>(config, file_, plan_, *log_,
                                               ProtocolServer::Hooks{[] { return kByte; },
                                                                     [this] {
                                                                       ++stores_;
                                                                       return store_error_;
                                                                     }});
  }
  // The server goes before the log because it writes to it.
  void TearDown() override {
    server_.reset();
    log_.reset();
    std::filesystem::remove(log_path_);
  }

  // `at` is the virtual arrival instant; tests send one byte per call to model a request trickling
  // in, or several frames in one call to model a burst.
  void Send(const Bytes& bytes, Nanos at) { server_->OnInput(bytes, at); }

  // Everything the line carries up to `until`, polled when the server asks to be.
  Bytes LineUntil(Nanos until) {
    Bytes out;
    // Stops at the first wake later than `until` without taking it, so the next call carries on
    // from there; the tests rely on this when they check the byte counts of successive windows.
    while (auto wake = server_->NextWake()) {
      if (*wake > until) break;
      const Bytes due = server_->TakeOutput(*wake);
      out.insert(out.end(), due.begin(), due.end());
    }
    return out;
  }

  // Re-reads the whole file on each call; each line is "seconds kind payload".
  std::vector<LogLine> Log() const {
    std::vector<LogLine> lines;
    std::ifstream in(log_path_);
    std::string time;
    std::string kind;
    std::string payload;
    while (in >> time >> kind) {
      // getline keeps the space after the kind; substr(1) drops it, and an empty payload stays
      // empty.
      std::getline(in, payload);
      lines.push_back({kind, payload.empty() ? payload : payload.substr(1)});
    }
    return lines;
  }

  std::vector<std::string> LogKinds() const {
    std::vector<std::string> kinds;
    for (const LogLine& line : Log()) kinds.push_back(line.kind);
    return kinds;
  }

  int Count(const std::string& kind) const {
    int n = 0;
    // Each match adds the bool's value, 1.
    for (const LogLine& line : Log()) n += line.kind == kind;
    return n;
  }

  // Declared before file_ because file_ is built from it; neither is rebuilt by Start, so
  // parameter writes persist across Start calls within one test.
  Drive drive_;
  RegisterFile file_{drive_};
  FaultPlan plan_;
  std::string log_path_;
  std::unique_ptr<RequestLog> log_;
  std::unique_ptr<ProtocolServer> server_;
  // Number of store hook calls, whether they succeed or fail.
  int stores_ = 0;
  std::string store_error_;
};

// With the default config the first byte is complete one byte time after a 1 ms latency. One more
// byte follows every kByte: 3 bytes by kMs+3·kByte, 4 more by +7, and the last by +8, eight in
// all.
TEST_F(ProtocolServerTest, ReplyStartsAfterTheLatencyAndIsPacedByteByByte) {
  Start();
  Send(ReadRequest(0, 1), 0);
  EXPECT_TRUE(LineUntil(kMs + kByte - 1).empty());
  EXPECT_EQ(LineUntil(kMs + 3 * kByte).size(), 3u);
  EXPECT_EQ(LineUntil(kMs + 7 * kByte).size(), 4u);
  EXPECT_EQ(LineUntil(kMs + 8 * kByte).size(), 1u);
  EXPECT_EQ(LogKinds(), (std::vector<std::string>{"REQ", "REP"}));
  // This is the frame BuildReadReply gives for one register holding 2000, the factory value of
  // register 0.
  EXPECT_EQ(Log()[1].payload, "01 03 00 02 07 D0 E7 A6");
}

TEST_F(ProtocolServerTest, ZeroLatencyStartsAtOnce) {
  ServerConfig config;
  config.latency = 0;
  Start(config);
  Send(ReadRequest(16, 10), 0);
  // Ten registers give a 26-byte reply: with no latency the first byte is done at kByte and the
  // other 25 by 26·kByte.
  EXPECT_EQ(LineUntil(kByte).size(), 1u);
  EXPECT_EQ(LineUntil(26 * kByte).size(), 25u);
}

TEST_F(ProtocolServerTest, WriteIsEchoedAndTakesEffect) {
  Start();
  const Bytes request = WriteRequest(6, 750);
  Send(request, 0);
  EXPECT_EQ(LineUntil(100 * kMs), request);
  // Register 6 maps to position_kp.
  EXPECT_EQ(drive_.parameters().position_kp, 750);
}

TEST_F(ProtocolServerTest, RequestsTheDriveDoesNotServeGetNoReply) {
  struct Case {
    Bytes request;
    const char* reason;
  };
  // Device 2 is another drive, and device 0 with function 6 is the broadcast write; both count as
  // other-device. Functions 4 and 16 are not served. Counts of 0 and 1001 are outside what a read
  // accepts.
  for (const Case& c : {Case{RequestBytes(2, 3, 0, 1), "other-device"}, Case{RequestBytes(0, 6, 0, 5), "other-device"},
                        Case{RequestBytes(1, 4, 0, 1), "bad-function"}, Case{RequestBytes(1, 16, 0, 1), "bad-function"},
                        Case{ReadRequest(0, 0), "bad-count"}, Case{ReadRequest(20, 1001), "bad-count"}}) {
    Start();
    Send(c.request, 0);
    EXPECT_TRUE(LineUntil(1000 * kMs).empty()) << c.reason;
    ASSERT_EQ(LogKinds(), (std::vector<std::string>{"REQ", "NOREPLY"})) << c.reason;
    EXPECT_EQ(Log()[1].payload, c.reason);
  }
  // drive_ outlives every Start in the loop, so this covers the broadcast write of register 0
  // (current_kp) sent in the second case.
  EXPECT_EQ(drive_.parameters().current_kp, 2000);  // the broadcast write was not applied
}

TEST_F(ProtocolServerTest, SilentDriveNeitherAnswersNorActs) {
  ServerConfig config;
  config.silent = true;
  Start(config);
  Send(WriteRequest(0, 1), 0);
  EXPECT_TRUE(LineUntil(1000 * kMs).empty());
  EXPECT_EQ(Log()[1].payload, "silent");
  EXPECT_EQ(drive_.parameters().current_kp, 2000);
}

TEST_F(ProtocolServerTest, SilentAfterAnswersTheFirstRequestsThenNeitherAnswersNorActs) {
  ServerConfig config;
  config.silent_after = 2;
  Start(config);
  for (std::uint16_t kp : {11, 12, 13, 14}) {
    // Request kp is sent at kp·100 ms and the line is read 50 ms later; for example, kp 13 is sent
    // at 1300 ms and read up to 1350 ms.
    Send(WriteRequest(0, kp), kp * 100 * kMs);
    const Bytes line = LineUntil((kp * 100 + 50) * kMs);
    EXPECT_EQ(line, kp <= 12 ? WriteRequest(0, kp) : Bytes{}) << kp;
  }
  // The writes of 13 and 14 were never applied, so the last applied value is 12.
  EXPECT_EQ(drive_.parameters().current_kp, 12);
  EXPECT_EQ(LogKinds(), (std::vector<std::string>{"REQ", "REP", "REQ", "REP", "REQ", "NOREPLY", "REQ", "NOREPLY"}));
  EXPECT_EQ(Log()[5].payload, "silent");
}

TEST_F(ProtocolServerTest, DroppedRepliesStillActOnTheDrive) {
  FaultSpecs faults;
  // A count of 2 means the first two requests the drive serves lose their reply.
  faults.drop = {FaultSpec::Kind::kCount, 2, 0};
  Start({}, faults);
  Send(RequestBytes(2, 3, 0, 1), 0);  // not for this drive: does not use up a fault
  for (std::uint16_t kp : {11, 12, 13}) Send(WriteRequest(0, kp), kp * 100 * kMs);
  EXPECT_EQ(LineUntil(2000 * kMs), WriteRequest(0, 13));
  EXPECT_EQ(drive_.parameters().current_kp, 13);
  // The NOREPLY at index 1 is the other-device request; those at 3 and 5 are the drops.
  EXPECT_EQ(LogKinds(), (std::vector<std::string>{"REQ", "NOREPLY", "REQ", "NOREPLY", "REQ", "NOREPLY", "REQ", "REP"}));
  EXPECT_EQ(Log()[3].payload, "drop");
}

// A write applied by the drive whose reply is lost; reads are answered and do not count.
TEST_F(ProtocolServerTest, DroppedWriteRepliesStillApplyTheWriteAndSpareReads) {
  FaultSpecs faults;
  // Only writes use up this count, so the reads at indices 0 and 2 are answered.
  faults.drop_write = {FaultSpec::Kind::kCount, 2, 0};
  Start({}, faults);
  const Bytes read = ReadRequest(0, 1);
  const Bytes requests[] = {read, WriteRequest(0, 11), read, WriteRequest(0, 12), WriteRequest(0, 13)};
  std::vector<Bytes> replies;
  for (std::size_t i = 0; i < std::size(requests); ++i) {
    // Requests are 100 ms apart and each window ends 90 ms after its request, so each reply lands
    // in its own slot of `replies`.
    const Nanos at = static_cast<Nanos>(i) * 100 * kMs;
    Send(requests[i], at);
    replies.push_back(LineUntil(at + 90 * kMs));
  }
  EXPECT_EQ(drive_.parameters().current_kp, 13);
  EXPECT_EQ(LogKinds(), (std::vector<std::string>{"REQ", "REP", "REQ", "NOREPLY", "REQ", "REP", "REQ",
                                                  "NOREPLY", "REQ", "REP"}));
  EXPECT_TRUE(replies[1].empty());
  EXPECT_TRUE(replies[3].empty());
  // The read between the writes already shows the first write applied.
  ASSERT_EQ(replies[2].size(), 8u);  // the byte count takes two bytes
  // After device, function and the two byte-count bytes, bytes 4 and 5 are register 0 high then
  // low: 0 and 11.
  EXPECT_EQ(replies[2][4], 0);
  EXPECT_EQ(replies[2][5], 11);
  EXPECT_EQ(replies[4], WriteRequest(0, 13));
}

TEST_F(ProtocolServerTest, SpoiledReplies) {
  const Bytes request = ReadRequest(0, 1);
  const Bytes good = {0x01, 0x03, 0x00, 0x02, 0x07, 0xD0, 0xE7, 0xA6};
  struct Case {
    // Pointer to member: each case sets a different fault field of FaultSpecs to the same spec.
    FaultSpec FaultSpecs::*fault;
    const char* name;
  };
  for (const Case& c : {Case{&FaultSpecs::corrupt_crc, "corrupt-crc"}, Case{&FaultSpecs::wrong_device, "wrong-device"},
                        Case{&FaultSpecs::surplus, "surplus"}}) {
    SCOPED_TRACE(c.name);
    FaultSpecs faults;
    // A count of 1 spoils only the first reply.
    faults.*c.fault = {FaultSpec::Kind::kCount, 1, 0};
    Start({}, faults);
    Send(request, 0);
    const Bytes spoiled = LineUntil(100 * kMs);
    Send(request, 200 * kMs);
    EXPECT_EQ(LineUntil(300 * kMs), good);  // only the first request is hit
    // The FAULT line comes before the REP of the spoiled reply.
    EXPECT_EQ(LogKinds(), (std::vector<std::string>{"REQ", "FAULT", "REP", "REQ", "REP"}));
    EXPECT_EQ(Log()[1].payload, c.name);

    const std::string name = c.name;
    if (name == "corrupt-crc") {
      ASSERT_EQ(spoiled.size(), good.size());
      // Everything except the final two CRC bytes matches the good reply.
      EXPECT_TRUE(std::equal(good.begin(), good.end() - 2, spoiled.begin()));
      EXPECT_FALSE(CrcChecks(spoiled));
    } else if (name == "wrong-device") {
      ASSERT_EQ(spoiled.size(), good.size());
      EXPECT_EQ(spoiled[0], 2);
      EXPECT_TRUE(std::equal(good.begin() + 1, good.end() - 2, spoiled.begin() + 1));
      // Byte 0 is changed and the CRC is recomputed, so the frame still passes the CRC check.
      EXPECT_TRUE(CrcChecks(spoiled));
    } else {
      Bytes expected = good;
      expected.insert(expected.end(), std::begin(kSurplusBytes), std::end(kSurplusBytes));
      EXPECT_EQ(spoiled, expected);
      // The REP line holds the good reply followed by the surplus bytes.
      EXPECT_EQ(Log()[2].payload, "01 03 00 02 07 D0 E7 A6 00 5A FF");  // logged as sent
    }
  }
}

TEST_F(ProtocolServerTest, LateReplyWaitsTheLateDelay) {
  ServerConfig config;
  config.late_delay = 200 * kMs;
  FaultSpecs faults;
  faults.late = {FaultSpec::Kind::kCount, 1, 0};
  Start(config, faults);
  Send(ReadRequest(0, 1), 0);
  // 201 ms is the 200 ms late delay plus the 1 ms latency; the 8 bytes then follow at byte pace.
  EXPECT_TRUE(LineUntil(201 * kMs).empty());
  EXPECT_EQ(LineUntil(201 * kMs + 8 * kByte).size(), 8u);
  EXPECT_EQ(Log()[1].payload, "late");
}

TEST_F(ProtocolServerTest, StoreCommandSavesAndAnswersAfterTheStoringDelay) {
  ServerConfig config;
  config.save_delay = 50 * kMs;
  Start(config);
  const Bytes request = WriteRequest(12, 1);
  Send(request, 0);
  // The store hook runs when the request arrives, before any reply time passes.
  EXPECT_EQ(stores_, 1);
  // 50 ms of storing delay plus the 1 ms latency.
  EXPECT_TRUE(LineUntil(51 * kMs).empty());
  EXPECT_EQ(LineUntil(51 * kMs + 8 * kByte), request);

  // Only value 1 on register 12 triggers a store.
  Send(WriteRequest(12, 0), 100 * kMs);  // not the store value: answered without delay
  EXPECT_EQ(LineUntil(101 * kMs + 8 * kByte).size(), 8u);
  EXPECT_EQ(stores_, 1);
}

TEST_F(ProtocolServerTest, FailedStoreIsWarnedAndNotAnswered) {
  store_error_ = "disk full";
  Start();
  Send(WriteRequest(12, 1), 0);
  EXPECT_TRUE(LineUntil(1000 * kMs).empty()) << "a failed store is never confirmed";
  ASSERT_EQ(Count("WARN"), 1);
  // Log()[1] is the WARN line, and it carries the store hook's error text.
  EXPECT_NE(Log()[1].payload.find("disk full"), std::string::npos);
  EXPECT_EQ(LogKinds(), (std::vector<std::string>{"REQ", "WARN", "NOREPLY"}));
  EXPECT_EQ(Log()[2].payload, "store-failed");

  // Once the memory works again, the next save is answered.
  store_error_.clear();
  Send(WriteRequest(12, 1), 1000 * kMs);
  EXPECT_EQ(LineUntil(2000 * kMs), WriteRequest(12, 1));
  // The failed attempt is counted too, so this is the second call.
  EXPECT_EQ(stores_, 2);
}

TEST_F(ProtocolServerTest, RequestDuringAReplyIsWarnedOnceAndServedAfterIt) {
  Start();
  const Bytes trace = ReadRequest(20, 600);  // 1206 bytes, about 314 ms on the line
  const Bytes second = ReadRequest(0, 1);
  Send(trace, 0);
  // The second request arrives one byte per millisecond from 50 ms, all inside the roughly 314 ms
  // the trace reply occupies.
  for (std::size_t i = 0; i < second.size(); ++i) Send({second[i]}, 50 * kMs + static_cast<Nanos>(i) * kMs);
  const Bytes line = LineUntil(2000 * kMs);
  // 1206 bytes are 2 header bytes, 2 count bytes, 1200 data bytes and 2 CRC bytes; the second
  // reply follows whole.
  ASSERT_EQ(line.size(), 1206u + 8u);
  EXPECT_EQ(Bytes(line.end() - 8, line.end()), (Bytes{0x01, 0x03, 0x00, 0x02, 0x07, 0xD0, 0xE7, 0xA6}));
  // One warning for the overlapping request, although it arrived in eight separate inputs.
  EXPECT_EQ(Count("WARN"), 1);
  // The WARN is logged straight after the trace's REQ.
  EXPECT_NE(Log()[1].payload.find("interleaved"), std::string::npos);

  // Once the line is quiet, requests are fine again; a later overlap is warned again.
  Send(second, 3000 * kMs);
  // By 3000 ms the trace reply has long finished.
  LineUntil(3100 * kMs);
  EXPECT_EQ(Count("WARN"), 1);
  Send(trace, 4000 * kMs);
  // 100 ms into the second trace reply, so this overlaps it and warns again.
  Send(second, 4100 * kMs);
  LineUntil(6000 * kMs);
  EXPECT_EQ(Count("WARN"), 2);
}

TEST_F(ProtocolServerTest, TwoRequestsInOneBurstAreInterleaved) {
  Start();
  Bytes burst = ReadRequest(0, 1);
  const Bytes second = ReadRequest(1, 1);
  burst.insert(burst.end(), second.begin(), second.end());
  Send(burst, 0);
  // Both requests are answered, 8 bytes each, one after the other.
  EXPECT_EQ(LineUntil(1000 * kMs).size(), 16u);
  EXPECT_EQ(Count("WARN"), 1);
}

TEST_F(ProtocolServerTest, RequestWhileALateReplyIsPendingIsNotInterleaving) {
  FaultSpecs faults;
  faults.late = {FaultSpec::Kind::kCount, 1, 0};
  Start({}, faults);
  Send(ReadRequest(0, 1), 0);
  Send(ReadRequest(1, 1), 100 * kMs);  // the tool gave up on the first reply
  // The late reply had not yet started on the line, so nothing overlapped it.
  EXPECT_EQ(LineUntil(1000 * kMs).size(), 16u);
  EXPECT_EQ(Count("WARN"), 0);
}

// A drive answers in order, so a reply queued behind a late one comes late too: the tool's
// retries while it waits are no interleaving. Once the queue has drained, an overlap is one.
TEST_F(ProtocolServerTest, RepliesQueuedBehindALateOneAreLateToo) {
  FaultSpecs faults;
  faults.late = {FaultSpec::Kind::kCount, 1, 0};
  Start({}, faults);
  Send(ReadRequest(0, 1), 0);
  Send(ReadRequest(1, 1), 50 * kMs);   // answered only after the late reply
  Send(ReadRequest(1, 1), 100 * kMs);  // a retry while that one waits
  // All three requests get 8-byte replies.
  EXPECT_EQ(LineUntil(1000 * kMs).size(), 24u);
  EXPECT_EQ(Count("WARN"), 0);
  Send(ReadRequest(0, 1), 1000 * kMs);
  Send(ReadRequest(0, 1), 1001 * kMs);  // while that reply is being sent
  LineUntil(2000 * kMs);
  EXPECT_EQ(Count("WARN"), 1);
}

TEST_F(ProtocolServerTest, GarbageIsLoggedAsJunkAndTheRequestStillServed) {
  Start();
  Bytes stream = {0xDE, 0xAD};
  const Bytes request = ReadRequest(0, 1);
  stream.insert(stream.end(), request.begin(), request.end());
  // One byte per millisecond, the two garbage bytes first.
  for (std::size_t i = 0; i < stream.size(); ++i) Send({stream[i]}, static_cast<Nanos>(i) * kMs);
  EXPECT_EQ(LineUntil(1000 * kMs).size(), 8u);
  const auto log = Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].kind, "JUNK");
  // Junk is logged as upper-case hex bytes separated by spaces, before the REQ it preceded.
  EXPECT_EQ(log[0].payload, "DE AD");
  EXPECT_EQ(log[1].kind, "REQ");
}

TEST_F(ProtocolServerTest, TrailingJunkIsLoggedOnceTheLineIsQuiet) {
  Start();
  const Bytes noise = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Send(noise, 0);
  // Polls far past the input so the server gets the quiet period after which the test expects the
  // junk to be logged.
  LineUntil(1000 * kMs);
  ASSERT_EQ(LogKinds(), std::vector<std::string>{"JUNK"});
  EXPECT_EQ(Log()[0].payload, "01 02");  // the last seven bytes may still begin a request
}

}  // namespace
}  // namespace kelvara::emulator
