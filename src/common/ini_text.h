#pragma once
// The settings file as text, read strictly. QSettings' INI reader skips what it cannot read
// without a word, so a file cut short or overwritten with junk reads as "no keys"; where a
// missing key changes what the tool allows, the file is checked line by line first.
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kelvara {

struct IniEntry {
  QString group;  // "General" before the first header, as QSettings names it
  QString key;
  QString value;  // trimmed; surrounding double quotes removed
  int line = 0;
};

struct IniParse {
  QList<IniEntry> entries;
  QList<QString> groups;  // in order of appearance, repeated headers once
  QString error;          // empty when the whole text is well formed
  bool ok() const { return error.isEmpty(); }
};

// Well formed: UTF-8 without NUL bytes, not blank, and every line empty, a comment (';' or
// '#'), a "[group]" header or "key=value" with a key. A line ending in a backslash continues
// on the next, as QSettings writes long values.
IniParse ParseIniText(const QByteArray& text);

// `text` without the lines of `group` (its header and every line up to the next header),
// wherever it appears. `text` must be well formed.
QByteArray WithoutIniGroup(const QByteArray& text, const QString& group);

}  // namespace kelvara
