/*
 * Turns the emulator's command-line arguments into an Options value. ParseOptions walks the
 * arguments and splits off an inline "=value". It looks the name up first among the flags, which
 * are bool member pointers set to true, and then among the value options, which are handlers keyed
 * by name. Each handler checks and stores its value or returns an error text, and the first error
 * ends parsing. The fault table feeds both the value options and the fault lines of UsageText.
 */
#include "emulator/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "emulator/motor.h"

namespace kelvara::emulator {

namespace {

// The value is accepted only when from_chars consumed every character and it lies in [min, max],
// so "12x", " 12" and "" fail; out is written only on success.
bool ParseInt(std::string_view text, long long min, long long max, long long* out) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

// The character check runs first because from_chars would otherwise accept a sign, an exponent,
// "inf" or "nan": "0.5" passes, while "-1" and "1e3" fail. The negated range test also rejects
// NaN.
bool ParseMs(std::string_view text, double min, double max, double* out) {
  for (char c : text) {
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  if (!(value >= min && value <= max)) return false;
  *out = value;
  return true;
}

using ValueHandler = std::function<std::string(Options&, std::string_view)>;

// The value is narrowed to int after the range check, so every max given here must fit in an int;
// the largest in the table is 1000000000.
ValueHandler IntOption(int Options::*field, long long min, long long max) {
  return [=](Options& o, std::string_view v) -> std::string {
    long long value = 0;
    if (!ParseInt(v, min, max, &value)) {
      return "expects a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", got '" +
             std::string(v) + "'";
    }
    o.*field = static_cast<int>(value);
    return {};
  };
}

// ParseMs writes into the field only on success, so a rejected value leaves the previous one. The
// message truncates max to an int, e.g. 1000 gives "from 0 to 1000".
ValueHandler MsOption(double Options::*field, double max) {
  return [=](Options& o, std::string_view v) -> std::string {
    if (!ParseMs(v, 0.0, max, &(o.*field))) {
      return "expects milliseconds from 0 to " + std::to_string(static_cast<int>(max)) + " (e.g. 1 or 0.5), got '" +
             std::string(v) + "'";
    }
    return {};
  };
}

// The member pointer selects a FaultSpec inside o.faults. ParseFaultSpec's error text is returned
// unchanged and becomes the option's message.
ValueHandler FaultOption(FaultSpec FaultSpecs::*field) {
  return [=](Options& o, std::string_view v) -> std::string {
    std::string error;
    auto spec = ParseFaultSpec(v, &error);
    if (!spec) return error;
    o.faults.*field = *spec;
    return {};
  };
}

// std::less<> lets ParseOptions look names up with a string_view without building a std::string.
// The table is built on the first call and reused after that.
const std::map<std::string, ValueHandler, std::less<>>& ValueOptions() {
  static std::map<std::string, ValueHandler, std::less<>> options = {
      {"--com", IntOption(&Options::com, 1, 12)},
      {"--latency-ms", MsOption(&Options::latency_ms, 1000)},
      {"--baud", IntOption(&Options::baud, 50, 4000000)},
      // An FTDI chip's latency timer takes 1..255 ms.
      {"--adapter-latency-ms", IntOption(&Options::adapter_latency_ms, 0, 255)},
      // The tool waits 120 ms for the reply to a store: the delay must stay clearly below.
      {"--save-ms", MsOption(&Options::save_ms, 100)},
      {"--state", [](Options& o, std::string_view v) -> std::string {
         // "--state=" passes an empty inline value, which is caught here.
         if (v.empty()) return "expects a file name";
         o.state_path = v;
         return {};
       }},
      {"--log", [](Options& o, std::string_view v) -> std::string {
         if (v.empty()) return "expects a file name";
         o.log_path = v;
         return {};
       }},
      {"--late-ms", MsOption(&Options::late_ms, 60000)},
      {"--silent-after", IntOption(&Options::silent_after, 0, 1000000000)},
      {"--errors", [](Options& o, std::string_view v) -> std::string {
         std::string error;
         // The parsed records are stored even before the error text is checked, and an empty text
         // means the list was accepted.
         o.errors = ParseErrorRecords(v, &error);
         return error;
       }},
      {"--motor", [](Options& o, std::string_view v) -> std::string {
         if (MotorPreset(v)) {
           o.motor = v;
           return {};
         }
         std::string names;
         // The accepted preset names are joined with ", " for the message.
         for (std::string_view n : MotorPresetNames()) names += (names.empty() ? "" : ", ") + std::string(n);
         return "expects one of " + names + ", got '" + std::string(v) + "'";
       }},
      {"--motor-change", [](Options& o, std::string_view v) -> std::string {
         const std::size_t colon = v.find(':');
         // For "3:heavy", colon is 1, count is "3" and name is "heavy". Without a colon, count is
         // the whole text and name is empty, which the check below rejects.
         const std::string_view count = v.substr(0, colon), name = colon == std::string_view::npos ? "" : v.substr(colon + 1);
         int n = -1;
         auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
         if (colon == std::string_view::npos || count.empty() || ec != std::errc() || end != count.data() + count.size() ||
             n < 0 || n > 1000000 || !MotorPreset(name)) {
           return "expects N:PRESET, a count of test starts and a motor preset, got '" + std::string(v) + "'";
         }
         o.motor_change_after = n;
         o.motor_change_to = name;
         return {};
       }},
      {"--seed", [](Options& o, std::string_view v) -> std::string {
         // from_chars parses straight into the unsigned 64-bit seed, so a leading '-' fails.
         auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.seed);
         if (v.empty() || ec != std::errc() || end != v.data() + v.size()) {
           return "expects a whole number, got '" + std::string(v) + "'";
         }
         return {};
       }},
  };
  // The static initialiser appends the fault options exactly once. emplace keeps an entry that
  // already exists, so a fault option whose name is already in the table above would not take its
  // place.
  static const bool withFaults = [] {
    for (const FaultEntry& f : kFaultTable) options.emplace(f.option, FaultOption(f.spec));
    return true;
  }();
  (void)withFaults;
  return options;
}

// The fault lines of --help, from the fault table.
std::string FaultHelp() {
  std::string out;
  for (const FaultEntry& f : kFaultTable) {
    std::string line = std::string("  ") + f.option + " SPEC";
    // The option column is padded to 27 characters: a 12-character line gets 15 spaces. A longer
    // line still gets one space before the help text.
    line.resize(std::max<std::size_t>(line.size() + 1, 27), ' ');
    out += line + f.help + "\n";
    // helpAfter is an optional second, indented help line.
    if (f.helpAfter) out += std::string("  ") + f.helpAfter + "\n";
  }
  return out;
}

const std::map<std::string, bool Options::*, std::less<>>& FlagOptions() {
  // "-h" and "--help" both set the same member.
  static const std::map<std::string, bool Options::*, std::less<>> flags = {
      {"--no-state", &Options::no_state},
      {"--silent", &Options::silent},
      {"--capture-never-completes", &Options::capture_never_completes},
      {"--help", &Options::help},
      {"-h", &Options::help},
      {"--version", &Options::version},
  };
  return flags;
}

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult result;
  Options& options = result.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Both "--name value" and "--name=value".
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    // The split happens only for arguments starting with "--", at the first '=': "--state=a=b"
    // gives the value "a=b", while "-h=x" stays one name and is reported as unknown.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    // Flags are checked first, so a name in both tables would act as a flag. Repeating a flag
    // changes nothing.
    if (auto flag = FlagOptions().find(name); flag != FlagOptions().end()) {
      if (inline_value) {
        result.error = "option " + std::string(name) + " takes no value";
        return result;
      }
      options.*(flag->second) = true;
      continue;
    }
    auto handler = ValueOptions().find(name);
    if (handler == ValueOptions().end()) {
      // The whole argument, including any "=value", is quoted.
      result.error = "unknown option '" + std::string(arg) + "'";
      return result;
    }
    std::string_view value;
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size()) {
      // The next argument is taken even if it looks like an option: "--log --silent" logs to a
      // file named "--silent".
      value = args[++i];
    } else {
      result.error = "option " + std::string(name) + " needs a value";
      return result;
    }
    // On error, the options parsed so far stay in result.options, but ok() is false.
    if (std::string problem = handler->second(options, value); !problem.empty()) {
      result.error = "option " + std::string(name) + ": " + problem;
      return result;
    }
  }
  return result;
}

