// Parameter files: what is written, that it reads back, and every kind of bad file refused
// with a message that names the key and the reason.
#include "params/parameter_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "params/factory_set.h"
#include "support/qt_print.h"

namespace kelvara {
namespace {

using P = ParameterId;

// Compares metadata, then every entry in order with its raw registers. The size ASSERT stops the
// loop from indexing past the shorter list.
void ExpectSameSet(const ParameterSet& a, const ParameterSet& b) {
  EXPECT_EQ(a.model, b.model);
  EXPECT_EQ(a.tool, b.tool);
  EXPECT_EQ(a.port, b.port);
  EXPECT_EQ(a.saved, b.saved);
  ASSERT_EQ(a.entries().size(), b.entries().size());
  for (std::size_t i = 0; i < a.entries().size(); ++i) {
    EXPECT_EQ(a.entries()[i].id, b.entries()[i].id);
    EXPECT_EQ(a.entries()[i].raw, b.entries()[i].raw) << Info(a.entries()[i].id).key;
  }
}

// The writer keeps a fixed key order: format, version, model, saved, tool, port, then parameters.
// Each parameter goes on one line with key, engineering value, unit and its registers keyed by
// register number as text.
TEST(ParameterFile, LayoutAsDocumented) {
  ParameterSet s = test::FactoryPositionSet();
  s.SetRaw(P::kLength, {1, 4464});
  const QString text = QString::fromUtf8(ParameterFileText(s));
  // The saved time is written with milliseconds and the set's own +01:00 offset.
  EXPECT_TRUE(text.startsWith(
      QStringLiteral("{\n  \"format\": \"Kelvara parameter set\",\n  \"version\": 1,\n"
                     "  \"model\": \"KTR425\",\n"
                     "  \"saved\": \"2026-12-13T10:15:02.000+01:00\",\n"
                     "  \"tool\": \"Kelvara 1.0.1\",\n  \"port\": \"COM3\",\n"
                     "  \"parameters\": [\n")))
      << text.toStdString();
  EXPECT_TRUE(
      text.contains(QStringLiteral("    {\"key\": \"PositionKp\", \"value\": 600, \"unit\": \"\", "
                                   "\"registers\": {\"6\": 600}},\n")));
  // 999.9 is derived from register 3333 at 4000 encoder lines; the register is what defines the
  // value.
  EXPECT_TRUE(
      text.contains(QStringLiteral("{\"key\": \"V_top\", \"value\": 999.9, \"unit\": \"r/min\", "
                                   "\"registers\": {\"22\": 3333}}")));
  // Length spans two registers: 1 × 65536 + 4464 = 70000.
  EXPECT_TRUE(
      text.contains(QStringLiteral("{\"key\": \"Length\", \"value\": 70000, \"unit\": \"counts\", "
                                   "\"registers\": {\"23\": 1, \"24\": 4464}}")));
  // The last entry has no trailing comma before the list closes.
  EXPECT_TRUE(text.endsWith(QStringLiteral("}}\n  ]\n}\n")));
}

TEST(ParameterFile, RoundTrip) {
  // Both factory sets must come back exactly, metadata included.
  for (const ParameterSet& s : {test::FactoryPositionSet(), test::FactoryCurrentSet()}) {
    const auto back = ReadParameterFile(ParameterFileText(s));
    ASSERT_TRUE(back.set) << back.error.toStdString();
    ExpectSameSet(s, *back.set);
  }
  // Text that needs escaping, and the extremes of every range.
  ParameterSet s = test::FactoryPositionSet();
  // Backslashes, quotes, a newline and a tab must be escaped on writing and restored on reading.
  s.port = QStringLiteral("C:\\ports\\\"COM3\"\n\t");
  s.tool = QStringLiteral("Kelvara 1.0.1 — ünïcödé");
  s.SetRaw(P::kEncoderLines, 65535);
  s.SetRaw(P::kTopSpeed, 1);
  s.SetRaw(P::kAccel, 65535);
  // 32767 × 65536 + 65534 = 2147483646, the top of Length's range. Interval 32767 likewise stands
  // for 16383.5 ms, the top of its range.
  s.SetRaw(P::kLength, {32767, 65534});
  s.SetRaw(P::kInterval, 32767);
  s.SetRaw(P::kGearNumerator, 255);
  const auto back = ReadParameterFile(ParameterFileText(s));
  ASSERT_TRUE(back.set) << back.error.toStdString();
  ExpectSameSet(s, *back.set);
}

TEST(ParameterFile, WrittenAtomicallyAndLoadedFromDisk) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("drive.json"));
  // A successful write returns no error.
  EXPECT_EQ(WriteParameterFile(path, test::FactoryPositionSet()), std::nullopt);
  const auto back = LoadParameterFile(path);
  ASSERT_TRUE(back.set) << back.error.toStdString();
  ExpectSameSet(test::FactoryPositionSet(), *back.set);
  // Only drive.json remains, so writing leaves no other file behind in the folder.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("drive.json")});

