#include "common/ini_text.h"

#include <QStringDecoder>

namespace kelvara {

namespace {

// Splits at \n, \r\n or \r, as QSettings does.
QList<QString> Lines(const QString& text) {
  QList<QString> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != u'\n' && c != u'\r') continue;
    lines.append(text.mid(start, i - start));
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.append(text.mid(start));
  return lines;
}

// A line as the reader sees it: physical lines ending in a backslash joined with the next.
struct LogicalLine {
  QString text;  // joined, the backslashes removed
  QString raw;   // the physical lines as they stand, newline-separated
  int number = 0;  // of its first physical line
};

QList<LogicalLine> LogicalLines(const QString& text) {
  const QList<QString> lines = Lines(text);
  QList<LogicalLine> logical;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    LogicalLine line{lines[i], lines[i], static_cast<int>(i) + 1};
    while (line.text.endsWith(u'\\') && i + 1 < lines.size()) {
      ++i;
      line.text = line.text.chopped(1) + lines[i];
      line.raw += u'\n' + lines[i];
    }
    logical.append(line);
  }
  return logical;
}

bool IsHeader(const QString& trimmed) {
  return trimmed.size() >= 2 && trimmed.front() == u'[' && trimmed.back() == u']';
}

QString Unquoted(QString value) {
  if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') value = value.mid(1, value.size() - 2);
  return value;
}

}  // namespace

IniParse ParseIniText(const QByteArray& bytes) {
  IniParse result;
  if (bytes.contains('\0')) {
    result.error = QStringLiteral("contains NUL bytes");
    return result;
  }
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decode(bytes);
  if (decode.hasError()) {
    result.error = QStringLiteral("is not UTF-8 text");
    return result;
  }
  if (text.trimmed().isEmpty()) {
    result.error = QStringLiteral("is empty");
    return result;
  }
  QString group = QStringLiteral("General");
  for (const LogicalLine& line : LogicalLines(text)) {
    const int number = line.number;
    const QString trimmed = line.text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#')) continue;
    if (IsHeader(trimmed)) {
      group = trimmed.mid(1, trimmed.size() - 2).trimmed();
      if (group.isEmpty()) {
        result.error = QStringLiteral("line %1: a group header without a name").arg(number);
        return result;
      }
      if (!result.groups.contains(group)) result.groups.append(group);
      continue;
    }
    const qsizetype eq = trimmed.indexOf(u'=');
    const QString key = eq < 0 ? QString() : trimmed.left(eq).trimmed();
    if (key.isEmpty()) {
      result.error = QStringLiteral("line %1 is neither a [group] nor key=value").arg(number);
      return result;
    }
    result.entries.append({group, key, Unquoted(trimmed.mid(eq + 1).trimmed()), number});
  }
  return result;
}

QByteArray WithoutIniGroup(const QByteArray& bytes, const QString& group) {
  // Line by line as the reader reads them, so that a header or key continued over two lines is
  // judged as a whole.
  QString kept;
  bool inside = false;
  for (const LogicalLine& line : LogicalLines(QString::fromUtf8(bytes))) {
    const QString trimmed = line.text.trimmed();
    if (IsHeader(trimmed)) inside = trimmed.mid(1, trimmed.size() - 2).trimmed() == group;
    if (!inside) kept += line.raw + u'\n';
  }
  return kept.toUtf8();
}

}  // namespace kelvara
