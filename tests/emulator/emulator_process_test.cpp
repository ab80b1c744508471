// The real ktr425-emulator program on a real pseudo-terminal, driven as the tool drives it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/usage_text.h"
#include "test_frames.h"

extern char** environ;

namespace kelvara::emulator {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::CrcChecks;
using testing::ReadRequest;
using testing::WriteRequest;

// Guards against a hang only; nothing here measures speed.
constexpr int kPatienceMs = 10'000;

// Reads the whole file into a string; a file that cannot be opened yields an empty string, so the
// checks on it fail instead of throwing.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts log lines whose second word equals `kind`, reading each line as a time word, a kind word
// and the rest. A line " REQ 01 03 00 00 00 01 84 0A" after its time counts as one REQ. This
// assumes every line has at least those two words.
int CountLines(const std::string& log, const std::string& kind) {
  std::istringstream in(log);
  std::string time;
  std::string k;
  std::string rest;
  int n = 0;
  while (in >> time >> k) {
    std::getline(in, rest);
    n += k == kind;
  }
  return n;
}

// A scratch folder per test.
class TempDir {
 public:
  // Builds the folder name from suite, test and process id, so concurrent runs do not share a
  // folder. Each '/' becomes '_' because parameterised names such as "Signals/ComLinkTest" contain
  // it. Any leftover folder of the same name is removed before creating a fresh one.
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("ktr425-e2e-") + info->test_suite_name() + "-" + info->name() + "-" +
                       std::to_string(getpid());
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = fs::temp_directory_path() / name;
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // Removes the folder with everything the test or the emulator wrote into it, state files and
  // logs included.
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The emulator as a child process: stdout on a pipe (its first line is the port), stderr into
// a file.
class EmulatorProcess {
 public:
  // Builds the child's standard streams with spawn file actions: stdout onto the write end of a
  // pipe, and stderr opened and truncated onto `stderr_path_` inside the child.
  EmulatorProcess(const std::vector<std::string>& args, const fs::path& dir,
                  const std::vector<std::string>& env_overrides = {})
      : stderr_path_(dir / "stderr.txt") {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the duplicated descriptor 1 stays open in the child, so the parent's reads see end of
    // file once the child exits or closes stdout.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    // argv[0] is the program path itself; the given arguments follow it, and the array ends with a
    // null pointer as exec requires.
    std::vector<std::string> argv_text = {KTR425_EMULATOR_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Copies the test's environment, dropping each entry whose name (text before '=') matches an
    // override's name, then appends the overrides. For example, "XDG_CONFIG_HOME=/tmp/x" replaces
    // any inherited XDG_CONFIG_HOME.
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      bool overridden = false;
      for (const auto& o : env_overrides) overridden |= entry.substr(0, entry.find('=')) == o.substr(0, o.find('='));
      if (!overridden) env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), env_overrides.begin(), env_overrides.end());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // posix_spawn reports failure through its return value rather than errno, hence strerror(rc).
    const int rc = posix_spawn(&pid_, KTR425_EMULATOR_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its copy of the write end; otherwise the pipe never reaches end of
    // file and AllOutput would only end on the patience timeout.
    close(out[1]);
    stdout_ = out[0];
    if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
  }

  // Kills and reaps a child that Stop or Wait has not already reaped; Wait sets pid_ to -1, so a
  // stopped child is not signalled again.
  ~EmulatorProcess() {
    if (pid_ > 0) Stop(SIGKILL);
    if (stdout_ >= 0) close(stdout_);
  }

  // The first line of output: the slave path, once the drive is ready. Empty if it never came.
  std::string FirstLine() {
    // Reads one byte at a time so nothing after the newline is taken from the pipe. A timeout
    // gives an empty string even if part of a line had come; end of file returns what was read,
    // which is empty for a program that exits without output.
    std::string line;
    char c = 0;
    while (true) {
      pollfd fd = {stdout_, POLLIN, 0};
      if (poll(&fd, 1, kPatienceMs) <= 0) return {};
      if (read(stdout_, &c, 1) != 1) return line;
      if (c == '\n') return line;
      line.push_back(c);
    }
  }

