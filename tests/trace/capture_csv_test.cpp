// A capture written as CSV and read back, and the files that are refused.
#include "trace/capture_csv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cmath>
#include <limits>
#include <vector>

#include "support/qt_print.h"
#include "trace/split_trace.h"

namespace kelvara {
namespace {

// A record with every header field set, two parameters, two figures and three 200-sample channels.
// The other tests start from it and change one part.
CaptureRecord Record() {
  CaptureRecord r;
  r.tool = QStringLiteral("Kelvara 1.0.1");
  r.taken = QDateTime(QDate(2026, 12, 13), QTime(10, 15, 2, 250), QTimeZone(3600));
  r.port = QStringLiteral("COM3");
  r.window = QStringLiteral("Position Tuning");
  r.traceTime = QStringLiteral("1.2s");
  r.samplePeriodMs = 6;
  r.parameters = {{QStringLiteral("Kp"), QStringLiteral("600")},
                  {QStringLiteral("V_top"), QStringLiteral("1000 r/min")}};
  r.figures = {QStringLiteral("Velocity overshoot: 7.1 %"),
               QStringLiteral("Settling (±4 counts): —")};
  std::vector<float> a, b, c;
  for (int k = 0; k < 200; ++k) {
    a.push_back(static_cast<float>(k % 13 - 6));
    // A multiple of 3 plus 0.1 has no exact binary form, so its round trip depends on the text
    // keeping every bit.
    b.push_back(static_cast<float>(k) * 3.0f + 0.1f);             // not exact in binary
    // Division by 0.024576 and by 7 gives fractions with long decimal expansions.
    c.push_back(static_cast<float>(k - 100) / 0.024576f / 7.0f);  // long fractions
  }
  r.channels = {{QStringLiteral("p_err"), QStringLiteral("counts"), a},
                {QStringLiteral("v_bak"), QStringLiteral("r/min"), b},
                {QStringLiteral("i_bak"), QStringLiteral("mA"), c}};
  return r;
}

// Compares field by field, so a failure names the field that differs rather than the whole record.
void ExpectSame(const CaptureRecord& a, const CaptureRecord& b) {
  EXPECT_EQ(a.tool, b.tool);
  EXPECT_EQ(a.taken, b.taken);
  EXPECT_EQ(a.port, b.port);
  EXPECT_EQ(a.window, b.window);
  EXPECT_EQ(a.traceTime, b.traceTime);
  EXPECT_EQ(a.samplePeriodMs, b.samplePeriodMs);
  EXPECT_EQ(a.parameters, b.parameters);
  EXPECT_EQ(a.figures, b.figures);
  ASSERT_EQ(a.channels.size(), b.channels.size());
  for (std::size_t i = 0; i < a.channels.size(); ++i) {
    EXPECT_EQ(a.channels[i].name, b.channels[i].name);
    EXPECT_EQ(a.channels[i].unit, b.channels[i].unit);
    // The channel name is streamed with the failure so a mismatch says which channel lost
    // precision.
    EXPECT_EQ(a.channels[i].samples, b.channels[i].samples) << a.channels[i].name.toStdString();
  }
}

// Without a known step on any channel, the samples must come back as exactly the same floats, not
// just close ones.
TEST(CaptureCsv, RoundTripGivesTheSameNumbers) {
  const CaptureRecord r = Record();
  const auto back = ReadCaptureCsv(CaptureCsv(r));
  ASSERT_TRUE(back.record) << back.error.toStdString();
  ExpectSame(r, *back.record);
}

TEST(CaptureCsv, LayoutAsDocumented) {
  CaptureRecord r = Record();
  r.samplePeriodMs = 0.05;
  // The newline inside the port must be flattened, or it would start a line the reader takes for
  // data.
  r.port = QStringLiteral("COM3\nCOM4");  // a header value stays on its line
  r.channels = {{QStringLiteral("i"), QStringLiteral("A"), {0.0f, 0.5f, 1.25f, 1.0f}}};
  const QList<QByteArray> lines = CaptureCsv(r).split('\n');
  // Twelve header lines come first: eight fixed lines, two parameters and two figures, then the
  // column names at index 12 and the samples from 13.
  ASSERT_GE(lines.size(), 16);
  EXPECT_EQ(lines[0], "# Kelvara capture");
  EXPECT_EQ(lines[1], "# format: 1");
  EXPECT_EQ(lines[2], "# tool: Kelvara 1.0.1");
  // QTimeZone(3600) is one hour east of UTC, written as the +01:00 offset with milliseconds kept.
  EXPECT_EQ(lines[3], "# date: 2026-12-13T10:15:02.250+01:00");
  EXPECT_EQ(lines[4], "# port: COM3 COM4");
  EXPECT_EQ(lines[5], "# window: Position Tuning");
  EXPECT_EQ(lines[6], "# trace time: 1.2s");
  EXPECT_EQ(lines[7], "# sample period: 0.05 ms");
  EXPECT_EQ(lines[8], "# parameter: Kp = 600");
  EXPECT_EQ(lines[10], "# figure: Velocity overshoot: 7.1 %");
  // Each column is "name (unit)" after the time column, which counts k × sample period from 0.
  EXPECT_EQ(lines[12], "time (ms),i (A)");
  EXPECT_EQ(lines[13], "0,0");
  EXPECT_EQ(lines[14], "0.05,0.5");
  EXPECT_EQ(lines[15], "0.1,1.25");
  EXPECT_EQ(lines[16], "0.15,1");  // not 0.15000000000000002
}

// A comma and quotes in a name test the CSV quoting. A one-sample channel next to three-sample
// ones leaves blank cells. The largest float and the smallest denormal test the extremes.
TEST(CaptureCsv, ChannelsOfDifferentLengthAndOddNamesSurvive) {
  CaptureRecord r = Record();
  r.channels = {
      {QStringLiteral("a, \"quoted\""), QStringLiteral("x"), {1, 2, 3}},
      {QStringLiteral("short"), QStringLiteral("y"), {4}},
      {QStringLiteral("extremes"),
       QStringLiteral("z"),
       {std::numeric_limits<float>::max(), -std::numeric_limits<float>::denorm_min(), -0.0f}}};
  const auto back = ReadCaptureCsv(CaptureCsv(r));
  ASSERT_TRUE(back.record) << back.error.toStdString();
  ExpectSame(r, *back.record);
  // -0.0 compares equal to 0.0, so the equality check above cannot see a lost sign; signbit can.
  EXPECT_TRUE(std::signbit(back.record->channels[2].samples[2]));
}

TEST(CaptureCsv, AnEmptyRecordRoundTrips) {
  CaptureRecord empty;
  empty.samplePeriodMs = 0.5;
  const auto back = ReadCaptureCsv(CaptureCsv(empty));
  ASSERT_TRUE(back.record) << back.error.toStdString();
  // A default record has no date, and reading must keep it invalid rather than invent one.
  EXPECT_FALSE(back.record->taken.isValid());
  EXPECT_TRUE(back.record->channels.empty());
}

TEST(CaptureCsv, ReadsWhatSpreadsheetsWriteBack) {
  QByteArray text = CaptureCsv(Record());
  // Spreadsheets save CRLF line ends and may prefix the UTF-8 byte order mark; both must be
  // accepted.
  text.replace("\n", "\r\n");
  text.prepend("\xEF\xBB\xBF");
  const auto back = ReadCaptureCsv(text);
  ASSERT_TRUE(back.record) << back.error.toStdString();
  ExpectSame(Record(), *back.record);
}

// A channel with a known step is written to a tenth of it: the float arithmetic's last bits
// never show, and every raw step is still the nearest to what is written.
TEST(CaptureCsv, SamplesAreWrittenWithThePrecisionTheyHave) {
  struct Case {
    const char* what;
    double resolution;
    float value;
    const char* text;
  };
  // With the amperes step of 1/24.576 ≈ 0.0407, a tenth is about 0.004, so 5.00488 is written to
  // three places as 5.005. For milliamperes the step is about 40.7 and a tenth about 4, so 40.69
  // becomes 41.
  const Case cases[] = {
      {"simulated reference, float sum of hundredths", 0.01, 262.80002f, "262.8"},
      {"simulated reference, whole", 0.01, 40000.0f, "40000"},
      {"counts", 1.0, -6.0f, "-6"},
      {"amperes of a raw current unit", 1.0 / 24.576, static_cast<float>(123 / 24.576), "5.005"},
      {"milliamperes of a raw current unit", 1000.0 / 24.576, static_cast<float>(1 / 0.024576), "41"},
      {"r/min of 2.5 per count", 2.5, 262.5f, "262.5"},
      {"r/min of 0.6 per count", 0.6, static_cast<float>(438 * 0.6f), "262.8"},
      {"a hair below zero", 0.01, -0.0001f, "0"},
      {"no known step: shortest round trip", 0.0, 262.80002f, "262.80002"},
  };
  for (const Case& c : cases) {
    CaptureRecord r = Record();
    r.channels = {{QStringLiteral("x"), QStringLiteral("u"), {c.value}, c.resolution}};
    const QList<QByteArray> lines = CaptureCsv(r).split('\n');
    // Index 13 is the first sample row once Record's header and column line are counted.
    ASSERT_GE(lines.size(), 14) << c.what;
    EXPECT_EQ(lines[13], QByteArray("0,") + c.text) << c.what;
  }

  // Every raw value of the 16-bit current samples survives as the step nearest to its text.
  CaptureRecord r = Record();
  // No samples yet; the resolution is one raw current step in amperes.
  r.channels = {{QStringLiteral("i"), QStringLiteral("A"), {}, 1.0 / 24.576}};
  // Covers all 65536 values a signed 16-bit raw current can take.
  for (int raw = -32768; raw <= 32767; ++raw) {
    // Raw to milliamperes, then to amperes, as the float a real trace would hold.
    r.channels[0].samples.push_back(static_cast<float>(raw / 0.024576) / 1000.0f);
  }
  const auto back = ReadCaptureCsv(CaptureCsv(r));
  ASSERT_TRUE(back.record) << back.error.toStdString();
  const std::vector<float>& read = back.record->channels[0].samples;
  ASSERT_EQ(read.size(), r.channels[0].samples.size());
  for (std::size_t k = 0; k < read.size(); ++k) {
    // Multiplying amperes by 24.576 gives the raw count back, so rounding must land on the raw
    // value k − 32768.
    ASSERT_EQ(std::lround(read[k] * 24.576), static_cast<long>(k) - 32768) << read[k];
    // The written text stays within half of a tenth of a step, which is 0.05/24.576, of the float
    // that was written.
    ASSERT_NEAR(read[k], r.channels[0].samples[k], 0.05 / 24.576);
  }
}

TEST(CaptureCsv, RefusedFiles) {
  const QByteArray good = CaptureCsv(Record());
  // Replaces the first occurrence only. The EXPECT_GE flags a case whose anchor text no longer
  // appears in the file.
  auto edit = [&](const QByteArray& from, const QByteArray& to) {
    QByteArray t = good;
    const qsizetype at = t.indexOf(from);
    EXPECT_GE(at, 0) << from.toStdString();
    return t.replace(at, from.size(), to);
  };
  // The column line that Record's three channels produce.
  const QByteArray columns = "time (ms),p_err (counts),v_bak (r/min),i_bak (mA)";
  struct Case {
    QByteArray text;
    const char* error;
  };
  const Case cases[] = {
      {"", "Not a Kelvara capture file"},
      {"time,a\n0,1\n", "Not a Kelvara capture file"},
      {edit("# format: 1", "# format: 2"), "line 2: format 2 is newer than this tool reads (1)"},
      {edit("# format: 1\n", ""), "the header has no format line"},
      {edit("# sample period: 6 ms", "# sample period: fast"),
       "line 8: \"fast\" is not a sample period"},
      {edit(columns, "p_err (counts)"), "line 13: the column names must begin with \"time (ms)\""},
      {edit(columns, "time (ms),p_err"), "line 13: column 2 is not \"name (unit)\""},
      {edit("\n6,", "\n6,7,"), "line 15: 5 values where the header names 4"},
      {edit("\n6,", "\n6,x"), "line 15: \"x-5\" in column 2 is not a number"},
      {good.left(good.indexOf(columns)), "the file ends before the column names"},
  };
  for (const Case& c : cases) {
    const auto r = ReadCaptureCsv(c.text);
    EXPECT_FALSE(r.record) << c.error;
    EXPECT_EQ(r.error.toStdString(), c.error);
  }
}

TEST(CaptureCsv, WritesAtomicallyAndSaysWhyItCannot) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("capture.csv"));
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // A file already at the path checks that writing replaces it.
  old.write("an older capture");
  old.close();

