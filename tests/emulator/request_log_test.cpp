/*
 * Checks the request log format. Each entry is written as one line holding seconds since the start
 * instant, the kind and the payload: frames and junk as hex bytes, everything else as text.
 * Warnings also go to the given warnings stream with a fixed prefix. A log whose file cannot be
 * opened reports ok() as false.
 */
#include "emulator/request_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::emulator {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RequestLogTest, LinesCarrySecondsKindAndPayload) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("ktr425-log-test-" + std::to_string(::getpid()))).string();
  // A temporary stream stands in for the warnings output, so the warning line can be read back.
  std::FILE* warnings = std::tmpfile();
  {
    const Nanos start = 5'000'000'000;
    RequestLog log(path, start, warnings);
    ASSERT_TRUE(log.ok());
    const std::vector<std::uint8_t> save = {0x01, 0x06, 0x00, 0x0C, 0x00, 0x01, 0x88, 0x09};
    log.Request(start + 1'500'000, save);
    // Lines are flushed at once: a test may read the log while the emulator runs.
    EXPECT_EQ(ReadAll(path), "0.001500 REQ 01 06 00 0C 00 01 88 09\n");
    // 61 234 567 ns is logged as 0.061234: the seconds are cut to six decimals, not rounded.
    log.Reply(start + 61'234'567, save);
    log.NoReply(start + 2'000'000'000, "drop");
    log.Fault(start + 2'000'000'000, "late surplus");
    log.Junk(start + 2'000'000'000, std::vector<std::uint8_t>{0xAB});
    // 12 345 678 901 ns becomes 12.345678, again with the extra digits dropped.
    log.Warn(start + 12'345'678'901, "interleaved request");
  }
  // The block above has destroyed the log before this final read.
  EXPECT_EQ(ReadAll(path),
            "0.001500 REQ 01 06 00 0C 00 01 88 09\n"
            "0.061234 REP 01 06 00 0C 00 01 88 09\n"
            "2.000000 NOREPLY drop\n"
            "2.000000 FAULT late surplus\n"
            "2.000000 JUNK AB\n"
            "12.345678 WARN interleaved request\n");
  // The stream must be rewound before reading back what the log wrote.
  std::rewind(warnings);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, warnings), nullptr);
  EXPECT_STREQ(line, "ktr425-emulator: warning: interleaved request\n");
  std::fclose(warnings);
  std::filesystem::remove(path);
}

TEST(RequestLogTest, UnopenableLogIsReported) {
  RequestLog log("/nonexistent-folder/for/sure/log", 0, nullptr);
  EXPECT_FALSE(log.ok());
}

}  // namespace
}  // namespace kelvara::emulator