  const QString missing = dir.filePath(QStringLiteral("none.json"));
  // The message quotes the path with the platform's native separators.
  EXPECT_TRUE(LoadParameterFile(missing).error.startsWith(
      QStringLiteral("Cannot read \"%1\": ").arg(QDir::toNativeSeparators(missing))));
  // Writing into a folder that does not exist returns an error.
  EXPECT_TRUE(WriteParameterFile(dir.filePath(QStringLiteral("no/such/folder.json")),
                                 test::FactoryPositionSet()));
}

// The factory file with one text replaced.
QByteArray Edited(const QByteArray& from, const QByteArray& to) {
  // Only the first occurrence of from is replaced. EXPECT_GE reports a case whose text is not in
  // the factory file.
  QByteArray text = ParameterFileText(test::FactoryPositionSet());
  const qsizetype at = text.indexOf(from);
  EXPECT_GE(at, 0) << from.toStdString();
  return text.replace(at, from.size(), to);
}

// Builds one entry exactly as ParameterFileText lays it out, so an entry built here can be found
// in the factory file and replaced.
QByteArray Entry(const char* key, const char* value, const char* registers, const char* unit = "") {
  return QByteArray("{\"key\": \"") + key + "\", \"value\": " + value + ", \"unit\": \"" + unit +
         "\", \"registers\": {" + registers + "}}";
}

