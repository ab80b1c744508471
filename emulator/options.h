#pragma once
// Command-line options of ktr425-emulator.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/error_history.h"
#include "emulator/faults.h"

namespace kelvara::emulator {

struct Options {
  int com = 0;  // 1..12 publishes the pty as COMn; 0 = not published
  double latency_ms = 1.0;
  int baud = 38400;  // used only when the pty's speed cannot be read
  int adapter_latency_ms = 0;  // 0: a built-in port; else a USB adapter's latency timer
  double save_ms = 50.0;
  std::string state_path;  // empty: the default under XDG_STATE_HOME
  bool no_state = false;
  std::string log_path;  // empty: no request log
  FaultSpecs faults;
  double late_ms = 200.0;
  std::uint64_t seed = 1;
  bool silent = false;
  int silent_after = -1;  // answer this many requests, then go silent; negative: never
  bool capture_never_completes = false;
  std::string motor = "default";  // a name from MotorPresetNames()
  // After this many test starts (test moves and current steps) the plant becomes
  // motor_change_to, as if the load had been swapped with the drive at rest; negative: never.
  int motor_change_after = -1;
  std::string motor_change_to;
  std::optional<ErrorHistory::Records> errors;  // preset error history; none: the factory one
  bool help = false;
  bool version = false;
};

struct ParseResult {
  Options options;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

ParseResult ParseOptions(const std::vector<std::string>& args);
std::string UsageText();
// "ktr425-emulator 1.0.1"
std::string VersionText();

// ${XDG_STATE_HOME:-$HOME/.local/state}/ktr425-emulator/drive.state
std::string DefaultStatePath();

}  // namespace kelvara::emulator
