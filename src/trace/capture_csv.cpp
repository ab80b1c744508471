/*
 * Writes a capture as a CSV file with a "# key: value" header and reads such files back.
 * CaptureCsv puts the magic line first, then the header lines, then a column line beginning with
 * the time column and one row per sample index. ReadCaptureCsv takes the same layout apart in
 * three passes over the lines (header, column names, sample rows), stopping at the first fault
 * with a message naming the line. TraceChannels and ChannelResolution turn a TraceState into the
 * channels CaptureCsv writes, each with the step size that sets its decimals.
 */
#include "trace/capture_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/atomic_write.h"

namespace kelvara {

namespace {

const QByteArray kMagic = "# Kelvara capture";
const QByteArray kTimeColumn = "time (ms)";

// Header values must stay on one line, since the reader treats each line as one header; every
// break becomes a space, and CRLF becomes a single one.
QByteArray OneLine(const QString& text) {
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String(" "));
  t.replace(QLatin1Char('\r'), QLatin1Char(' '));
  t.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return t.toUtf8();
}

// A field as RFC 4180 wants it: quoted when it holds a comma, a quote or a line break.
QByteArray Field(const QString& text) {
  // A doubled quote stands for one inside the quotes: a"b becomes "a""b".
  QByteArray f = text.toUtf8();
  if (f.contains(',') || f.contains('"') || f.contains('\n') || f.contains('\r')) {
    f.replace("\"", "\"\"");
    f = '"' + f + '"';
  }
  return f;
}

QByteArray Number(float v) {
  char buffer[48];
  // Shortest text that reads back as the same float; used where no step is known and for values
  // that are not finite.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return QByteArray(buffer, static_cast<qsizetype>(r.ptr - buffer));
}

// Decimals that write a value to a tenth of its channel's step: rounding moves it by at most
// a twentieth of a step, so neighbouring steps never print alike and the raw value is still
// the nearest step to what is written.
int StepDecimals(double resolution) {
  // The small subtraction keeps exact powers of ten from rounding up: a step of 0.01 makes log10
  // of 0.001 exactly -3 and gives 3 decimals, a step of 1 gives 1, and a step near 40.7 gives 0
  // after clamping.
  return std::clamp(static_cast<int>(std::ceil(-std::log10(resolution / 10.0) - 1e-9)), 0, 9);
}

QByteArray Number(float v, int decimals) {
  // Infinities and NaN take the shortest form, which ParseFloat reads back through from_chars.
  if (!std::isfinite(v)) return Number(v);
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(v),
                               std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return Number(v);
  QByteArray t(buffer, static_cast<qsizetype>(r.ptr - buffer));
  // Trailing zeros go only after a decimal point, so 1.50 becomes 1.5 while 100 stays whole;
  // "-0.00" shrinks to "-0", which is then written as 0.
  if (t.contains('.')) {
    while (t.endsWith('0')) t.chop(1);
    if (t.endsWith('.')) t.chop(1);
  }
  if (t == "-0") t = "0";
  return t;
}

// Times are multiples of 0.05 ms; six decimals, trailing zeros dropped, hide the binary
// representation's noise (3 x 0.05 = 0.15000000000000002).
QByteArray Time(double ms) {
  // Example: 3 × 0.05 prints as 0.150000 and leaves as 0.15; 0 prints as 0.000000 and leaves as 0.
  QByteArray t = QByteArray::number(ms, 'f', 6);
  while (t.endsWith('0')) t.chop(1);
  if (t.endsWith('.')) t.chop(1);
  if (t == "-0") t = "0";
  return t;
}

std::optional<float> ParseFloat(QByteArrayView text) {
  float v = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // std::from_chars refuses a leading plus sign, so one is skipped here; the whole text must be
  // used, and empty text fails.
  if (begin != end && *begin == '+') ++begin;
  const auto r = std::from_chars(begin, end, v);
  if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return v;
}

// Splits one CSV line into fields (quotes as RFC 4180; a line holds no line break).
std::optional<QList<QByteArray>> SplitFields(const QByteArray& line) {
  QList<QByteArray> fields;
  QByteArray field;
  bool quoted = false;
  bool wasQuoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
    } else if (c == '"' && field.isEmpty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (c == ',') {
      fields << field;
      field.clear();
      wasQuoted = false;
    } else {
      if (wasQuoted) return std::nullopt;  // text after a closing quote
      field += c;
    }
  }
  // An unclosed quote fails the line; an empty line gives one empty field.
  if (quoted) return std::nullopt;
  fields << field;
  return fields;
}