// Each case spoils one thing in an otherwise valid factory file. The error must match word for
// word: the key or field first, then the reason in engineering units where there are any.
TEST(ParameterFile, BadFilesAreRefusedWithTheirReason) {
  const QByteArray kp = Entry("PositionKp", "600", "\"6\": 600");
  const QByteArray vtop = Entry("V_top", "999.9", "\"22\": 3333", "r/min");
  const QByteArray good = ParameterFileText(test::FactoryPositionSet());
  struct Case {
    const char* name;
    QByteArray text;
    const char* error;
  };
  // In these cases the engineering value is checked against the value its registers stand for,
  // such as 1500 against 999.9 r/min. Removing EncoderLines makes V_top unreadable, and cutting
  // the file or emptying the list reports itself before any key is checked.
  const Case cases[] = {
      {"newer version", Edited("\"version\": 1", "\"version\": 2"),
       "version: 2 is newer than this tool reads (1)"},
      {"version 0", Edited("\"version\": 1", "\"version\": 0"),
       "version: 0 is not a format version"},
      {"version text", Edited("\"version\": 1", "\"version\": \"1\""),
       "version: not a whole number"},
      {"no version", Edited("\"version\": 1,", ""), "version: missing"},
      {"unknown parameter", Edited(kp, Entry("Velocity", "600", "\"6\": 600")),
       "Velocity: unknown parameter"},
      {"unknown top-level key", Edited("\"tool\"", "\"comment\": \"x\", \"tool\""),
       "comment: unknown key"},
      {"unknown field",
       Edited(kp, Entry("PositionKp", "600", "\"6\": 600").replace("}}", "}, \"note\": 1}")),
       "PositionKp: unknown field \"note\""},
      {"given twice", Edited(kp, kp + ",\n    " + kp), "PositionKp: given twice"},
      {"gear out of range",
       Edited(Entry("CAM_numerator", "1", "\"14\": 1"),
              Entry("CAM_numerator", "300", "\"14\": 300")),
       "CAM_numerator: 300 is outside 1..255"},
      {"Kp zero", Edited(kp, Entry("PositionKp", "0", "\"6\": 0")),
       "PositionKp: 0 is outside 1..65535"},
      {"encoder lines",
       Edited(Entry("EncoderLines", "4000", "\"19\": 4000", "lines"),
              Entry("EncoderLines", "3", "\"19\": 3", "lines")),
       "EncoderLines: 3 lines is outside 4..65535 lines"},
      {"dwell too long",
       Edited(Entry("Interval", "50", "\"27\": 100", "ms"),
              Entry("Interval", "20000", "\"27\": 40000", "ms")),
       "Interval: 20000 ms is outside 0.5..16383.5 ms"},
      {"fraction", Edited(kp, Entry("PositionKp", "600.5", "\"6\": 600")),
       "PositionKp: 600.5 is not a whole number"},
      {"value and register disagree", Edited(kp, Entry("PositionKp", "800", "\"6\": 600")),
       "PositionKp: the value 800 does not match the registers (600)"},
      {"speed edited without its register",
       Edited(vtop, Entry("V_top", "1500", "\"22\": 3333", "r/min")),
       "V_top: the value 1500 does not match the registers (999.9 r/min)"},
      {"register not a number", Edited(kp, Entry("PositionKp", "600", "\"6\": \"600\"")),
       "PositionKp: register 6 is not a whole number"},
      {"register beyond 16 bits", Edited(kp, Entry("PositionKp", "600", "\"6\": 70000")),
       "PositionKp: register 6 value 70000 is outside 0..65535"},
      {"register missing", Edited("\"23\": 0, \"24\": 40000", "\"23\": 0"),
       "Length: register 24 missing"},
      {"foreign register", Edited(kp, Entry("PositionKp", "600", "\"6\": 600, \"7\": 0")),
       "PositionKp: register 7 does not hold this parameter"},
      {"value not a number", Edited(kp, Entry("PositionKp", "\"600\"", "\"6\": 600")),
       "PositionKp: the value is not a number"},
      {"no value", Edited(kp, "{\"key\": \"PositionKp\", \"registers\": {\"6\": 600}}"),
       "PositionKp: no value"},
      {"wrong unit", Edited(vtop, Entry("V_top", "999.9", "\"22\": 3333", "r/s")),
       "V_top: the unit is r/min, not \"r/s\""},
      {"speed without encoder lines",
       Edited(Entry("EncoderLines", "4000", "\"19\": 4000", "lines") + ",", ""),
       "V_top: needs EncoderLines in the same set to be scaled"},
      {"other model", Edited("\"KTR425\"", "\"KTR999\""),
       "model: the file is for \"KTR999\", not for KTR425"},
      {"bad date", Edited("2026-12-13T10:15:02.000+01:00", "yesterday"),
       "saved: \"yesterday\" is not a date and time"},
      {"no parameters", Edited(good.mid(good.indexOf("\"parameters\"")), "\"parameters\": []}"),
       "parameters: the list is empty"},
      {"truncated", good.left(good.size() / 2),
       "The parameter file ends too early (cut off after %1 bytes)"},
      {"truncated in a string", good.left(good.indexOf("PositionKd") + 4),
       "The parameter file ends too early (cut off after %1 bytes)"},
      {"empty", "", "The parameter file is empty"},
      {"not JSON", "Kp=600\nKi=0\n", "Not a Kelvara parameter file"},
      {"other JSON", "{\"name\": \"something else\", \"format\": 3}",
       "Not a Kelvara parameter file"},
      {"a JSON list", "[1, 2, 3]", "Not a Kelvara parameter file"},
      {"a capture", "# Kelvara capture\n# format: 1\ntime (ms),i (A)\n0,0\n",
       "Not a Kelvara parameter file"},
  };
  // Every bad file must yield no set at all, never a partial one.
  for (const Case& c : cases) {
    const auto r = ReadParameterFile(c.text);
    EXPECT_FALSE(r.set) << c.name;
    QString want = QString::fromUtf8(c.error);
    // Truncation messages give the length of the text that was cut, so %1 is filled from each
    // case's own byte count.
    if (want.contains(QLatin1String("%1"))) want = want.arg(c.text.size());
    EXPECT_EQ(r.error, want) << c.name;
  }
}

// A doubled comma breaks the JSON itself. The message must say the file is damaged and give the
// byte where the parser stopped.
TEST(ParameterFile, DamageInsideTheFileIsReportedWithItsPlace) {
  const QByteArray text = Edited("\"model\": \"KTR425\",", "\"model\": \"KTR425\",,");
  const auto r = ReadParameterFile(text);
  EXPECT_FALSE(r.set);
  EXPECT_TRUE(r.error.startsWith(QStringLiteral("The parameter file is damaged: ")))
      << r.error.toStdString();
  EXPECT_TRUE(r.error.contains(QStringLiteral(" at byte "))) << r.error.toStdString();
}

// One parameter and no metadata still make a valid file that reads back unchanged.
TEST(ParameterFile, ASubsetIsAValidFile) {
  ParameterSet s;
  s.SetRaw(P::kPositionKd, 150);
  const auto r = ReadParameterFile(ParameterFileText(s));
  ASSERT_TRUE(r.set) << r.error.toStdString();
  ExpectSameSet(s, *r.set);
}

