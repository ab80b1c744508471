/*
 * Reads and writes the stored parameter values as text with one register=value line each.
 * ParseState skips blank and # lines, stops at the first bad line and reports it with its line
 * number and no values. LoadStateFile keeps a missing file apart from an unreadable or invalid
 * one, marking the second kind kCorrupt. SaveStateFile writes to a .tmp file beside the target and
 * renames it over the target, so the target is only ever replaced whole.
 */
#include "emulator/state_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "emulator/drive_parameters.h"

namespace kelvara::emulator {

namespace {

bool ParseNumber(std::string_view text, unsigned long* value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  // Rejects empty text, trailing characters such as "12a", a sign, and values too large for
  // unsigned long.
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string_view Trim(std::string_view text) {
  // For example "  17=5\r" becomes "17=5"; text made only of blanks becomes empty.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string FormatState(const StoredValues& values) {
  std::string text = "# ktr425-emulator drive parameters (register=value)\n";
  for (const auto& [reg, value] : values) {
    text += std::to_string(reg) + "=" + std::to_string(value) + "\n";
  }
  return text;
}

StateParse ParseState(const std::string& text) {
  StateParse result;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  // Clearing the values means a file with any bad line yields nothing; number counts every line,
  // blanks and comments included, from 1.
  auto fail = [&](const std::string& why) {
    result.values.clear();
    result.error = "line " + std::to_string(number) + ": " + why;
    return result;
  };
  while (std::getline(in, raw)) {
    ++number;
    std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return fail("expected register=value, got '" + std::string(line) + "'");
    unsigned long reg = 0;
    unsigned long value = 0;
    // The 0xFFFF check comes before the cast so that 65552 is rejected rather than truncated to
    // 16.
    if (!ParseNumber(Trim(line.substr(0, eq)), &reg) || reg > 0xFFFF ||
        !DriveParameters::IsParameter(static_cast<std::uint16_t>(reg))) {
      return fail("'" + std::string(Trim(line.substr(0, eq))) + "' is not a stored parameter register");
    }
    if (!ParseNumber(Trim(line.substr(eq + 1)), &value) || value > 0xFFFF) {
      return fail("value '" + std::string(Trim(line.substr(eq + 1))) + "' is not a number from 0 to 65535");
    }
    // A register given twice fails rather than letting the later line win.
    if (result.values.contains(static_cast<std::uint16_t>(reg))) {
      return fail("register " + std::to_string(reg) + " appears twice");
    }
    result.values[static_cast<std::uint16_t>(reg)] = static_cast<std::uint16_t>(value);
  }
  return result;
}

StateLoad LoadStateFile(const std::string& path) {
  namespace fs = std::filesystem;
  StateLoad load;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A missing file is not an error: the load comes back with its default status and no values.
  if (status.type() == fs::file_type::not_found) return load;
  // Every return from here on that does not succeed reports the file as corrupt.
  load.status = StateLoad::Status::kCorrupt;
  if (status.type() != fs::file_type::regular) {
    // A directory, for instance, gives "not a regular file"; a failure of the status call itself
    // gives its own message.
    load.error = ec ? ec.message() : "not a regular file";
    return load;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    load.error = std::strerror(errno);
    return load;
  }
  std::ostringstream text;
  // The whole file is read in at once and parsed from memory.
  text << in.rdbuf();
  StateParse parse = ParseState(text.str());
  if (!parse.error.empty()) {
    load.error = parse.error;
    return load;
  }
  load.status = StateLoad::Status::kLoaded;
  load.values = std::move(parse.values);
  return load;
}

std::string SaveStateFile(const std::string& path, const StoredValues& values) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return "cannot create " + target.parent_path().string() + ": " + ec.message();
  }
  // The temporary file sits next to the target, so the rename stays in one directory and a reader
  // sees either the old contents or the new, never a partial file.
  const std::string temporary = path + ".tmp";
  {
    // The stream is scoped so that it is closed before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot write " + temporary + ": " + std::strerror(errno);
    out << FormatState(values);
    out.flush();
    // The flush brings out write errors that would otherwise only surface when the stream is
    // closed.
    if (!out) return "cannot write " + temporary;
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    // The message is built before remove reuses ec, which would overwrite the rename's error.
    std::string why = "cannot replace " + path + ": " + ec.message();
    fs::remove(temporary, ec);
    return why;
  }
  return {};
}

}  // namespace kelvara::emulator
