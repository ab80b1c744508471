/*
 * Tests ParseOptions, which turns the command line into Options or a ParseResult whose error names
 * the option and the problem, along with the usage text and the default file paths. Options take
 * their value as the next argument or after an equals sign; fault options take the same count or
 * p= specs as the fault parser, --errors takes an error-history preset, and --motor-change takes a
 * count and a preset name joined by a colon. The last test ties the fault table to the usage text,
 * the parser and the README so none of them can drift from the others.
 */
#include "emulator/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "emulator/port_link.h"

namespace kelvara::emulator {
namespace {

using Args = std::vector<std::string>;

TEST(OptionsTest, Defaults) {
  const ParseResult r = ParseOptions({});
  ASSERT_TRUE(r.ok()) << r.error;
  const Options& o = r.options;
  EXPECT_EQ(o.com, 0);
  EXPECT_DOUBLE_EQ(o.latency_ms, 1.0);
  EXPECT_EQ(o.baud, 38400);
  EXPECT_DOUBLE_EQ(o.save_ms, 50.0);
  EXPECT_DOUBLE_EQ(o.late_ms, 200.0);
  EXPECT_EQ(o.seed, 1u);
  EXPECT_EQ(o.state_path, "");
  EXPECT_EQ(o.log_path, "");
  EXPECT_FALSE(o.no_state || o.silent || o.capture_never_completes || o.help);
  EXPECT_EQ(o.faults.drop.kind, FaultSpec::Kind::kNever);
}

TEST(OptionsTest, AcceptsEveryOptionInBothForms) {
  // Separate and equals-sign forms are mixed here, and --state is accepted together with
  // --no-state.
  const ParseResult r = ParseOptions({"--com", "12", "--latency-ms=0.25", "--baud", "9600", "--save-ms", "0",
                                      "--state", "/tmp/s", "--no-state", "--log=/tmp/l", "--drop-replies", "2",
                                      "--corrupt-crc", "p=0.5", "--wrong-device", "1", "--late-replies", "p=1",
                                      "--late-ms", "30", "--surplus-bytes", "3", "--seed", "99", "--silent",
                                      "--capture-never-completes"});
  ASSERT_TRUE(r.ok()) << r.error;
  const Options& o = r.options;
  EXPECT_EQ(o.com, 12);
  EXPECT_DOUBLE_EQ(o.latency_ms, 0.25);
  EXPECT_EQ(o.baud, 9600);
  EXPECT_DOUBLE_EQ(o.save_ms, 0);
  EXPECT_EQ(o.state_path, "/tmp/s");
  EXPECT_TRUE(o.no_state);
  EXPECT_EQ(o.log_path, "/tmp/l");
  EXPECT_EQ(o.faults.drop.count, 2u);
  EXPECT_DOUBLE_EQ(o.faults.corrupt_crc.probability, 0.5);
  EXPECT_EQ(o.faults.wrong_device.count, 1u);
  EXPECT_EQ(o.faults.late.kind, FaultSpec::Kind::kProbability);
  EXPECT_DOUBLE_EQ(o.late_ms, 30);
  EXPECT_EQ(o.faults.surplus.count, 3u);
  EXPECT_EQ(o.seed, 99u);
  EXPECT_TRUE(o.silent);
  EXPECT_TRUE(o.capture_never_completes);
}

TEST(OptionsTest, ErrorsPresetTheHistory) {
  // Without --errors the optional stays empty rather than holding a preset.
  EXPECT_FALSE(ParseOptions({}).options.errors.has_value()) << "the factory history by default";
  const ParseResult r = ParseOptions({"--errors=0x41,0,0xA0"});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.options.errors, (ErrorHistory::Records{0x41, 0, 0xA0}));
  EXPECT_NE(UsageText().find("--errors"), std::string::npos);
}

TEST(OptionsTest, MotorPresets) {
  EXPECT_EQ(ParseOptions({}).options.motor, "default");
  for (const char* name : {"default", "heavy"}) {
    const ParseResult r = ParseOptions({std::string("--motor=") + name});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.motor, name);
  }
  EXPECT_NE(UsageText().find("--motor PRESET"), std::string::npos);
}

TEST(OptionsTest, MotorChange) {
  // A negative count stands for never changing motor.
  EXPECT_LT(ParseOptions({}).options.motor_change_after, 0) << "never by default";
  const ParseResult r = ParseOptions({"--motor-change=2:heavy"});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.options.motor_change_after, 2);
  EXPECT_EQ(r.options.motor_change_to, "heavy");
  // Refused: no count, an empty preset, a non-numeric or negative count, and an unknown preset;
  // each message must name --motor-change.
  for (const char* bad : {"--motor-change=heavy", "--motor-change=2:", "--motor-change=x:heavy", "--motor-change=2:light",
                          "--motor-change=-1:heavy"}) {
    const ParseResult b = ParseOptions({bad});
    EXPECT_FALSE(b.ok()) << bad;
    EXPECT_NE(b.error.find("--motor-change"), std::string::npos) << b.error;
  }
}