// V_top comes before the EncoderLines it depends on, so scaling waits until the whole list is
// read. A missing saved field leaves an invalid time rather than an error.
TEST(ParameterFile, ParametersInAnyOrderAndTheLeastPrecisionThatNamesTheRegister) {
  // An engineer's hand-written file: encoder lines last, the speed rounded.
  const QByteArray text =
      "{\"format\": \"Kelvara parameter set\", \"version\": 1, \"model\": \"KTR425\", "
      "\"parameters\": ["
      "{\"key\": \"V_top\", \"value\": 999.9, \"registers\": {\"22\": 3333}},"
      "{\"key\": \"EncoderLines\", \"value\": 4000, \"registers\": {\"19\": 4000}}]}";
  const auto r = ReadParameterFile(text);
  ASSERT_TRUE(r.set) << r.error.toStdString();
  // 999.9 is exact enough to name register 3333.
  EXPECT_EQ(r.set->Find(P::kTopSpeed)->raw[0], 3333);
  EXPECT_FALSE(r.set->saved.isValid());
}

// Qt's parser keeps the last of two equal keys; a file that says two things is refused.
TEST(ParameterFile, AKeyGivenTwiceInOneObjectIsRefusedByName) {
  const QByteArray kp = Entry("PositionKp", "600", "\"6\": 600");
  struct Case {
    const char* name;
    QByteArray text;
    const char* error;
  };
  const Case cases[] = {
      {"version twice", Edited("\"version\": 1", "\"version\": 2, \"version\": 1"), "version: given twice"},
      {"parameters twice", Edited("\"parameters\": [", "\"parameters\": [], \"parameters\": ["),
       "parameters: given twice"},
      {"register twice", Edited(kp, Entry("PositionKp", "900", "\"6\": 700, \"6\": 900")),
       "PositionKp: register 6 given twice"},
      {"register twice, once escaped", Edited(kp, Entry("PositionKp", "600", "\"6\": 600, \"\\u0036\": 600")),
       "PositionKp: register 6 given twice"},
      {"field twice", Edited(kp, Entry("PositionKp", "600", "\"6\": 600").replace("\"value\": 600", "\"value\": 6, \"value\": 600")),
       "PositionKp: field \"value\" given twice"},
      {"key twice", Edited(kp, Entry("PositionKp", "600", "\"6\": 600").replace("{\"key\"", "{\"key\": \"PositionKi\", \"key\"")),
       "parameters, entry 1: field \"key\" given twice"},
  };
  for (const Case& c : cases) {
    const auto r = ReadParameterFile(c.text);
    EXPECT_FALSE(r.set) << c.name;
    EXPECT_EQ(r.error, QString::fromUtf8(c.error)) << c.name;
  }
  // Equal keys in different objects are no fault.
  EXPECT_TRUE(ReadParameterFile(ParameterFileText(test::FactoryPositionSet())).set);
}

// Numbers from the file appear in short exponent form, and control characters appear escaped, so
// no file can produce a huge or terminal-altering message.
TEST(ParameterFile, MessagesStayShortWhateverTheFileHolds) {
  const QByteArray kp = Entry("PositionKp", "600", "\"6\": 600");
  struct Case {
    const char* name;
    QByteArray text;
    const char* error;
  };
  const Case cases[] = {
      {"huge version", Edited("\"version\": 1", "\"version\": 1e308"),
       "version: 1e+308 is newer than this tool reads (1)"},
      {"tiny version", Edited("\"version\": 1", "\"version\": 1e-300"), "version: not a whole number"},
      {"huge register", Edited(kp, Entry("PositionKp", "600", "\"6\": 1e308")),
       "PositionKp: register 6 value 1e+308 is outside 0..65535"},
      {"huge value", Edited(kp, Entry("PositionKp", "-1e300", "\"6\": 600")),
       "PositionKp: -1e+300 is outside 1..65535"},
      {"control characters in a key", Edited("\"tool\"", "\"\\u001b[2J\\n\": 1, \"tool\""),
       "\\x1b[2J\\n: unknown key"},
  };
  for (const Case& c : cases) {
    const auto r = ReadParameterFile(c.text);
    EXPECT_FALSE(r.set) << c.name;
    EXPECT_EQ(r.error, QString::fromUtf8(c.error)) << c.name;
  }
  // A 5000-character key must be shortened so the message stays under 120 characters.
  const QByteArray longKey(5000, 'k');
  const auto r = ReadParameterFile(Edited("\"tool\"", "\"" + longKey + "\": 1, \"tool\""));
  EXPECT_LT(r.error.size(), 120) << r.error.toStdString();
}

}  // namespace
}  // namespace kelvara
