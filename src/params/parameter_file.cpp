/*
 * Turns a parameter set into the text of a JSON parameter file and reads such text back into a
 * set. The writer builds the layout by hand, one entry per line, in the set's table order. The
 * reader checks in a fixed sequence: byte-order mark and emptiness, JSON syntax, the format name,
 * repeated keys, version, top-level keys and text fields, then each entry's shape and registers,
 * and only after every entry is read, each value against its registers. The first fault returns at
 * once with an error naming the key and no set. LoadParameterFile adds the disk read with a size
 * cap.
 */
#include "params/parameter_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "common/atomic_write.h"
#include "common/file_read.h"
#include "common/json_keys.h"
#include "common/path_text.h"

namespace kelvara {

namespace {

const QString kFormat = QStringLiteral("Kelvara parameter set");
const QString kNotParameterFile = QStringLiteral("Not a Kelvara parameter file");
// Far above any real parameter file (a few KiB); a larger file was picked by mistake.
constexpr qint64 kMaxFileBytes = 1 << 20;

QByteArray JsonString(const QString& text) {
  QByteArray out = "\"";
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '"') {
      out += "\\\"";
    } else if (u == '\\') {
      out += "\\\\";
    } else if (u < 0x20) {
      out += "\\u00";
      out += QByteArray::number(u, 16).rightJustified(2, '0');
    } else {
      out += QString(c).toUtf8();
    }
  }
  return out + '"';
}

// The set stays empty, which is how callers tell a refusal from success.
ParameterFileResult Fail(const QString& error) {
  ParameterFileResult r;
  r.error = error;
  return r;
}

// `key` may come from the file: shown escaped and short.
QString KeyError(const QString& key, const QString& why) {
  return ShownText(key) + QStringLiteral(": ") + why;
}

// "version: given twice", "PositionKp: register 6 given twice".
QString DuplicateError(const DuplicateJsonKey& dup, const QJsonObject& root) {
  const auto& where = dup.where;
  const QString key = ShownText(dup.key);
  // An empty path means the repeated key sits at the top level, as with "version".
  if (where.isEmpty()) return KeyError(dup.key, QStringLiteral("given twice"));
  // Inside an entry of the list: named by its parameter where it has one.
  if (where[0].key == QLatin1String("parameters") && where.size() >= 2 && where[1].index >= 0) {
    const QJsonValue entry = root.value(QLatin1String("parameters")).toArray().at(where[1].index);
    QString name = entry.toObject().value(QLatin1String("key")).toString();
    // The entry's own "key" twice: neither names it.
    if (name.isEmpty() || dup.key == QLatin1String("key")) {
      // Entries are counted from 1 for the reader, so index 0 is shown as "entry 1".
      name = QStringLiteral("parameters, entry %1").arg(where[1].index + 1);
    }
    if (where.size() == 2) return KeyError(name, QStringLiteral("field \"%1\" given twice").arg(key));
    if (where.size() == 3 && where[2].key == QLatin1String("registers")) {
      return KeyError(name, QStringLiteral("register %1 given twice").arg(key));
    }
  }
  // Any other place is spelled out as its path. An object under "model" holding "a" twice gives
  // "model: "a" given twice".
  QStringList steps;
  for (const JsonPathStep& step : where) {
    steps << (step.index >= 0 ? QStringLiteral("entry %1").arg(step.index + 1) : ShownText(step.key));
  }
  return steps.join(QStringLiteral(", ")) + QStringLiteral(": \"%1\" given twice").arg(key);
}

bool WholeNumber(const QJsonValue& v) {
  // True only for a finite JSON number with no fraction: 600.0 passes, while 600.5, "600" and null
  // do not.
  return v.isDouble() && std::isfinite(v.toDouble()) && std::floor(v.toDouble()) == v.toDouble();
}

// The text in the file at `offset` ends before the document does: it was cut off.
bool CutOff(const QByteArray& text, int offset) {
  qsizetype end = text.size();
  while (end > 0 && QChar::isSpace(static_cast<uchar>(text[end - 1]))) --end;
  // A parser offset at or past the last non-space byte means the text ran out, rather than a wrong
  // character being met.
  return offset >= end - 1;
}

}  // namespace

