#pragma once
// A program's --help text and its man page, read the way a user reads them, so that a test can
// hold the two to the same usage lines and the same options. Plain C++: the emulator's tests
// use it without Qt.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::test {

inline std::string CollapseSpaces(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The option names (-h, --port) that a piece of text names.
inline std::set<std::string> OptionNames(const std::string& text) {
  static const std::regex option(R"((^|[\s\[|,(])(--?[A-Za-z][A-Za-z0-9-]*))");
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
    out.insert((*it)[2].str());
  }
  return out;
}

// --help: the lines of "Usage: a\n       b\n" as "a", "b".
inline std::vector<std::string> HelpUsageLines(const std::string& help) {
  std::vector<std::string> out;
  std::istringstream in(help);
  bool inUsage = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Usage: ", 0) == 0) {
      inUsage = true;
      line = line.substr(7);
    } else if (!inUsage || line.find_first_not_of(' ') == std::string::npos) {
      if (inUsage) break;
      continue;
    }
    out.push_back(CollapseSpaces(line.substr(line.find_first_not_of(' '))));
  }
  return out;
}

// --help: the options that head an entry of the option list ("  -h, --help   show this text"):
// the first column of each line that starts with a dash after a short indent.
inline std::set<std::string> HelpOptionEntries(const std::string& help) {
  static const std::regex entry(R"(^ {1,4}(-\S.*?)( {2,}|$))");
  std::set<std::string> out;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, entry)) {
      for (const std::string& name : OptionNames(m[1].str())) out.insert(name);
    }
  }
  return out;
}

// A man page's source, rendered as plain text line by line as man(1) would set it (fonts
// dropped). Each entry is one output line: a request's text, or a `.br`/section break.
class ManPage {
 public:
  explicit ManPage(const std::string& path) {
    std::ifstream in(path);
    ok_ = static_cast<bool>(in);
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
  }
  bool ok() const { return ok_; }

  // The SYNOPSIS, one entry per line it sets (lines are broken by .br).
  std::vector<std::string> SynopsisLines() const {
    std::vector<std::string> out;
    std::string current;
    bool in = false;
    for (const std::string& line : lines_) {
      if (line.rfind(".SH", 0) == 0) {
        if (in) break;
        in = line.find("SYNOPSIS") != std::string::npos;
        continue;
      }
      if (!in) continue;
      if (line == ".br") {
        out.push_back(CollapseSpaces(current));
        current.clear();
        continue;
      }
      current += ' ' + Render(line);
    }
    if (!CollapseSpaces(current).empty()) out.push_back(CollapseSpaces(current));
    for (std::string& l : out) l = CollapseSpaces(l.substr(l.find_first_not_of(' ')));
    return out;
  }

  // The tags of the OPTIONS section's entries (the line after each .TP), rendered.
  std::vector<std::string> OptionTags() const {
    std::vector<std::string> out;
    bool in = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].rfind(".SH", 0) == 0) {
        in = lines_[i].find("OPTIONS") != std::string::npos;
        continue;
      }
      if (in && lines_[i] == ".TP" && i + 1 < lines_.size()) out.push_back(CollapseSpaces(Render(lines_[i + 1])));
    }
    return out;
  }

  std::set<std::string> OptionEntries() const {
    std::set<std::string> out;
    for (const std::string& tag : OptionTags()) {
      for (const std::string& name : OptionNames(tag)) out.insert(name);
    }
    return out;
  }

  // One source line as text: a font request's arguments (alternating fonts join without a
  // space, .B and .I with one), or a text line; escapes resolved.
  static std::string Render(const std::string& line) {
    if (line.empty() || line[0] != '.') return Unescape(line);
    const std::string request = line.substr(1, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 1);
    static const std::set<std::string> joined = {"B", "I", "SM", "SB"};
    static const std::set<std::string> alternating = {"BR", "RB", "BI", "IB", "IR", "RI"};
    if (!joined.count(request) && !alternating.count(request)) return {};
    std::vector<std::string> args;
    std::string rest = line.find(' ') == std::string::npos ? std::string() : line.substr(line.find(' ') + 1);
    for (std::size_t i = 0; i < rest.size();) {
      if (rest[i] == ' ') {
        ++i;
      } else if (rest[i] == '"') {
        const std::size_t end = rest.find('"', i + 1);
        args.push_back(rest.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
        i = end == std::string::npos ? rest.size() : end + 1;
      } else {
        const std::size_t end = rest.find(' ', i);
        args.push_back(rest.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end == std::string::npos ? rest.size() : end;
      }
    }
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0 && joined.count(request)) out += ' ';
      out += args[i];
    }
    return Unescape(out);
  }

  static std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\' || i + 1 >= text.size()) {
        out += text[i];
        continue;
      }
      const char next = text[++i];
      if (next == '-') {
        out += '-';
      } else if (next == 'f') {
        ++i;  // \fB, \fI, \fR, \fP: fonts are not text
      } else if (next == '(') {
        i += 2;  // \(-> and other two-letter glyphs
        out += '?';
      } else if (next == '&') {
        // zero width
      } else {
        out += next;
      }
    }
    return out;
  }

 private:
  bool ok_ = false;
  std::vector<std::string> lines_;
};

}  // namespace kelvara::test
