/*
 * Checks the state file that holds saved drive parameters. SaveStateFile writes one register=value
 * line per entry, creating missing folders, and leaves no .tmp file behind; it returns an error
 * text only on failure. LoadStateFile reports kLoaded with the values, kMissing when the file is
 * absent, or kCorrupt with an error message. Any bad line rejects the whole file. Each test gets
 * its own temporary folder, named by process id and test name.
 */
#include "emulator/state_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "emulator/drive.h"
#include "emulator/register_file.h"

namespace kelvara::emulator {
namespace {

namespace fs = std::filesystem;

class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ktr425-state-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything a failed earlier run left behind.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& text) {
    fs::create_directories(dir_);
    const std::string path = (dir_ / "drive.state").string();
    std::ofstream(path) << text;
    return path;
  }

  fs::path dir_;
};

TEST_F(StateFileTest, SavedParametersLoadIntoAFreshDrive) {
  Drive drive;
  RegisterFile file(drive);
  struct Write {
    std::uint16_t reg;
    std::uint16_t value;
  };
  for (const Write& w : {Write{0, 1500}, Write{1, 7}, Write{6, 900}, Write{7, 3}, Write{8, 250}, Write{13, 40},
                         Write{14, 3}, Write{15, 7}, Write{18, 5000}, Write{19, 2500}}) {
    file.Write(w.reg, w.value);
  }
  const std::string path = (dir_ / "nested" / "drive.state").string();  // folders are created
  // ToMap gives the parameters as register/value pairs, the form the file stores.
  ASSERT_EQ(SaveStateFile(path, drive.parameters().ToMap()), "");

  const StateLoad load = LoadStateFile(path);
  ASSERT_EQ(load.status, StateLoad::Status::kLoaded) << load.error;
  Drive fresh;
  for (const auto& [reg, value] : load.values) fresh.parameters().Set(reg, value);
  EXPECT_EQ(fresh.parameters().ToMap(), drive.parameters().ToMap());
}

TEST_F(StateFileTest, FileIsRegisterEqualsValueLines) {
  const std::string path = (dir_ / "drive.state").string();
  ASSERT_EQ(SaveStateFile(path, {{0, 2000}, {19, 4000}}), "");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The newline before the pattern means the test expects at least one line ahead of the first
  // entry.
  EXPECT_NE(text.str().find("\n0=2000\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\n19=4000\n"), std::string::npos) << text.str();
  // Whatever temporary file the save used is gone afterwards.
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST_F(StateFileTest, MissingFileIsNotAnError) {
  EXPECT_EQ(LoadStateFile((dir_ / "absent.state").string()).status, StateLoad::Status::kMissing);
}

TEST_F(StateFileTest, CommentsBlankLinesAndPartialFilesLoad) {
  // Comment and blank lines are skipped; spaces around the = sign and a trailing \r are trimmed.
  const StateLoad load = LoadStateFile(Write("# saved by hand\n\n 6 = 750 \r\n13=1\n"));
  ASSERT_EQ(load.status, StateLoad::Status::kLoaded) << load.error;
  EXPECT_EQ(load.values, (StoredValues{{6, 750}, {13, 1}}));
}

TEST_F(StateFileTest, DamagedFilesAreRejectedWhole) {
  struct Case {
    const char* text;
    const char* error_mentions;
  };
  // Errors mention the offending line, the out-of-range value (70000 is above 16 bits, and -1 is
  // negative), a register that is not a saved parameter (2 or 99), or a register given twice.
  for (const Case& c : {Case{"0=1500\nrubbish\n", "line 2"}, Case{"0=abc\n", "line 1"}, Case{"0=70000\n", "70000"},
                        Case{"0=-1\n", "-1"}, Case{"2=1\n", "'2'"}, Case{"99=1\n", "'99'"}, Case{"=5\n", "line 1"},
                        Case{"0=1\n1=2\n0=3\n", "twice"}, Case{"\x01\x02\xff", "line 1"}}) {
    SCOPED_TRACE(c.text);
    const StateLoad load = LoadStateFile(Write(c.text));
    EXPECT_EQ(load.status, StateLoad::Status::kCorrupt);
    // Nothing is returned from a damaged file, not even its valid earlier lines.
    EXPECT_TRUE(load.values.empty());
    EXPECT_NE(load.error.find(c.error_mentions), std::string::npos) << load.error;
  }
}

TEST_F(StateFileTest, DirectoryInPlaceOfTheFileIsReported) {
  fs::create_directories(dir_ / "drive.state");
  // A folder at the path counts as corrupt, not missing.
  EXPECT_EQ(LoadStateFile((dir_ / "drive.state").string()).status, StateLoad::Status::kCorrupt);
}

TEST_F(StateFileTest, SaveFailureIsReported) {
  // With a plain file at dir_/drive.state, the save cannot create the folder it needs.
  Write("");  // a regular file where the folder should be
  EXPECT_NE(SaveStateFile((dir_ / "drive.state" / "inner.state").string(), {{0, 1}}), "");
}

}  // namespace
}  // namespace kelvara::emulator