QByteArray ParameterFileText(const ParameterSet& set) {
  QByteArray out = "{\n";
  out += "  \"format\": " + JsonString(kFormat) + ",\n";
  out += "  \"version\": " + QByteArray::number(kParameterFileVersion) + ",\n";
  out += "  \"model\": " + JsonString(set.model) + ",\n";
  // Written with milliseconds and offset, the form the reader parses back with ISODateWithMs.
  out += "  \"saved\": " + JsonString(set.saved.toString(Qt::ISODateWithMs)) + ",\n";
  out += "  \"tool\": " + JsonString(set.tool) + ",\n";
  out += "  \"port\": " + JsonString(set.port) + ",\n";
  // "note" is written only when there is one; the reader treats it as optional.
  if (!set.note.isEmpty()) out += "  \"note\": " + JsonString(set.note) + ",\n";
  out += "  \"parameters\": [";
  bool first = true;
  for (const ParameterEntry& e : set.entries()) {
    const ParameterInfo& info = Info(e.id);
    out += first ? "\n" : ",\n";
    first = false;
    out += "    {\"key\": " + JsonString(QString::fromLatin1(info.key));
    // Without encoder lines a scaled value has no engineering value; null says so.
    const auto value = set.Value(e.id);
    // The reader later requires this value to convert back to exactly the registers written beside
    // it.
    out += ", \"value\": " + (value ? NumberText(*value).toLatin1() : QByteArray("null"));
    out += ", \"unit\": " + JsonString(QString::fromLatin1(info.unit));
    out += ", \"registers\": {";
    for (int i = 0; i < info.RegisterCount(); ++i) {
      if (i > 0) out += ", ";
      // Register numbers become string keys, the form the reader looks them up by.
      out += '"' + QByteArray::number(info.registers[i]) + "\": " + QByteArray::number(e.raw[i]);
    }
    out += "}}";
  }
  // An empty set gives "[]" on the same line as its key.
  out += first ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

ParameterFileResult ReadParameterFile(const QByteArray& bytes) {
  QByteArray text = bytes;
  // A UTF-8 byte-order mark, which some editors add, is dropped before anything else is checked.
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
  if (text.trimmed().isEmpty()) return Fail(QStringLiteral("The parameter file is empty"));

  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &parse);
  if (parse.error != QJsonParseError::NoError) {
    // Only a file that starts like one of ours and names our format is called damaged;
    // anything else was never a parameter file.
    if (!text.trimmed().startsWith('{') || !text.contains("\"format\""))
      return Fail(kNotParameterFile);
    if (CutOff(text, parse.offset)) {
      return Fail(QStringLiteral("The parameter file ends too early (cut off after %1 bytes)")
                      .arg(text.size()));
    }
    return Fail(QStringLiteral("The parameter file is damaged: %1 at byte %2")
                    .arg(parse.errorString())
                    .arg(parse.offset));
  }
  // Valid JSON that is not an object, or that names another format, is not ours, rather than
  // damaged.
  if (!doc.isObject()) return Fail(kNotParameterFile);
  const QJsonObject root = doc.object();
  if (root.value(QLatin1String("format")).toString() != kFormat) return Fail(kNotParameterFile);
  // Qt keeps the last of two equal keys; which one was meant cannot be told.
  if (const auto dup = FindDuplicateJsonKey(text)) return Fail(DuplicateError(*dup, root));

  static const QSet<QString> kTopKeys = {QStringLiteral("format"),    QStringLiteral("version"),
                                         QStringLiteral("model"),     QStringLiteral("saved"),
                                         QStringLiteral("tool"),      QStringLiteral("port"),
                                         QStringLiteral("note"),      QStringLiteral("parameters")};
  // The version first: a newer file may well have keys this tool does not know.
  const QJsonValue version = root.value(QLatin1String("version"));
  if (version.isUndefined())
    return Fail(KeyError(QStringLiteral("version"), QStringLiteral("missing")));
  if (!WholeNumber(version)) {
    return Fail(KeyError(QStringLiteral("version"), QStringLiteral("not a whole number")));
  }
  const double v = version.toDouble();
  // A version of 1.0 passes as whole; 2 is refused as newer, and 0 or a negative number as not a
  // version.
  if (v > kParameterFileVersion) {
    return Fail(
        KeyError(QStringLiteral("version"), QStringLiteral("%1 is newer than this tool reads (%2)")
                                                .arg(NumberText(v))
                                                .arg(kParameterFileVersion)));
  }
  if (v < 1) {
    return Fail(KeyError(QStringLiteral("version"),
                         QStringLiteral("%1 is not a format version").arg(NumberText(v))));
  }
  // Unknown top-level keys are refused only after the version is known to be one this reader
  // handles.
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (!kTopKeys.contains(it.key()))
      return Fail(KeyError(it.key(), QStringLiteral("unknown key")));
  }

  ParameterSet set;
  // Reads one top-level string into `into` and returns the error text. It returns nullopt both on
  // success and when an optional key is absent, in which case `into` keeps what it had.
  auto text_of = [&](const char* key, QString& into, bool required) -> std::optional<QString> {
    const QJsonValue value = root.value(QLatin1String(key));
    if (value.isUndefined()) {
      if (required) return KeyError(QString::fromLatin1(key), QStringLiteral("missing"));
      return std::nullopt;
    }
    if (!value.isString()) return KeyError(QString::fromLatin1(key), QStringLiteral("not text"));
    into = value.toString();
    return std::nullopt;
  };
  QString model;
  QString saved;
  // All five lookups run while the list is built, before any result is checked. The error reported
  // is therefore the first in list order, "model" before "saved".
  for (const auto& error : {text_of("model", model, true), text_of("saved", saved, false),
                            text_of("tool", set.tool, false), text_of("port", set.port, false),
                            text_of("note", set.note, false)}) {
    if (error) return Fail(*error);
  }
  // set.model still holds the default of a new ParameterSet here, so only files for that model are
  // accepted.
  if (model != set.model) {
    return Fail(
        KeyError(QStringLiteral("model"),
                 QStringLiteral("the file is for \"%1\", not for %2").arg(ShownText(model), set.model)));
  }
  // "saved" is optional; when it is absent or empty, set.saved stays invalid.
  if (!saved.isEmpty()) {
    set.saved = QDateTime::fromString(saved, Qt::ISODateWithMs);
    if (!set.saved.isValid()) {
      return Fail(KeyError(QStringLiteral("saved"),
                           QStringLiteral("\"%1\" is not a date and time").arg(ShownText(saved))));
    }
  }

  const QJsonValue list = root.value(QLatin1String("parameters"));
  if (list.isUndefined())
    return Fail(KeyError(QStringLiteral("parameters"), QStringLiteral("missing")));
  if (!list.isArray())
    return Fail(KeyError(QStringLiteral("parameters"), QStringLiteral("not a list")));
  if (list.toArray().isEmpty()) {
    return Fail(KeyError(QStringLiteral("parameters"), QStringLiteral("the list is empty")));
  }

  // First every entry's shape and registers, then the values: the scaled values need the
  // encoder lines, wherever in the list they stand.
  struct Read {
    ParameterId id;
    QString key;
    double value;
    // False for a JSON null; `value` is then 0 and unused.
    bool hasValue;
  };
  std::vector<Read> read;
  static const QSet<QString> kEntryKeys = {QStringLiteral("key"), QStringLiteral("value"),
                                           QStringLiteral("unit"), QStringLiteral("registers")};
  int index = 0;
  for (const QJsonValue& item : list.toArray()) {
    ++index;
    if (!item.isObject()) {
      return Fail(KeyError(QStringLiteral("parameters"),
                           QStringLiteral("entry %1 is not an object").arg(index)));
    }
    const QJsonObject entry = item.toObject();
    const QJsonValue keyValue = entry.value(QLatin1String("key"));
    if (!keyValue.isString()) {
      return Fail(
          KeyError(QStringLiteral("parameters"), QStringLiteral("entry %1 has no key").arg(index)));
    }
    const QString key = keyValue.toString();
    const auto id = ParameterByKey(key);
    if (!id) return Fail(KeyError(key, QStringLiteral("unknown parameter")));
    // Each entry is stored into `set` before the next is read, so a parameter listed twice is
    // caught here.
    if (set.Has(*id)) return Fail(KeyError(key, QStringLiteral("given twice")));
    for (auto it = entry.begin(); it != entry.end(); ++it) {
      if (!kEntryKeys.contains(it.key())) {
        return Fail(KeyError(key, QStringLiteral("unknown field \"%1\"").arg(ShownText(it.key()))));
      }
    }
    const ParameterInfo& info = Info(*id);
    const QJsonValue unit = entry.value(QLatin1String("unit"));
    // "unit" may be left out. When it is given it must equal the table's unit exactly, so a plain
    // number's unit must be empty.
    if (!unit.isUndefined() && unit.toString() != QLatin1String(info.unit)) {
      return Fail(KeyError(
          key,
          *info.unit
              ? QStringLiteral("the unit is %1, not \"%2\"")
                    .arg(QLatin1String(info.unit), ShownText(unit.toString()))
              : QStringLiteral("a plain number has no unit, not \"%1\"").arg(ShownText(unit.toString()))));
    }
    const QJsonValue value = entry.value(QLatin1String("value"));
    if (value.isUndefined()) return Fail(KeyError(key, QStringLiteral("no value")));
    // Null passes this shape check, as the writer emits null for a value it cannot scale. It is
    // refused only in the value pass below.
    if (!value.isNull() && !(value.isDouble() && std::isfinite(value.toDouble()))) {
      return Fail(KeyError(key, QStringLiteral("the value is not a number")));
    }
    const QJsonValue registers = entry.value(QLatin1String("registers"));
    if (!registers.isObject()) return Fail(KeyError(key, QStringLiteral("no registers")));
    const QJsonObject regs = registers.toObject();
    // Starts at zero, so a one-word parameter's second word stays 0.
    std::array<int, 2> raw{0, 0};
    for (int i = 0; i < info.RegisterCount(); ++i) {
      const QString number = QString::number(info.registers[i]);
      const QJsonValue r = regs.value(number);
      if (r.isUndefined())
        return Fail(KeyError(key, QStringLiteral("register %1 missing").arg(number)));
      if (!WholeNumber(r)) {
        return Fail(KeyError(key, QStringLiteral("register %1 is not a whole number").arg(number)));
      }
      // Checked before the cast to int, so a huge number cannot overflow it.
      if (r.toDouble() < 0 || r.toDouble() > 65535) {
        return Fail(KeyError(key, QStringLiteral("register %1 value %2 is outside 0..65535")
                                      .arg(number, NumberText(r.toDouble()))));
      }
      raw[static_cast<std::size_t>(i)] = static_cast<int>(r.toDouble());
    }
    // Any register key beyond this parameter's own one or two is refused, so a stray register
    // cannot be carried along unseen.
    for (auto it = regs.begin(); it != regs.end(); ++it) {
      const bool ours =
          it.key() == QString::number(info.registers[0]) ||
          (info.RegisterCount() == 2 && it.key() == QString::number(info.registers[1]));
      if (!ours)
        return Fail(KeyError(
            key, QStringLiteral("register %1 does not hold this parameter").arg(ShownText(it.key()))));
    }
    // Stored now so that later entries, and the encoder lines the values need, are found in the
    // set.
    set.SetRaw(*id, raw);
    read.push_back({*id, key, value.toDouble(), !value.isNull()});
  }

  // In table order, so that the encoder lines are judged before the values scaled by them.
  std::sort(read.begin(), read.end(), [](const Read& a, const Read& b) { return a.id < b.id; });
  for (const Read& r : read) {
    // The registers against the clamps and the test-move limits...
    if (const auto why = set.Check(r.id)) return Fail(KeyError(r.key, *why));
    // ...then the value as the window would take it, and the two against each other.
    if (!r.hasValue) return Fail(KeyError(r.key, QStringLiteral("no value")));
    // The value goes through SetValue on a copy, so `set` keeps the file's registers. V_top 999.9
    // beside {"22": 3333} must give 3333 through the window's conversion, or the file is refused.
    ParameterSet scratch = set;
    if (const auto why = scratch.SetValue(r.id, r.value)) return Fail(KeyError(r.key, *why));
    const ParameterEntry* fromValue = scratch.Find(r.id);
    const ParameterEntry* fromRegisters = set.Find(r.id);
    if (fromValue->raw != fromRegisters->raw) {
      return Fail(KeyError(r.key, QStringLiteral("the value %1 does not match the registers (%2)")
                                      .arg(NumberText(r.value), ValueText(set, r.id))));
    }
  }
  ParameterFileResult result;
  result.set = std::move(set);
  return result;
}

std::optional<QString> WriteParameterFile(const QString& path, const ParameterSet& set) {
  // nullopt on success, else the reason from the atomic write.
  return WriteFileAtomically(path, ParameterFileText(set));
}

ParameterFileResult LoadParameterFile(const QString& path) {
  // Files above kMaxFileBytes, 1 MiB, are refused here before any parsing.
  const FileRead file = ReadRegularFile(path, kMaxFileBytes, QStringLiteral("a parameter file"));
  if (!file.ok()) return Fail(QStringLiteral("Cannot read \"%1\": %2").arg(ShownPath(path), file.error));
  return ReadParameterFile(file.bytes);
}

}  // namespace kelvara