TEST(OptionsTest, HelpIsRecognised) {
  EXPECT_TRUE(ParseOptions({"--help"}).options.help);
  EXPECT_TRUE(ParseOptions({"-h"}).options.help);
  EXPECT_NE(UsageText().find("--drop-replies"), std::string::npos);
  EXPECT_TRUE(ParseOptions({"--version"}).options.version);
  EXPECT_FALSE(ParseOptions({"--help"}).options.version);
}

TEST(OptionsTest, ErrorsNameTheOptionAndTheProblem) {
  struct Case {
    Args args;
    const char* mentions;
  };
  // An argument without dashes is an unknown option, not a value; --com must lie between 1 and 12;
  // an empty value is refused like a missing one; flags such as --silent take no value; and
  // --errors numbers records from 0, so the bad second entry zz is reported as record 1.
  for (const Case& c : {Case{{"--bogus"}, "unknown option '--bogus'"},
                        Case{{"com", "3"}, "unknown option 'com'"},
                        Case{{"--com"}, "--com needs a value"},
                        Case{{"--log"}, "--log needs a value"},
                        Case{{"--com", "0"}, "1 to 12"},
                        Case{{"--com", "13"}, "1 to 12"},
                        Case{{"--com", "x"}, "'x'"},
                        Case{{"--com", "3.5"}, "'3.5'"},
                        Case{{"--save-ms", "150"}, "--save-ms"},
                        Case{{"--latency-ms", "-1"}, "--latency-ms"},
                        Case{{"--latency-ms", ""}, "--latency-ms"},
                        Case{{"--baud", "0"}, "--baud"},
                        Case{{"--seed", "abc"}, "--seed"},
                        Case{{"--drop-replies", "p=2"}, "p=2"},
                        Case{{"--surplus-bytes", "some"}, "--surplus-bytes"},
                        Case{{"--silent=yes"}, "takes no value"},
                        Case{{"--state", ""}, "--state"},
                        Case{{"--errors", "0x41,zz"}, "record 1"},
                        Case{{"--errors", "1,2,3,4,5,6,7,8,9,10,11"}, "at most 10"},
                        Case{{"--motor", "light"}, "default, heavy"},
                        Case{{"--motor="}, "--motor"}}) {
    const ParseResult r = ParseOptions(c.args);
    EXPECT_FALSE(r.ok()) << c.args[0];
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
  }
}

// Sets or, given nullptr, unsets an environment variable for its lifetime and restores the
// previous value, or its absence, when destroyed. Only the name pointer is kept, so the name must
// outlive the object; the tests pass literals.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied now, because a later setenv may invalidate the pointer getenv returned.
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// XDG_STATE_HOME and XDG_CONFIG_HOME win when set; when one is unset or empty the path falls back
// under HOME, in .local/state or .config.
TEST(OptionsTest, DefaultPathsFollowTheXdgFolders) {
  ScopedEnv home("HOME", "/home/eng");
  {
    ScopedEnv state("XDG_STATE_HOME", "/x/state");
    ScopedEnv config("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(DefaultStatePath(), "/x/state/ktr425-emulator/drive.state");
    EXPECT_EQ(ComLinkPath(4), "/x/config/kelvara/ports/com4");
  }
  ScopedEnv state("XDG_STATE_HOME", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", "");
  EXPECT_EQ(DefaultStatePath(), "/home/eng/.local/state/ktr425-emulator/drive.state");
  EXPECT_EQ(ComLinkPath(12), "/home/eng/.config/kelvara/ports/com12");
}

// Each fault of the table is an option with its help line, and a row of the README's table;
// the README lists no fault the emulator does not have.
TEST(FaultTable, OptionsHelpAndReadmeFollowIt) {
  const std::string help = UsageText();
  std::ifstream in(KELVARA_README_PATH);
  ASSERT_TRUE(in) << KELVARA_README_PATH;
  std::set<std::string> readme;
  for (std::string line; std::getline(in, line);) {
    // "| `--drop-replies SPEC` | does not answer |"
    if (line.rfind("| `--", 0) != 0 || line.find(" SPEC") == std::string::npos) continue;
    // From the example row, taking from index 3 up to the next space yields --drop-replies.
    readme.insert(line.substr(3, line.find(' ', 3) - 3));
  }
  std::set<std::string> table;
  for (const FaultEntry& f : kFaultTable) {
    table.insert(f.option);
    // The usage text must list each fault as a two-space-indented option followed by SPEC.
    EXPECT_NE(help.find(std::string("  ") + f.option + " SPEC"), std::string::npos) << f.option;
    // Each fault option must also parse with the count 2 as its value.
    EXPECT_TRUE(ParseOptions({f.option, "2"}).ok()) << f.option;
  }
  // Set equality checks both ways: no README row without a fault, and no fault without a row.
  EXPECT_EQ(readme, table);
}

}  // namespace
}  // namespace kelvara::emulator
