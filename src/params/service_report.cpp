/*
 * Renders a ServiceReport as one HTML page and writes it. ServiceReportHtml emits the head, with
 * the content security policy and the inline style sheet, then appends fragments in a fixed order:
 * facts, the visit section from ReportVisitHtml when one is present, parameters, error history and
 * captures. Each fragment builder reads only the report and turns an absent part into a short
 * sentence. HtmlEscaped is the one escaping routine, shared with the visit section, and
 * WriteServiceReport hands the finished page to WriteFileAtomically as UTF-8.
 */
#include "params/service_report.h"

#include <cstdlib>

#include "common/atomic_write.h"

namespace kelvara {

namespace {

// The standard eight-byte PNG file signature, which a chart's bytes must start with to be
// embedded.
const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The whole style sheet, inline because the page's policy allows inline styles and nothing
// fetched; td.num, td.set and td.clear are the classes the tables here and in the visit section
// use.
const char* const kStyle =
    "body{font-family:sans-serif;margin:2em;color:#111;background:#fff}"
    "h1{font-size:1.6em}h2{font-size:1.25em;margin-top:1.6em;border-bottom:1px solid #999}"
    "table{border-collapse:collapse;margin:.5em 0}"
    "th,td{border:1px solid #999;padding:.2em .6em;text-align:left}"
    "th{background:#eee}td.num{text-align:right;font-variant-numeric:tabular-nums}"
    "td.set{background:#f33;color:#fff;font-weight:bold;text-align:center}"
    "td.clear{color:#080;text-align:center}"
    "figure{margin:1em 0}img{max-width:100%;border:1px solid #999}"
    "@media print{h2{break-after:avoid}figure{break-inside:avoid}}";

// Adds the offset from UTC in hours and minutes, dropping any leftover seconds: an offset of 5400
// s gives "UTC+01:30", one of -18000 s gives "UTC-05:00".
QString DateText(const QDateTime& date) {
  if (!date.isValid()) return QStringLiteral("—");
  const int offset = date.offsetFromUtc();
  const int minutes = std::abs(offset) / 60;
  return date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
         QStringLiteral(" UTC%1%2:%3")
             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Tag and class go in unescaped and come only from literals in this file; the text is escaped.
QString Cell(const QString& text, const char* tag = "td", const char* cls = nullptr) {
  QString open = QStringLiteral("<%1").arg(QLatin1String(tag));
  if (cls) open += QStringLiteral(" class=\"%1\"").arg(QLatin1String(cls));
  return open + QLatin1Char('>') + HtmlEscaped(text) +
         QStringLiteral("</%1>").arg(QLatin1String(tag));
}

QString Facts(const ServiceReport& r) {
  QString html = QStringLiteral("<table class=\"facts\">\n");
  const std::pair<const char*, QString> rows[] = {
      {"Drive", r.model}, {"Port", r.port}, {"Date", DateText(r.date)}, {"Tool", r.tool}};
  for (const auto& [name, value] : rows) {
    html += QStringLiteral("<tr>") + Cell(QLatin1String(name), "th") + Cell(value) +
            QStringLiteral("</tr>\n");
  }
  return html + QStringLiteral("</table>\n");
}

QString Parameters(const ServiceReport& r) {
  QString html = QStringLiteral("<h2>Parameters</h2>\n");
  // An empty set is reported the same way as an unread one.
  if (!r.parameters || r.parameters->empty()) return html + QStringLiteral("<p>Not read.</p>\n");
  html += QStringLiteral(
      "<table>\n<thead><tr><th>Parameter</th><th>Value</th><th>Registers</th></tr></"
      "thead>\n<tbody>\n");
  for (const ParameterEntry& e : r.parameters->entries()) {
    const ParameterInfo& info = Info(e.id);
    QStringList regs;
    // Lists each register with its raw value in the order the info gives them, reading e.raw at
    // the same index.
    for (int i = 0; i < info.RegisterCount(); ++i) {
      regs << QStringLiteral("%1 = %2")
                  .arg(info.registers[i])
                  .arg(e.raw[static_cast<std::size_t>(i)]);
    }
    html += QStringLiteral("<tr>") + Cell(QLatin1String(info.key)) +
            Cell(ValueText(*r.parameters, e.id), "td", "num") +
            Cell(regs.join(QStringLiteral(", "))) + QStringLiteral("</tr>\n");
  }
  return html + QStringLiteral("</tbody>\n</table>\n");
}

QString Errors(const ServiceReport& r) {
  QString html = QStringLiteral("<h2>Error history</h2>\n");
  if (!r.errors) return html + QStringLiteral("<p>Not read.</p>\n");
  const std::vector<ErrorRecord>& records = *r.errors;
  // The table is turned on its side: one column per record and one row per shown error kind.
  html += QStringLiteral("<p>Record 0 is the current one.</p>\n<table>\n<thead><tr><th>Error</th>");
  for (const ErrorRecord& rec : records) html += Cell(QString::number(rec.number), "th");
  html += QStringLiteral("</tr></thead>\n<tbody>\n");
  for (const ErrorKind& kind : kShownErrorKinds) {
    html += QStringLiteral("<tr>") + Cell(QLatin1String(kind.name), "th");
    for (const ErrorRecord& rec : records) {
      html += rec.Set(kind.bit) ? Cell(QStringLiteral("set"), "td", "set")
                                : Cell(QStringLiteral("–"), "td", "clear");
    }
    html += QStringLiteral("</tr>\n");
  }
  // The whole register, so that bits without a lamp are not lost from the record.
  html += QStringLiteral("<tr>") + Cell(QStringLiteral("Register value"), "th");
  for (const ErrorRecord& rec : records) {
    html += Cell(
        QStringLiteral("0x") + QStringLiteral("%1").arg(rec.raw, 4, 16, QLatin1Char('0')).toUpper(),
        "td", "num");
  }
  return html + QStringLiteral("</tr>\n</tbody>\n</table>\n");
}

QString Charts(const ServiceReport& r) {
  QString html = QStringLiteral("<h2>Captures</h2>\n");
  if (r.charts.empty()) return html + QStringLiteral("<p>No chart window was open.</p>\n");
  for (const ReportChart& chart : r.charts) {
    html +=
        QStringLiteral("<figure>\n<h3>") + HtmlEscaped(chart.window) + QStringLiteral("</h3>\n");
    // Bytes that do not begin with the signature, an empty array included, get a sentence in place
    // of the image.
    if (chart.png.startsWith(kPngSignature)) {
      html += QStringLiteral("<img alt=\"") + HtmlEscaped(chart.window + QStringLiteral(" chart")) +
              QStringLiteral("\" src=\"data:image/png;base64,") +
              QString::fromLatin1(chart.png.toBase64()) + QStringLiteral("\">\n");
    } else {
      html += QStringLiteral("<p>No picture.</p>\n");
    }
    if (!chart.figures.isEmpty()) {
      html += QStringLiteral("<figcaption><ul>\n");
      for (const QString& f : chart.figures)
        html += QStringLiteral("<li>") + HtmlEscaped(f) + QStringLiteral("</li>\n");
      html += QStringLiteral("</ul></figcaption>\n");
    }
    if (!chart.tries.isEmpty()) {
      // start="0" numbers the tries from 0 rather than 1.
      html += QStringLiteral("<h4>Tuning assistant: tries</h4>\n<ol start=\"0\">\n");
      for (const QString& t : chart.tries)
        html += QStringLiteral("<li>") + HtmlEscaped(t) + QStringLiteral("</li>\n");
      html += QStringLiteral("</ol>\n");
    }
    html += QStringLiteral("</figure>\n");
  }
  return html;
}

}  // namespace

QString HtmlEscaped(const QString& text) {
  QString out;
  // The output is at least as long as the input, so that much is reserved up front.
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '&':
        out += QLatin1String("&amp;");
        break;
      case '<':
        out += QLatin1String("&lt;");
        break;
      case '>':
        out += QLatin1String("&gt;");
        break;
      case '"':
        out += QLatin1String("&quot;");
        break;
      case '\'':
        out += QLatin1String("&#39;");
        break;
      default:
        out += c;
    }
  }
  return out;
}

QString ServiceReportHtml(const ServiceReport& r) {
  // The title is composed first and escaped as a whole, so model and port are not escaped
  // separately.
  const QString title =
      QStringLiteral("Service report: %1 on %2, %3").arg(r.model, r.port, DateText(r.date));
  QString html = QStringLiteral(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
      "style-src 'unsafe-inline'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
  html += QStringLiteral("<title>") + HtmlEscaped(title) + QStringLiteral("</title>\n<style>") +
          QLatin1String(kStyle) + QStringLiteral("</style>\n</head>\n<body>\n");
  html += QStringLiteral("<h1>Service report</h1>\n");
  html += Facts(r);
  // The visit section sits between the facts and the parameters, and only when the report carries
  // one.
  if (r.visit) html += ReportVisitHtml(*r.visit);
  html += Parameters(r);
  html += Errors(r);
  html += Charts(r);
  html += QStringLiteral("</body>\n</html>\n");
  return html;
}

std::optional<QString> WriteServiceReport(const QString& path, const ServiceReport& report) {
  return WriteFileAtomically(path, ServiceReportHtml(report).toUtf8());
}

}  // namespace kelvara