// "p_err (counts)" -> name and unit.
std::optional<QPair<QString, QString>> ColumnName(const QByteArray& field) {
  const QString text = QString::fromUtf8(field).trimmed();
  // The last " (" splits, so a name may itself hold parentheses: "p_err (counts)" gives "p_err"
  // and "counts"; open <= 0 rejects an empty name.
  const qsizetype open = text.lastIndexOf(QLatin1String(" ("));
  if (open <= 0 || !text.endsWith(QLatin1Char(')'))) return std::nullopt;
  return QPair<QString, QString>{text.left(open), text.mid(open + 2, text.size() - open - 3)};
}

QString LineError(int line, const QString& what) {
  return QStringLiteral("line %1: %2").arg(line).arg(what);
}

}  // namespace

QByteArray CaptureCsv(const CaptureRecord& r) {
  QByteArray out;
  auto header = [&](const char* key, const QString& value) {
    out += "# ";
    out += key;
    out += ": ";
    out += OneLine(value);
    out += '\n';
  };
  // The magic line must come first: the reader checks it before anything else.
  out += kMagic + '\n';
  header("format", QString::number(kCaptureCsvVersion));
  header("tool", r.tool);
  header("date", r.taken.toString(Qt::ISODateWithMs));
  header("port", r.port);
  header("window", r.window);
  header("trace time", r.traceTime);
  header("sample period", QString::fromLatin1(Time(r.samplePeriodMs)) + QStringLiteral(" ms"));
  for (const auto& [name, value] : r.parameters)
    header("parameter", name + QStringLiteral(" = ") + value);
  for (const QString& figure : r.figures) header("figure", figure);

  out += kTimeColumn;
  std::size_t rows = 0;
  for (const CaptureChannel& c : r.channels) {
    out += ',';
    out += Field(c.name + QStringLiteral(" (") + c.unit + QLatin1Char(')'));
    // The longest channel sets the row count; shorter ones leave their later cells empty.
    rows = std::max(rows, c.samples.size());
  }
  out += '\n';
  out.reserve(out.size() + static_cast<qsizetype>(rows * (r.channels.size() + 1) * 10));
  std::vector<int> decimals;
  for (const CaptureChannel& c : r.channels) {
    // -1 marks a channel with no usable step, written in shortest float form.
    decimals.push_back(c.resolution > 0 && std::isfinite(c.resolution) ? StepDecimals(c.resolution) : -1);
  }
  for (std::size_t k = 0; k < rows; ++k) {
    out += Time(static_cast<double>(k) * r.samplePeriodMs);
    for (std::size_t i = 0; i < r.channels.size(); ++i) {
      const CaptureChannel& c = r.channels[i];
      out += ',';
      // A channel past its end adds only the comma, so every row keeps the same number of fields.
      if (k >= c.samples.size()) continue;
      out += decimals[i] < 0 ? Number(c.samples[k]) : Number(c.samples[k], decimals[i]);
    }
    out += '\n';
  }
  return out;
}