  EXPECT_EQ(WriteCaptureCsv(path, Record()), std::nullopt);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), CaptureCsv(Record()));
  // Only the target is left behind: no temporary or backup file stays in the folder.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("capture.csv")});

  const QString missing = dir.filePath(QStringLiteral("no such folder/capture.csv"));
  const auto error = WriteCaptureCsv(missing, Record());
  ASSERT_TRUE(error);
  // The message starts with the path in the platform's separators.
  EXPECT_TRUE(error->startsWith(
      QStringLiteral("Cannot write \"%1\": ").arg(QDir::toNativeSeparators(missing))))
      << error->toStdString();
  // Text must follow the prefix, so the error gives a reason and not only the path.
  EXPECT_GT(error->size(), QStringLiteral("Cannot write \"%1\": ").arg(missing).size());

  // A folder in the file's place stays as it was.
  const QString folder = dir.filePath(QStringLiteral("folder.csv"));
  ASSERT_TRUE(QDir().mkdir(folder));
  // A folder cannot be replaced by the file, so an error comes back and the folder is untouched.
  EXPECT_TRUE(WriteCaptureCsv(folder, Record()));
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(CaptureCsv, TraceChannelsAreACopyInTheirUnits) {
  TraceState trace;
  trace.SetStartupValues();
  std::vector<float> buffer(600);
  for (int k = 0; k < 600; ++k) buffer[static_cast<std::size_t>(k)] = static_cast<float>(k % 50);
  std::int16_t left = kStandardChannelsLeft;
  SplitTrace(trace, buffer, left, kStandardSamples);
  // kPRef is not among the channels that the standard selection decodes, so its data stays empty.
  const Channel wanted[] = {kPErr, kVBak, kIBak, kPRef};  // p_ref never filled: left out
  const std::vector<CaptureChannel> channels = TraceChannels(trace, wanted);
  ASSERT_EQ(channels.size(), 3u);
  EXPECT_EQ(channels[0].name, QStringLiteral("p_err"));
  EXPECT_EQ(channels[0].unit, QStringLiteral("counts"));
  EXPECT_EQ(channels[1].unit, QStringLiteral("r/min"));
  EXPECT_EQ(channels[2].unit, QStringLiteral("mA"));
  EXPECT_EQ(channels[1].samples, trace.ChannelData[kVBak]);
  // Position error is in whole counts, so its step is exactly 1.
  EXPECT_EQ(channels[0].resolution, 1.0);
  // One velocity count in r/min depends on the encoder lines and the trace time.
  EXPECT_DOUBLE_EQ(channels[1].resolution,
                   60000.0 / (static_cast<double>(trace.EncoderLines) * trace.TraceTime * 0.5));
  EXPECT_DOUBLE_EQ(channels[2].resolution, 1000.0 / 24.576);
  // Overwriting the trace after the call must not reach the returned channels, which shows they
  // hold their own samples.
  trace.ChannelData[kVBak][0] = 12345;  // the next capture arrives
  EXPECT_NE(channels[1].samples[0], 12345);
}

}  // namespace
}  // namespace kelvara
