/*
 * Finds a key repeated within one JSON object in a single pass that follows only the structure. A
 * stack holds one frame per open object or array, and each object frame remembers the keys it has
 * seen so far and whether the next string is a key. Strings are decoded first, so that escaped and
 * plain spellings of the same key compare equal.
 */
#include "history/json_duplicates.h"

#include <QSet>

#include <vector>

namespace kelvara {

namespace {

// Reads the string starting at json[i] == '"'; leaves i after its closing quote.
QString ReadString(const QByteArray& json, qsizetype& i) {
  QByteArray raw;
  ++i;
  while (i < json.size() && json[i] != '"') {
    if (json[i] == '\\' && i + 1 < json.size()) {
      const char e = json[i + 1];
      if (e == 'u' && i + 5 < json.size()) {
        const ushort code = json.mid(i + 2, 4).toUShort(nullptr, 16);
        raw += QString(QChar(code)).toUtf8();
        i += 6;
        continue;
      }
      switch (e) {
        case 'n': raw += '\n'; break;
        case 't': raw += '\t'; break;
        case 'r': raw += '\r'; break;
        case 'b': raw += '\b'; break;
        case 'f': raw += '\f'; break;
        default: raw += e; break;
      }
      i += 2;
      continue;
    }
    raw += json[i++];
  }
  // Steps over the closing quote. At the end of the input, i passes the size, and the caller's
  // loop then stops.
  ++i;
  return QString::fromUtf8(raw);
}

struct Frame {
  bool object;
  // True right after '{' or after a comma inside an object, and false after a colon, so a string
  // value is never taken for a key.
  bool expectKey;
  QSet<QString> keys;
};

}  // namespace

std::optional<QString> DuplicateJsonKey(const QByteArray& json) {
  std::vector<Frame> stack;
  qsizetype i = 0;
  while (i < json.size()) {
    const char c = json[i];
    switch (c) {
      case '{':
        stack.push_back({true, true, {}});
        ++i;
        break;
      case '[':
        stack.push_back({false, false, {}});
        ++i;
        break;
      case '}':
      case ']':
        if (!stack.empty()) stack.pop_back();
        ++i;
        break;
      case ':':
        if (!stack.empty()) stack.back().expectKey = false;
        ++i;
        break;
      case ',':
        if (!stack.empty() && stack.back().object) stack.back().expectKey = true;
        ++i;
        break;
      case '"': {
        // Array elements and object values are still read through ReadString, so that a quote or
        // brace inside them does not upset the stack.
        const bool key = !stack.empty() && stack.back().object && stack.back().expectKey;
        const QString text = ReadString(json, i);
        if (key) {
          // Returns the first repeat in scan order; a nested object's keys live in their own
          // frame.
          if (stack.back().keys.contains(text)) return text;
          stack.back().keys.insert(text);
        }
        break;
      }
      default:
        ++i;
        break;
    }
  }
  return std::nullopt;
}

}  // namespace kelvara
