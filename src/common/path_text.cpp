/*
 * Makes a path, or text taken from a file, safe to show in a one-line message. Characters that
 * could break the line, drive a terminal or reorder text are replaced with visible escapes.
 * Escaped works on UTF-16 code units, and ShownText also cuts the text at a limit.
 */
#include "common/path_text.h"

#include <QDir>

namespace kelvara {

namespace {

bool NeedsEscape(char16_t u) {
  const QChar c(u);
  if (c.category() == QChar::Other_Control) return true;  // C0, DEL, C1
  if (u == 0x2028 || u == 0x2029) return true;             // line and paragraph separators
  return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);  // direction overrides
}

QString Escaped(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (!NeedsEscape(u)) {
      out += c;
    } else if (u == u'\n') {
      out += QLatin1String("\\n");
    } else if (u == u'\r') {
      out += QLatin1String("\\r");
    } else if (u == u'\t') {
      out += QLatin1String("\\t");
    } else if (u < 0x100) {
      // The escape is two lowercase hex digits: ESC becomes "\x1b" and DEL becomes "\x7f".
      out += QStringLiteral("\\x%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0'));
    } else {
      out += QStringLiteral("\\u%1").arg(static_cast<int>(u), 4, 16, QLatin1Char('0'));
    }
  }
  return out;
}

}  // namespace

QString ShownPath(const QString& path) { return Escaped(QDir::toNativeSeparators(path)); }

QString ShownText(const QString& text, int limit) {
  if (text.size() <= limit) return Escaped(text);
  // With limit 3, "ab😀x" has a high surrogate at index 2, so the limit drops to 2 and the result
  // is "ab…".
  if (limit > 0 && text[limit - 1].isHighSurrogate()) --limit;  // never half a character
  return Escaped(QStringView(text).left(limit)) + QChar(0x2026);
}

}  // namespace kelvara