CaptureReadResult ReadCaptureCsv(const QByteArray& bytes) {
  CaptureReadResult result;
  QByteArray text = bytes;
  // A UTF-8 byte order mark at the start is dropped before the magic line is compared.
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
  QList<QByteArray> lines = text.split('\n');
  for (QByteArray& line : lines) {
    // CRLF line ends are read like LF ones.
    if (line.endsWith('\r')) line.chop(1);
  }
  if (lines.isEmpty() || lines[0] != kMagic) {
    result.error = QStringLiteral("Not a Kelvara capture file");
    return result;
  }
  CaptureRecord r;
  bool sawFormat = false;
  qsizetype i = 1;
  // The header is every line after the magic that starts with '#'; the first other line is taken
  // as the column names.
  for (; i < lines.size() && lines[i].startsWith('#'); ++i) {
    const int lineNo = static_cast<int>(i) + 1;
    const QString line = QString::fromUtf8(lines[i]);
    // The first ": " splits key from value, so a value may itself contain ": ".
    const qsizetype colon = line.indexOf(QLatin1String(": "));
    if (!line.startsWith(QLatin1String("# ")) || colon < 0) {
      result.error = LineError(lineNo, QStringLiteral("not a \"# key: value\" header line"));
      return result;
    }
    const QString key = line.mid(2, colon - 2);
    const QString value = line.mid(colon + 2);
    // Keys not named in this chain fall through it and are ignored.
    if (key == QLatin1String("format")) {
      bool ok = false;
      const int version = value.toInt(&ok);
      if (!ok || version < 1) {
        result.error =
            LineError(lineNo, QStringLiteral("format \"%1\" is not a version number").arg(value));
        return result;
      }
      if (version > kCaptureCsvVersion) {
        result.error =
            LineError(lineNo, QStringLiteral("format %1 is newer than this tool reads (%2)")
                                  .arg(version)
                                  .arg(kCaptureCsvVersion));
        return result;
      }
      sawFormat = true;
    } else if (key == QLatin1String("tool")) {
      r.tool = value;
    } else if (key == QLatin1String("date")) {
      r.taken = QDateTime::fromString(value, Qt::ISODateWithMs);
      // An empty date is allowed and leaves the time invalid; any other value must parse.
      if (!r.taken.isValid() && !value.isEmpty()) {
        result.error =
            LineError(lineNo, QStringLiteral("\"%1\" is not a date and time").arg(value));
        return result;
      }
    } else if (key == QLatin1String("port")) {
      r.port = value;
    } else if (key == QLatin1String("window")) {
      r.window = value;
    } else if (key == QLatin1String("trace time")) {
      r.traceTime = value;
    } else if (key == QLatin1String("sample period")) {
      bool ok = false;
      // The value must end in " ms" and be a positive, finite number: "0.05 ms" passes, "0 ms" and
      // "0.05" fail.
      const double ms = value.endsWith(QLatin1String(" ms")) ? value.chopped(3).toDouble(&ok) : 0;
      if (!ok || !(ms > 0) || !std::isfinite(ms)) {
        result.error =
            LineError(lineNo, QStringLiteral("\"%1\" is not a sample period").arg(value));
        return result;
      }
      r.samplePeriodMs = ms;
    } else if (key == QLatin1String("parameter")) {
      // The first " = " divides name from value, matching how CaptureCsv writes it.
      const qsizetype eq = value.indexOf(QLatin1String(" = "));
      if (eq < 0) {
        result.error = LineError(lineNo, QStringLiteral("a parameter line needs \"name = value\""));
        return result;
      }
      r.parameters.append({value.left(eq), value.mid(eq + 3)});
    } else if (key == QLatin1String("figure")) {
      r.figures << value;
    }
  }
  // The format line may come anywhere in the header but must be there.
  if (!sawFormat) {
    result.error = QStringLiteral("the header has no format line");
    return result;
  }
  // No line after the header, or only the empty piece left by the final line break, means there
  // are no column names.
  if (i >= lines.size() || (i == lines.size() - 1 && lines[i].isEmpty())) {
    result.error = QStringLiteral("the file ends before the column names");
    return result;
  }
  const int columnLine = static_cast<int>(i) + 1;
  const auto columns = SplitFields(lines[i]);
  // The first column must be exactly "time (ms)", with no spaces around it, unlike the other
  // names, which are trimmed.
  if (!columns || columns->isEmpty() || columns->front() != kTimeColumn) {
    result.error =
        LineError(columnLine, QStringLiteral("the column names must begin with \"time (ms)\""));
    return result;
  }
  for (qsizetype c = 1; c < columns->size(); ++c) {
    const auto name = ColumnName((*columns)[c]);
    if (!name) {
      result.error =
          LineError(columnLine, QStringLiteral("column %1 is not \"name (unit)\"").arg(c + 1));
      return result;
    }
    r.channels.push_back({name->first, name->second, {}});
  }
  // Per channel, whether an empty cell has been seen; once it has, a later value is an error.
  std::vector<bool> ended(r.channels.size(), false);
  for (++i; i < lines.size(); ++i) {
    const int lineNo = static_cast<int>(i) + 1;
    if (lines[i].isEmpty()) {
      // split leaves an empty last piece after the final line break; only that one is allowed.
      if (i == lines.size() - 1) break;  // the final line break
      result.error = LineError(lineNo, QStringLiteral("empty line inside the samples"));
      return result;
    }
    const auto fields = SplitFields(lines[i]);
    if (!fields || fields->size() != columns->size()) {
      result.error = LineError(lineNo, QStringLiteral("%1 values where the header names %2")
                                           .arg(fields ? fields->size() : 0)
                                           .arg(columns->size()));
      return result;
    }
    // The time is checked to be a number but not kept; a sample's place in its column gives its
    // time.
    if (!ParseFloat(fields->front())) {
      result.error = LineError(lineNo, QStringLiteral("the time \"%1\" is not a number")
                                           .arg(QString::fromUtf8(fields->front())));
      return result;
    }
    for (std::size_t c = 0; c < r.channels.size(); ++c) {
      const QByteArray& f = (*fields)[static_cast<qsizetype>(c) + 1];
      if (f.isEmpty()) {
        ended[c] = true;
        continue;
      }
      const auto v = ParseFloat(f);
      if (!v) {
        result.error = LineError(lineNo, QStringLiteral("\"%1\" in column %2 is not a number")
                                             .arg(QString::fromUtf8(f))
                                             .arg(c + 2));
        return result;
      }
      if (ended[c]) {
        result.error = LineError(
            lineNo, QStringLiteral("column %1 has a value after an empty one").arg(c + 2));
        return result;
      }
      r.channels[c].samples.push_back(*v);
    }
  }
  result.record = std::move(r);
  return result;
}

