// The service report's account of a visit: present only with a visit, escaped, the parameters
// as found beside as left with what changed, the step figures from the first capture to the
// latest; and the error history decoded from a read reply as the error check window reads it.
#include "params/report_visit_section.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <functional>

#include "params/error_records.h"
#include "params/factory_set.h"
#include "params/service_report.h"

namespace kelvara {
namespace {

ReportVisit Visit() {
  ReportVisit v;
  v.drive = QStringLiteral("Press <3> & co");
  v.engineer = QStringLiteral("li.wei");
  v.note = QStringLiteral("\"noise\" on the axis");
  v.began = QDateTime(QDate(2026, 12, 13), QTime(9, 30), QTimeZone(3600));
  v.asFound = test::FactoryPositionSet();
  v.asLeft = test::FactoryPositionSet();
  v.asLeft->SetRaw(ParameterId::kPositionKp, 450);
  v.asLeft->SetRaw(ParameterId::kPositionKd, 260);
  v.figures = {{QStringLiteral("Position Tuning"), {QStringLiteral("Velocity overshoot"), QStringLiteral("%"), 1, 12.4},
                {QStringLiteral("Velocity overshoot"), QStringLiteral("%"), 1, 4.1}}};
  return v;
}

TEST(ReportVisitSection, OnlyAReportWithAVisitTellsIt) {
  ServiceReport report;
  report.port = QStringLiteral("COM1");
  report.parameters = test::FactoryPositionSet();
  EXPECT_FALSE(ServiceReportHtml(report).contains(QStringLiteral("This visit")));
  report.visit = Visit();
  const QString html = ServiceReportHtml(report);
  const qsizetype visit = html.indexOf(QStringLiteral("<h2>This visit: as found and as left</h2>"));
  ASSERT_GE(visit, 0);
  // After the facts of the report, before today's parameters.
  EXPECT_LT(visit, html.indexOf(QStringLiteral("<h2>Parameters</h2>")));
}

TEST(ReportVisitSection, TellsWhoWhyAndWhatChanged) {
  const QString html = ReportVisitHtml(Visit());
  EXPECT_TRUE(html.contains(QStringLiteral("<td>Press &lt;3&gt; &amp; co</td>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<td>li.wei</td>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<td>&quot;noise&quot; on the axis</td>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<td>2026-12-13 09:30:00</td>")));
  EXPECT_TRUE(html.contains(QStringLiteral(
      "<tr><td>PositionKp</td><td class=\"num\">600</td><td class=\"num\">450</td><td><strong>changed</strong></td></tr>")));
  EXPECT_TRUE(html.contains(QStringLiteral(
      "<tr><td>PositionKi</td><td class=\"num\">0</td><td class=\"num\">0</td><td></td></tr>")));
  EXPECT_TRUE(html.contains(QStringLiteral("2 of 13 parameters changed during the visit.")));
  // The test move is as this tool sent it, never read back: marked and explained.
  EXPECT_TRUE(html.contains(QStringLiteral("<td>V_top *</td>")));
  EXPECT_FALSE(html.contains(QStringLiteral("<td>PositionKp *</td>")));
  EXPECT_TRUE(html.contains(QStringLiteral("does not read its test move back")));
  EXPECT_TRUE(html.contains(QString::fromUtf8(
      "<tr><td>Position Tuning</td><td>Velocity overshoot</td><td class=\"num\">12.4 %</td>"
      "<td class=\"num\">4.1 %</td><td class=\"num\">▼ 8.3</td></tr>")))
      << html.toStdString();
}

TEST(ReportVisitSection, SaysWhatItDoesNotKnow) {
  struct Case {
    const char* name;
    std::function<void(ReportVisit&)> change;
    const char* says;
  };
  const Case cases[] = {
      {"NotNamedYet", [](ReportVisit& v) { v.drive.clear(); }, "<td>not named yet</td>"},
      {"NothingRead", [](ReportVisit& v) { v.asFound.reset(); }, "were not read during this visit"},
      {"NoAnswerNow", [](ReportVisit& v) { v.asLeft.reset(); }, "as left are not known"},
      {"NoCapture", [](ReportVisit& v) { v.figures.clear(); }, "No capture was taken during this visit."},
      {"NoNote", [](ReportVisit& v) { v.note.clear(); }, "<th>Visit note</th><td>—</td>"},
  };
  for (const Case& c : cases) {
    ReportVisit v = Visit();
    c.change(v);
    EXPECT_TRUE(ReportVisitHtml(v).contains(QString::fromUtf8(c.says))) << c.name;
  }
}

TEST(ErrorRecords, DecodedFromAReadReplyHighByteFirst) {
  // Address, function, byte count (two bytes), ten registers, CRC.
  QByteArray reply = QByteArray::fromHex("0103 0014");
  const std::array<int, 10> values{0x0041, 0x1F00, 0, 0, 0, 0, 0, 0, 0, 0x0040};
  for (int v : values) {
    reply.append(static_cast<char>(v >> 8));
    reply.append(static_cast<char>(v & 0xFF));
  }
  reply.append("\x12\x34", 2);
  const std::vector<ErrorRecord> records = DecodeErrorHistoryReply(reply);
  ASSERT_EQ(records.size(), 10u);
  EXPECT_EQ(records[0].errors, (QStringList{"OverCurrent", "FollowingErr"}));
  EXPECT_EQ(records[1].raw, 0x1F00);
  EXPECT_TRUE(records[1].errors.isEmpty());  // the high byte has no lamp
  EXPECT_EQ(records[9].raw, 0x40);
  // A reply cut short holds only its whole records.
  EXPECT_EQ(DecodeErrorHistoryReply(reply.left(9)).size(), 2u);
}

}  // namespace
}  // namespace kelvara