  // Everything it writes to stdout until it closes it.
  std::string AllOutput() {
    // Collects output until end of file or until 10 s pass with nothing to read.
    std::string out;
    char buffer[4096];
    while (true) {
      pollfd fd = {stdout_, POLLIN, 0};
      if (poll(&fd, 1, kPatienceMs) <= 0) return out;
      const ssize_t got = read(stdout_, buffer, sizeof buffer);
      if (got <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // Sends the signal and returns the exit code (128 + signal if it was killed by one).
  int Stop(int signal) {
    kill(pid_, signal);
    return Wait();
  }

  // Blocks until the child exits. A normal exit gives its status; a death by signal gives 128 plus
  // the signal, e.g. 137 for SIGKILL.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Rereads the file on each call, so it shows whatever the child has written so far.
  std::string Stderr() const { return ReadFile(stderr_path_); }

 private:
  fs::path stderr_path_;
  pid_t pid_ = -1;
  int stdout_ = -1;
};

// The tool's end of the line: raw, 38400 baud, requests sent a byte at a time about 1 ms apart.
class SerialPort {
 public:
  // O_NONBLOCK keeps the open from blocking on the terminal; raw mode stops the line discipline
  // from translating or buffering bytes; the flush drops anything left over from an earlier user
  // of the port.
  explicit SerialPort(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios settings{};
    tcgetattr(fd_, &settings);
    cfmakeraw(&settings);
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);
    tcsetattr(fd_, TCSANOW, &settings);
    tcflush(fd_, TCIOFLUSH);
  }
  ~SerialPort() {
    if (fd_ >= 0) close(fd_);
  }
  bool is_open() const { return fd_ >= 0; }

  // A failed ASSERT here returns only from Send; the test goes on and fails again on the missing
  // reply.
  void Send(const Bytes& bytes) {
    for (std::uint8_t b : bytes) {
      ASSERT_EQ(write(fd_, &b, 1), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Reads until n bytes have come (or the patience runs out: then fewer are returned).
  Bytes Receive(std::size_t n) {
    Bytes out;
    std::uint8_t buffer[2048];
    while (out.size() < n) {
      pollfd fd = {fd_, POLLIN, 0};
      if (poll(&fd, 1, kPatienceMs) <= 0) break;
      const ssize_t got = read(fd_, buffer, std::min(sizeof buffer, n - out.size()));
      if (got > 0) out.insert(out.end(), buffer, buffer + got);
    }
    return out;
  }

  Bytes Exchange(const Bytes& request, std::size_t reply_size) {
    Send(request);
    return Receive(reply_size);
  }

 private:
  int fd_ = -1;
};

// Builds an 8-byte read reply for one register. Address 1 and function 3 come first, then the
// two-byte byte count 00 02, then the value big-endian, then the CRC low byte first. For 2000 this
// gives 01 03 00 02 07 D0 E7 A6, the reply checked below.
Bytes OneRegisterReply(std::uint16_t value) {
  Bytes reply = {0x01, 0x03, 0x00, 0x02, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  const std::uint16_t crc = Crc16Modbus(reply);
  reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  reply.push_back(static_cast<std::uint8_t>(crc >> 8));
  return reply;
}

TEST(EmulatorProcessTest, ServesReadsAndWritesOverThePty) {
  TempDir dir;
  const fs::path log = dir.path() / "requests.log";
  EmulatorProcess emulator({"--no-state", "--log", log.string()}, dir.path());
  const std::string path = emulator.FirstLine();
  ASSERT_TRUE(path.starts_with("/dev/pts/")) << path << emulator.Stderr();
  {
    SerialPort port(path);
    ASSERT_TRUE(port.is_open());
    // Reply sizes follow 4 header bytes + 2 per register + 2 CRC bytes: 8 for one register, 26 for
    // ten, 1206 for the 600-register trace.
    EXPECT_EQ(port.Exchange(ReadRequest(0, 1), 8), (Bytes{0x01, 0x03, 0x00, 0x02, 0x07, 0xD0, 0xE7, 0xA6}));
    // A write is answered by echoing the request.
    EXPECT_EQ(port.Exchange(WriteRequest(6, 750), 8), WriteRequest(6, 750));

    const Bytes history = port.Exchange(ReadRequest(16, 10), 26);
    ASSERT_EQ(history.size(), 26u);
    EXPECT_EQ(history[3], 20);
    EXPECT_TRUE(CrcChecks(history));

    const Bytes trace = port.Exchange(ReadRequest(20, 600), 1206);
    ASSERT_EQ(trace.size(), 1206u);
    EXPECT_EQ(Bytes(trace.begin(), trace.begin() + 4), (Bytes{0x01, 0x03, 0x04, 0xB0}));
    EXPECT_TRUE(CrcChecks(trace));
  }
  // The tool closes and reopens the port: the drive is still there, settings and all.
  SerialPort reopened(path);
  // The first port was closed at the end of the block above, so this reopens the same slave path.
  EXPECT_EQ(reopened.Exchange(ReadRequest(6, 1), 8), OneRegisterReply(750));

  EXPECT_EQ(emulator.Stop(SIGTERM), 0);
  const std::string text = ReadFile(log);
  // Four exchanges on the first port and one on the reopened port make five requests and five
  // replies.
  EXPECT_EQ(CountLines(text, "REQ"), 5);
  EXPECT_EQ(CountLines(text, "REP"), 5);
  EXPECT_EQ(CountLines(text, "WARN"), 0);
  EXPECT_NE(text.find(" REQ 01 03 00 00 00 01 84 0A\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" REP 01 03 00 02 07 D0 E7 A6\n"), std::string::npos) << text;
}

TEST(EmulatorProcessTest, DroppedRepliesLeaveTheFirstTwoRequestsUnanswered) {
  TempDir dir;
  const fs::path log = dir.path() / "requests.log";
  EmulatorProcess emulator({"--no-state", "--drop-replies", "2", "--log", log.string()}, dir.path());
  const std::string path = emulator.FirstLine();
  ASSERT_FALSE(path.empty()) << emulator.Stderr();
  SerialPort port(path);
  // All three requests go out before any reply is read, so the reply order shows which ones were
  // answered.
  port.Send(ReadRequest(0, 1));
  port.Send(ReadRequest(1, 1));
  port.Send(ReadRequest(6, 1));
  // Had either of the first two been answered, its reply would come first.
  EXPECT_EQ(port.Receive(8), OneRegisterReply(600));
  const std::string text = ReadFile(log);
  EXPECT_EQ(CountLines(text, "REQ"), 3) << text;
  EXPECT_EQ(CountLines(text, "NOREPLY"), 2) << text;
  EXPECT_EQ(CountLines(text, "REP"), 1) << text;
}

// The second request is sent while the trace reply is still going out; both replies still arrive
// whole, and the emulator warns once in the log and once on stderr.
TEST(EmulatorProcessTest, InterleavedRequestIsWarned) {
  TempDir dir;
  const fs::path log = dir.path() / "requests.log";
  EmulatorProcess emulator({"--no-state", "--log", log.string()}, dir.path());
  const std::string path = emulator.FirstLine();
  ASSERT_FALSE(path.empty()) << emulator.Stderr();
  SerialPort port(path);
  // The trace reply takes about 314 ms on the line; the next request does not wait for it.
  port.Send(ReadRequest(20, 600));
  port.Send(ReadRequest(0, 1));
  const Bytes line = port.Receive(1206 + 8);
  ASSERT_EQ(line.size(), 1206u + 8u);
  EXPECT_EQ(Bytes(line.end() - 8, line.end()), OneRegisterReply(2000));
  EXPECT_EQ(CountLines(ReadFile(log), "WARN"), 1);
  EXPECT_NE(ReadFile(log).find("WARN interleaved request"), std::string::npos);
  EXPECT_NE(emulator.Stderr().find("warning: interleaved request"), std::string::npos) << emulator.Stderr();
}

// The register values of a read reply, signed.
std::vector<int> Values(const Bytes& reply) {
  std::vector<int> out;
  // Skips address, function and the two count bytes, and stops before the two CRC bytes. For a
  // 26-byte reply, i runs 4, 6, ... 22, giving ten values.
  for (std::size_t i = 4; i + 3 < reply.size(); i += 2) {
    out.push_back(static_cast<std::int16_t>((reply[i] << 8) | reply[i + 1]));
  }
  return out;
}

TEST(EmulatorProcessTest, ErrorsOptionPresetsTheHistory) {
  TempDir dir;
  EmulatorProcess emulator({"--no-state", "--errors", "0x41,0,0xA0"}, dir.path());
  SerialPort port(emulator.FirstLine());
  ASSERT_TRUE(port.is_open()) << emulator.Stderr();
  EXPECT_EQ(Values(port.Exchange(ReadRequest(16, 10), 26)), (std::vector<int>{0x41, 0, 0xA0, 0, 0, 0, 0, 0, 0, 0}));
  // Writing 0 to register 16 clears only the first history entry; the preset 0xA0 further down
  // stays.
  EXPECT_EQ(port.Exchange(WriteRequest(16, 0), 8), WriteRequest(16, 0));
  EXPECT_EQ(Values(port.Exchange(ReadRequest(16, 10), 26)), (std::vector<int>{0, 0, 0xA0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(EmulatorProcessTest, TestMoveIsTracedInRealTime) {
  TempDir dir;
  EmulatorProcess emulator({"--no-state"}, dir.path());
  SerialPort port(emulator.FirstLine());
  ASSERT_TRUE(port.is_open()) << emulator.Stderr();
  // The tool's start sequence with the shortest trace (100 ms).
  for (auto [reg, value] : {std::pair<std::uint16_t, std::uint16_t>{22, 3333}, {21, 10}, {23, 0}, {24, 40000},
                            {27, 100}, {25, 32767}, {26, 1}, {17, 145}, {20, 200}, {9, 2}}) {
    ASSERT_EQ(port.Exchange(WriteRequest(reg, value), 8), WriteRequest(reg, value)) << reg;
  }
  bool complete = false;
  // Polls register 28 up to 100 times, 50 ms apart, until it reads 1, meaning the capture is
  // complete.
  for (int poll = 0; poll < 100 && !complete; ++poll) {
    complete = port.Exchange(ReadRequest(28, 1), 8) == OneRegisterReply(1);
    if (!complete) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(complete);
  // The trace comes as three blocks of 200 samples: error, then velocity at 200, then current at
  // 400.
  const std::vector<int> trace = Values(port.Exchange(ReadRequest(20, 600), 1206));
  ASSERT_EQ(trace.size(), 600u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(trace[i], 0) << "p_err before the move, sample " << i;
  // A 100 ms trace of the start of the move: accelerating, the error and the current positive
  // and the velocity growing.
  EXPECT_GT(trace[199], 20);
  EXPECT_GT(trace[200 + 199], trace[200 + 100]);
  EXPECT_GT(trace[200 + 100], 0);
  EXPECT_GT(trace[400 + 150], 20);
  // Writing 0 to register 9 ends the long repeated move before the emulator is killed.
  EXPECT_EQ(port.Exchange(WriteRequest(9, 0), 8), WriteRequest(9, 0));
}

TEST(EmulatorProcessTest, TripIsRecordedAndLogged) {
  TempDir dir;
  const fs::path log = dir.path() / "requests.log";
  // "--errors 0" starts from an empty history, so the trip is the only record and register 16
  // reads back as 1.
  EmulatorProcess emulator({"--no-state", "--errors", "0", "--log", log.string()}, dir.path());
  SerialPort port(emulator.FirstLine());
  ASSERT_TRUE(port.is_open()) << emulator.Stderr();
  // A current loop integral gain that winds the current past the trip level in the step test.
  for (auto [reg, value] : {std::pair<std::uint16_t, std::uint16_t>{1, 65535}, {4, 123}, {2, 1}}) {
    ASSERT_EQ(port.Exchange(WriteRequest(reg, value), 8), WriteRequest(reg, value)) << reg;
  }
  EXPECT_EQ(port.Exchange(ReadRequest(16, 1), 8), OneRegisterReply(1));
  EXPECT_EQ(emulator.Stop(SIGTERM), 0);
  const std::string text = ReadFile(log);
  EXPECT_EQ(CountLines(text, "DRIVE"), 1) << text;
  EXPECT_NE(text.find("over-current"), std::string::npos) << text;
  EXPECT_EQ(CountLines(text, "WARN"), 0) << text;
}

TEST(EmulatorProcessTest, StoredParametersSurviveARestart) {
  TempDir dir;
  const fs::path state = dir.path() / "state" / "drive.state";
  {
    EmulatorProcess emulator({"--state", state.string()}, dir.path());
    SerialPort port(emulator.FirstLine());
    ASSERT_TRUE(port.is_open());
    EXPECT_EQ(port.Exchange(WriteRequest(0, 1234), 8), WriteRequest(0, 1234));
    // Writing 1 to register 12 asks the drive to store its parameters in the state file.
    EXPECT_EQ(port.Exchange(WriteRequest(12, 1), 8), WriteRequest(12, 1));
    EXPECT_EQ(emulator.Stop(SIGINT), 0);
  }
  // The stored file holds one "register=value" line per parameter; the pattern needs a line before
  // "0=1234".
  EXPECT_NE(ReadFile(state).find("\n0=1234\n"), std::string::npos) << ReadFile(state);
  EmulatorProcess emulator({"--state", state.string()}, dir.path());
  SerialPort port(emulator.FirstLine());
  EXPECT_EQ(port.Exchange(ReadRequest(0, 1), 8), OneRegisterReply(1234));
}

TEST(EmulatorProcessTest, AStoreThatCannotBeWrittenIsNotAnsweredAndSaysWhy) {
  TempDir dir;
  // The state file's folder cannot be made: a plain file stands where it would be.
  std::ofstream(dir.path() / "not-a-folder") << "x";
  const fs::path state = dir.path() / "not-a-folder" / "drive.state";
  EmulatorProcess emulator({"--state", state.string()}, dir.path());
  SerialPort port(emulator.FirstLine());
  ASSERT_TRUE(port.is_open()) << emulator.Stderr();
  // The save request gets no answer, so it is sent without waiting for one.
  port.Send(WriteRequest(12, 1));
  // Had the save been answered, its echo would come before this read's reply.
  EXPECT_EQ(port.Exchange(ReadRequest(0, 1), 8), OneRegisterReply(2000));
  const std::string errors = emulator.Stderr();
  EXPECT_NE(errors.find("could not store the parameters"), std::string::npos) << errors;
  EXPECT_NE(errors.find("not-a-folder"), std::string::npos) << errors;
}

TEST(EmulatorProcessTest, AKilledToolLeavesThePortFreeForTheNextOpen) {
  TempDir dir;
  EmulatorProcess emulator({"--no-state"}, dir.path());
  const std::string path = emulator.FirstLine();
  ASSERT_FALSE(path.empty()) << emulator.Stderr();
  // The tool opens the port for itself alone, as QSerialPort does, and is then killed.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t tool = fork();
  ASSERT_GE(tool, 0);
  // In the forked child only async-signal-safe calls and _exit are used, so the parent's test
  // framework state is never flushed or torn down twice. The child reports through the pipe, then
  // waits in pause() for its kill.
  if (tool == 0) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    const char ok = (fd >= 0 && ioctl(fd, TIOCEXCL) == 0) ? 1 : 0;
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 1);
  kill(tool, SIGKILL);
  waitpid(tool, nullptr, 0);

  // The flag is what refuses a normal user's open; root opens anyway, so look at the flag.
  int exclusive = 1;
  // Checks for up to 3 s in 20 ms steps until the exclusive flag is clear. An open refused with
  // EBUSY means the flag is still set; an open that succeeds reads the flag with TIOCGEXCL.
  for (int waited = 0; waited < 3000 && exclusive != 0; waited += 20) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
      close(fd);
    } else {
      ASSERT_EQ(errno, EBUSY) << std::strerror(errno);  // refused: still exclusive
    }
    if (exclusive != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(exclusive, 0) << "the killed tool's exclusive flag is still set";
  SerialPort port(path);
  EXPECT_EQ(port.Exchange(ReadRequest(0, 1), 8), OneRegisterReply(2000));
}

TEST(EmulatorProcessTest, DamagedStateFileIsReportedAndFactoryValuesUsed) {
  TempDir dir;
  const fs::path state = dir.path() / "drive.state";
  std::ofstream(state) << "0=1234\nthis is not a parameter\n";
  EmulatorProcess emulator({"--state", state.string()}, dir.path());
  SerialPort port(emulator.FirstLine());
  // Register 0 reads the factory 2000, not the 1234 from the valid first line, so a damaged file
  // is not applied even in part.
  EXPECT_EQ(port.Exchange(ReadRequest(0, 1), 8), OneRegisterReply(2000));
  const std::string errors = emulator.Stderr();
  EXPECT_NE(errors.find(state.string()), std::string::npos) << errors;
  EXPECT_NE(errors.find("line 2"), std::string::npos) << errors;
}

class ComLinkTest : public ::testing::TestWithParam<int> {};

TEST_P(ComLinkTest, LinkAppearsAndIsRemovedOnSignal) {
  TempDir dir;
  // A dangling link from an earlier run is planted first; the emulator must replace it and point
  // it at its own slave path.
  const fs::path link = dir.path() / "config" / "kelvara" / "ports" / "com5";
  fs::create_directories(link.parent_path());
  fs::create_symlink("/dev/pts/nonexistent", link);  // left behind by a killed emulator
  EmulatorProcess emulator({"--no-state", "--com", "5"}, dir.path(),
                           {"XDG_CONFIG_HOME=" + (dir.path() / "config").string()});
  const std::string path = emulator.FirstLine();
  ASSERT_FALSE(path.empty()) << emulator.Stderr();
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), path);
  {
    SerialPort port(link.string());  // the tool opens COM5 through the link
    EXPECT_EQ(port.Exchange(ReadRequest(0, 1), 8), OneRegisterReply(2000));
  }
  EXPECT_EQ(emulator.Stop(GetParam()), 0);
  // symlink_status looks at the link itself, so even a dangling link left behind would still be
  // detected.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// Names each case by the signal's abbreviation without "SIG", e.g. TERM.
INSTANTIATE_TEST_SUITE_P(Signals, ComLinkTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

TEST(EmulatorProcessTest, BadOptionsExitWithAUsageHint) {
  const std::vector<std::vector<std::string>> cases = {
      {"--com", "13"}, {"--nope"}, {"--drop-replies", "p=3"}, {"--latency-ms"}, {"--save-ms", "500"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    TempDir dir;
    EmulatorProcess emulator(args, dir.path());
    // A bad option ends the program without a first line, so FirstLine returns empty at end of
    // file; exit status 2 marks a usage error.
    EXPECT_EQ(emulator.FirstLine(), "");
    EXPECT_EQ(emulator.Wait(), 2);
    const std::string errors = emulator.Stderr();
    EXPECT_NE(errors.find(args[0]), std::string::npos) << errors;
    EXPECT_NE(errors.find("--help"), std::string::npos) << errors;
  }
}

TEST(EmulatorProcessTest, VersionIsAnsweredWithoutStartingADrive) {
  TempDir dir;
  EmulatorProcess emulator({"--version"}, dir.path());
  // KELVARA_VERSION_TEXT is a string literal, joined to the prefix at compile time.
  EXPECT_EQ(emulator.FirstLine(), "ktr425-emulator " KELVARA_VERSION_TEXT);
  EXPECT_EQ(emulator.Wait(), 0);
}

TEST(EmulatorProcessTest, HelpListsTheOptions) {
  TempDir dir;
  EmulatorProcess emulator({"--help"}, dir.path());
  EXPECT_EQ(emulator.FirstLine(), "Usage: ktr425-emulator [--com N] [options]");
  EXPECT_EQ(emulator.Wait(), 0);
}

// The man page names what --help names: the same usage line and the same options.
TEST(EmulatorProcessTest, TheManPageListsWhatHelpLists) {
  TempDir dir;
  EmulatorProcess emulator({"--help"}, dir.path());
  const std::string help = emulator.AllOutput();
  EXPECT_EQ(emulator.Wait(), 0);
  const test::ManPage man(KELVARA_MAN_DIR "/ktr425-emulator.1.in");
  ASSERT_TRUE(man.ok()) << KELVARA_MAN_DIR;
  // Both the synopsis lines and the set of option entries must match exactly; the size check above
  // guards against a parse that found almost nothing and so would match trivially.
  EXPECT_EQ(man.SynopsisLines(), test::HelpUsageLines(help));
  const std::set<std::string> options = test::HelpOptionEntries(help);
  EXPECT_GT(options.size(), 15u) << help;
  EXPECT_EQ(man.OptionEntries(), options);
}

}  // namespace
}  // namespace kelvara::emulator