// The defaults and bounds in this text repeat the Options initialisers and the ValueOptions ranges
// by hand; the fault lines are spliced in between two raw strings.
std::string UsageText() {
  return R"(Usage: ktr425-emulator [--com N] [options]

A KTR425 servo drive on a pseudo-terminal. Prints the terminal's path as its first line of
output and serves the drive protocol until interrupted (SIGINT, SIGTERM, SIGHUP).

  --com N                  also publish the port as COMN (1..12) for the tool: symlink
                           ${XDG_CONFIG_HOME:-~/.config}/kelvara/ports/comN, removed on exit
  --latency-ms MS          delay before a reply starts (default 1; 0 and fractions allowed)
  --baud B                 line speed if the terminal's cannot be read (default 38400)
                           (replies are paced at the baud rate and frame the tool set:
                           start, data, parity and stop bits; 11 bits a byte for 8n2)
  --adapter-latency-ms N   behave like a USB serial adapter with an N ms latency timer
                           (FTDI default 16): reply bytes reach the tool every N ms, or
                           at once when 62 are waiting (default 0: a built-in port)
  --save-ms MS             time the drive takes to store its parameters (default 50, at most 100)
  --state FILE             parameter store (default
                           ${XDG_STATE_HOME:-~/.local/state}/ktr425-emulator/drive.state)
  --no-state               neither load nor save the parameters
  --log FILE               request log: one line per event, "<seconds> <KIND> <payload>"
  --motor PRESET           the motor and load: default, or heavy (five times the inertia,
                           a slower winding, other internal gain scalings)
  --motor-change N:PRESET  after N test starts (test moves and current steps) the plant
                           becomes PRESET, as if the load were swapped with the drive at
                           rest: a drive that changes between a tuning prediction and its check

Faults (SPEC is a count N, the first N requests that reach the drive, or p=P, a probability):
)" + FaultHelp() + R"(  --seed S                 seed for the probabilities (default 1)
  --silent                 an unplugged drive: never replies
  --silent-after N         answers the first N requests, then never again (a cable pulled
                           in the middle of a sequence)
  --capture-never-completes  the trace status never reports a complete capture

Error history:
  --errors LIST            start with this error history instead of the factory one: up to
                           ten records, current first, comma-separated, each 0..65535 in
                           decimal or 0x hex (missing ones are 0); e.g. 0x41 is a current
                           record with over-current (bit 0) and following error (bit 6)

  -h, --help               show this text
  --version                show the version
)";
}

// KELVARA_VERSION_TEXT must expand to a string literal for this concatenation.
std::string VersionText() { return "ktr425-emulator " KELVARA_VERSION_TEXT; }

std::string DefaultStatePath() {
  std::string base;
  // XDG_STATE_HOME counts only when it is absolute; otherwise HOME is used, and with neither the
  // current directory. For example, HOME=/home/u gives
  // /home/u/.local/state/ktr425-emulator/drive.state.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::string(home) + "/.local/state";
  } else {
    base = ".";
  }
  return base + "/ktr425-emulator/drive.state";
}

}  // namespace kelvara::emulator