std::optional<QString> WriteCaptureCsv(const QString& path, const CaptureRecord& record) {
  return WriteFileAtomically(path, CaptureCsv(record));
}

double ChannelResolution(const TraceState& trace, Channel channel) {
  switch (kChannels[channel].conversion) {
    case Conversion::kVelocity: {
      // Example: 1000 encoder lines and a trace time of 2 give a divisor of 1000 and a step of 60;
      // a non-positive divisor gives 0, which CaptureCsv treats as no step.
      const double divisor = static_cast<double>(trace.EncoderLines) * trace.TraceTime * 0.5;
      return divisor > 0 ? 60000.0 / divisor : 0.0;
    }
    case Conversion::kCurrent:
      return 1.0 / 0.024576;
    case Conversion::kCopy:
    case Conversion::kPositionUnwrap:
      break;
  }
  // The drive's position error is whole counts; the reference and the feedback the tool
  // simulates advance by a hundredth of the speed each tick.
  return channel == kPErr ? 1.0 : 0.01;
}

std::vector<CaptureChannel> TraceChannels(const TraceState& trace,
                                          std::span<const Channel> channels) {
  std::vector<CaptureChannel> out;
  // A negative TraceLen counts as 0, and with 0 no channel is written.
  const auto len = static_cast<std::size_t>(std::max<int>(trace.TraceLen, 0));
  for (Channel ch : channels) {
    const auto& data = trace.ChannelData[ch];
    // Channels holding fewer than TraceLen samples are left out, so the result may have fewer
    // channels than asked for; longer ones are cut to TraceLen.
    if (len == 0 || data.size() < len) continue;
    const ChannelGroup group = kChannels[ch].group;
    const QString unit = group == ChannelGroup::kPosition   ? QStringLiteral("counts")
                         : group == ChannelGroup::kVelocity ? QStringLiteral("r/min")
                                                            : QStringLiteral("mA");
    out.push_back(
        {QString::fromLatin1(kChannels[ch].name), unit,
         std::vector<float>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(len)),
         ChannelResolution(trace, ch)});
  }
  return out;
}

}  // namespace kelvara
