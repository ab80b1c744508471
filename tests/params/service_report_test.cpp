// The service report: self-contained, escaped, and the error history numbered as the error
// check window numbers it.
#include "params/service_report.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <array>

#include "params/error_records.h"
#include "params/factory_set.h"
#include "support/qt_print.h"

namespace kelvara {
namespace {

// DecodeErrorHistory turns register words into ten numbered records whose error names come from
// set bits: 0x41 gives OverCurrent and FollowingErr, 0x1F gives the first five names, 0x10 gives
// EncoderErr alone, and bits 5, 7 and the high byte name nothing.
TEST(ErrorRecords, DecodedAsTheErrorCheckWindowShowsThem) {
  // Twelve words are passed, but only the first ten become records; the trailing 1, 1 at indices
  // 10 and 11 are dropped.
  const std::array<std::uint16_t, 12> registers{0x41, 0x20, 0x80, 0x1F, 0xFF00, 0,
                                                0,    0,    0,    0x10, 1,      1};
  const std::vector<ErrorRecord> records = DecodeErrorHistory(registers);
  ASSERT_EQ(records.size(), 10u);  // ten records, whatever was passed
  EXPECT_EQ(records[0].number, 0);
  EXPECT_EQ(records[9].number, 9);
  EXPECT_EQ(records[0].errors,
            QStringList({QStringLiteral("OverCurrent"), QStringLiteral("FollowingErr")}));
  EXPECT_TRUE(records[1].errors.isEmpty());  // bit 5 has no lamp
  EXPECT_TRUE(records[2].errors.isEmpty());  // nor bit 7
  EXPECT_EQ(records[3].errors,
            QStringList({QStringLiteral("OverCurrent"), QStringLiteral("OverVoltage"),
                         QStringLiteral("LowVoltage"), QStringLiteral("PhaseErr"),
                         QStringLiteral("EncoderErr")}));
  EXPECT_TRUE(records[4].errors.isEmpty());  // the high byte neither
  EXPECT_EQ(records[4].raw, 0xFF00);
  EXPECT_EQ(records[9].errors, QStringList{QStringLiteral("EncoderErr")});
}

// Encodes an 8 by 4 PNG in memory; SelfContained compares each embedded picture against a fresh
// call, so two equal images must encode to the same bytes.
QByteArray Png() {
  QImage image(8, 4, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The report's first chart window has a picture, figures and assistant tries, and the second has
// empty PNG bytes and no figures or tries; both are needed by the picture and tries counts below.
ServiceReport Report() {
  ServiceReport r;
  r.tool = QStringLiteral("Kelvara 1.0.1");
  r.port = QStringLiteral("COM3");
  r.date = QDateTime(QDate(2026, 12, 13), QTime(10, 15, 2), QTimeZone(3600));
  r.parameters = test::FactoryPositionSet();
  // Record 0 (0x41) has two named errors, and record 1 (0x20) has a raw value but no named error.
  const std::array<std::uint16_t, 10> history{0x41, 0x20, 0, 0, 0, 0, 0, 0, 0, 0};
  r.errors = DecodeErrorHistory(history);
  r.charts = {
      {QStringLiteral("Position Tuning"),
       Png(),
       {QStringLiteral("Velocity overshoot: 7.1 %"), QStringLiteral("Settling (±4 counts): —")},
       {QStringLiteral("Try 0 (opening): Kp 300"), QStringLiteral("Try 1 (proposal): Kp 600 — best")}},
      {QStringLiteral("Current Tuning"), QByteArray(), {}}};
  return r;
}

TEST(ServiceReport, SelfContained) {
  const QString html = ServiceReportHtml(Report());
  EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
  EXPECT_TRUE(html.contains(QStringLiteral("default-src 'none'; img-src data:;")));
  // Nothing that a browser would fetch: no address, no external style, script or picture.
  EXPECT_FALSE(html.contains(QStringLiteral("http:"), Qt::CaseInsensitive));
  EXPECT_FALSE(html.contains(QStringLiteral("https:"), Qt::CaseInsensitive));
  EXPECT_FALSE(html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
  EXPECT_FALSE(html.contains(QStringLiteral("<link"), Qt::CaseInsensitive));
  EXPECT_FALSE(html.contains(QStringLiteral("url("), Qt::CaseInsensitive));
  // Collects every src attribute; each must be a base64 PNG data URI that decodes back to the
  // chart's bytes.
  const QRegularExpression src(QStringLiteral("src=\"([^\"]*)\""));
  int pictures = 0;
  for (auto it = src.globalMatch(html); it.hasNext();) {
    const QString uri = it.next().captured(1);
    ASSERT_TRUE(uri.startsWith(QStringLiteral("data:image/png;base64,")))
        << uri.left(40).toStdString();
    // The prefix "data:image/png;base64," is 22 characters, so mid(22) leaves only the base64
    // payload.
    const QByteArray png = QByteArray::fromBase64(uri.mid(22).toLatin1());
    EXPECT_EQ(png, Png());
    ++pictures;
  }
  // One picture, not two, because Current Tuning's PNG bytes are empty.
  EXPECT_EQ(pictures, 1);  // the window without a picture says so
  EXPECT_TRUE(html.contains(QStringLiteral("<h3>Current Tuning</h3>\n<p>No picture.</p>")));
}

TEST(ServiceReport, Contents) {
  const QString html = ServiceReportHtml(Report());
  EXPECT_TRUE(html.contains(QStringLiteral("<th>Port</th><td>COM3</td>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<th>Date</th><td>2026-12-13 10:15:02 UTC+01:00</td>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<th>Tool</th><td>Kelvara 1.0.1</td>")));
  // Each parameter row pairs its value and unit with the register it was read from and that
  // register's raw number.
  EXPECT_TRUE(html.contains(
      QStringLiteral("<td>V_top</td><td class=\"num\">999.9 r/min</td><td>22 = 3333</td>")));
  // A value held in two registers lists both of them, 23 and 24.
  EXPECT_TRUE(html.contains(QStringLiteral(
      "<td>Length</td><td class=\"num\">40000 counts</td><td>23 = 0, 24 = 40000</td>")));
  // The history as the window's columns 0..9, with the current record's two errors set.
  EXPECT_TRUE(html.contains(QStringLiteral("<tr><th>Error</th><th>0</th><th>1</th>")));
  EXPECT_TRUE(html.contains(
      QStringLiteral("<tr><th>OverCurrent</th><td class=\"set\">set</td><td class=\"clear\">")));
  EXPECT_TRUE(html.contains(
      QStringLiteral("<tr><th>FollowingErr</th><td class=\"set\">set</td><td class=\"clear\">")));
  // Raw history words are printed as four-digit hex, so 0x41 appears as 0x0041.
  EXPECT_TRUE(
      html.contains(QStringLiteral("<td class=\"num\">0x0041</td><td class=\"num\">0x0020</td>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<li>Settling (±4 counts): —</li>")));
  // The assistant's tries below their window's figures, numbered from 0 as in the window.
  EXPECT_TRUE(html.contains(QStringLiteral("<h4>Tuning assistant: tries</h4>\n<ol start=\"0\">\n"
                                           "<li>Try 0 (opening): Kp 300</li>\n<li>Try 1 (proposal): Kp 600 — best</li>\n</ol>")));
  // Exactly one tries heading, because only Position Tuning has tries.
  EXPECT_EQ(html.count(QStringLiteral("Tuning assistant: tries")), 1);  // a window without tries has none

  // A default report has nothing read, and each section says so instead of being left out.
  ServiceReport empty;
  const QString none = ServiceReportHtml(empty);
  EXPECT_TRUE(none.contains(QStringLiteral("<h2>Parameters</h2>\n<p>Not read.</p>")));
  EXPECT_TRUE(none.contains(QStringLiteral("<h2>Error history</h2>\n<p>Not read.</p>")));
  EXPECT_TRUE(none.contains(QStringLiteral("<p>No chart window was open.</p>")));
}

TEST(ServiceReport, EveryTextIsEscaped) {
  ServiceReport r = Report();
  // The string holds all five characters the escaping must handle: < > ' " and &.
  const QString evil = QStringLiteral("<script>alert('x')</script>\" onload=\"x&");
  r.port = evil;
  r.tool = evil;
  r.charts[0].window = evil;
  r.charts[0].figures = {evil};
  r.charts[0].tries = {evil};
  // The parameter set's own port is a separate field from the report's port and is checked as
  // well.
  r.parameters->port = evil;
  const QString html = ServiceReportHtml(r);
  EXPECT_FALSE(html.contains(QStringLiteral("<script")));
  EXPECT_FALSE(html.contains(QStringLiteral("\" onload=")));
  EXPECT_FALSE(html.contains(QStringLiteral("'x'")));
  EXPECT_TRUE(html.contains(
      QStringLiteral("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&quot; onload=&quot;x&amp;")));
  // & becomes &amp; and the apostrophe becomes &#39;, the form checked in the report above.
  EXPECT_EQ(HtmlEscaped(QStringLiteral("a<b>&\"c'")),
            QStringLiteral("a&lt;b&gt;&amp;&quot;c&#39;"));
}

// Bytes that are not a PNG are not embedded under a PNG data type; that window reports No picture
// instead.
TEST(ServiceReport, NotAPngIsNotEmbedded) {
  ServiceReport r = Report();
  r.charts[0].png = "GIF89a, or anything else";
  const QString html = ServiceReportHtml(r);
  EXPECT_FALSE(html.contains(QStringLiteral("data:image")));
  EXPECT_TRUE(html.contains(QStringLiteral("<p>No picture.</p>")));
}

TEST(ServiceReport, WrittenAtomicallyAsUtf8) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("report.html"));
  // nullopt means the write succeeded.
  EXPECT_EQ(WriteServiceReport(path, Report()), std::nullopt);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file holds exactly the rendered HTML, so decoding it as UTF-8 gives the same text back.
  EXPECT_EQ(QString::fromUtf8(file.readAll()), ServiceReportHtml(Report()));
  // The missing subfolder is not created, so the write fails and returns a set optional.
  EXPECT_TRUE(WriteServiceReport(dir.filePath(QStringLiteral("missing/report.html")), Report()));
}

}  // namespace
}  // namespace kelvara
