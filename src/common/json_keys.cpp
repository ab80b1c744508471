/*
 * Finds the first key given twice in one JSON object by walking the text with a small
 * recursive-descent scanner. Value dispatches on the next byte to Object, Array or String. Each
 * Object keeps its own set of decoded keys, and path_ holds the member names and array indices
 * that lead to the value being scanned. Returning false stops the walk: once found_ is set, every
 * later Value returns false at once and the recursion unwinds. Run returns found_, which is
 * nullopt both for malformed text and when no key repeats.
 */
#include "common/json_keys.h"

#include <QSet>

namespace kelvara {

namespace {

// Deeper than QJsonDocument itself accepts: text it parsed never reaches it.
constexpr int kMaxDepth = 2048;

class Scanner {
 public:
  explicit Scanner(const QByteArray& text) : t_(text) {}

  std::optional<DuplicateJsonKey> Run() {
    Value();
    return found_;
  }

 private:
  bool AtEnd() const { return i_ >= t_.size(); }
  char Peek() const { return AtEnd() ? '\0' : t_[i_]; }

  void Spaces() {
    while (!AtEnd() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // A string at i_, decoded as the parser decodes it.
  bool String(QString* out) {
    if (Peek() != '"') return false;
    ++i_;
    QString text;
    qsizetype run = i_;  // start of the bytes not yet decoded
    while (!AtEnd()) {
      const char c = t_[i_];
      if (c == '"') {
        // The raw bytes between escapes are decoded as UTF-8 in one piece, so a multi-byte
        // character is never split.
        text += QString::fromUtf8(t_.constData() + run, i_ - run);
        ++i_;
        if (out) *out = text;
        return true;
      }
      if (c != '\\') {
        ++i_;
        continue;
      }
      text += QString::fromUtf8(t_.constData() + run, i_ - run);
      // A backslash as the last byte means the string never ends.
      if (i_ + 1 >= t_.size()) return false;
      const char e = t_[i_ + 1];
      i_ += 2;
      switch (e) {
        case 'b': text += u'\b'; break;
        case 'f': text += u'\f'; break;
        case 'n': text += u'\n'; break;
        case 'r': text += u'\r'; break;
        case 't': text += u'\t'; break;
        case 'u': {
          if (i_ + 4 > t_.size()) return false;
          int code = 0;
          for (int k = 0; k < 4; ++k) {
            const int h = Hex(t_[i_ + k]);
            if (h < 0) return false;
            code = code * 16 + h;
          }
          i_ += 4;
          text += QChar(static_cast<char16_t>(code));  // surrogate halves pair up in UTF-16
          break;
        }
        default: text += QLatin1Char(e); break;  // \" \\ \/
      }
      run = i_;
    }
    return false;
  }

  bool Value() {
    if (found_) return false;
    Spaces();
    switch (Peek()) {
      case '{': return Object();
      case '[': return Array();
      case '"': return String(nullptr);
      // Peek returns '\0' at the end of the text, and the walk stops there.
      case '\0': return false;
      default:
        // A number or a literal: the parser checked it; only its end matters here.
        while (!AtEnd() && !QByteArrayView(",]} \t\r\n").contains(t_[i_])) ++i_;
        return true;
    }
  }

  bool Object() {
    // Nesting deeper than kMaxDepth stops the walk without a finding, which bounds the recursion.
    if (++depth_ > kMaxDepth) return false;
    ++i_;
    // The set is per object, so the same key in two sibling objects is not a duplicate.
    QSet<QString> keys;
    Spaces();
    if (Peek() == '}') {
      ++i_;
      --depth_;
      return true;
    }
    while (true) {
      Spaces();
      QString key;
      if (!String(&key)) return false;
      if (keys.contains(key)) {
        // The key is not yet on path_ here, so `where` names the object that holds the key.
        found_ = DuplicateJsonKey{key, path_};
        return false;
      }
      keys.insert(key);
      Spaces();
      if (Peek() != ':') return false;
      ++i_;
      // Index -1 marks an object member rather than an array element.
      path_.append({key, -1});
      const bool ok = Value();
      path_.removeLast();
      if (!ok) return false;
      Spaces();
      if (Peek() == ',') {
        ++i_;
        continue;
      }
      if (Peek() != '}') return false;
      ++i_;
      --depth_;
      return true;
    }
  }

  bool Array() {
    if (++depth_ > kMaxDepth) return false;
    ++i_;
    Spaces();
    if (Peek() == ']') {
      ++i_;
      --depth_;
      return true;
    }
    // `index` counts elements from 0 for the path steps.
    for (int index = 0;; ++index) {
      path_.append({QString(), index});
      const bool ok = Value();
      path_.removeLast();
      if (!ok) return false;
      Spaces();
      if (Peek() == ',') {
        ++i_;
        continue;
      }
      if (Peek() != ']') return false;
      ++i_;
      --depth_;
      return true;
    }
  }

  // A reference to the text, so a Scanner must not outlive it; FindDuplicateJsonKey uses one only
  // within the call.
  const QByteArray& t_;
  qsizetype i_ = 0;
  int depth_ = 0;
  QList<JsonPathStep> path_;
  std::optional<DuplicateJsonKey> found_;
};

}  // namespace

std::optional<DuplicateJsonKey> FindDuplicateJsonKey(const QByteArray& text) { return Scanner(text).Run(); }

}  // namespace kelvara
