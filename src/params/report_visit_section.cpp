/*
 * Builds the service report's visit section as HTML: ReportVisitHtml joins a heading with three
 * fragments, each from one helper that reads only the ReportVisit it is given. Facts lists who,
 * what and when; Parameters sets the as-found read beside the as-left one through CompareSets;
 * Figures lists each window's first and latest step figure. Every helper answers its own empty
 * case with a sentence instead of a table, and all cell text passes through HtmlEscaped, so only
 * fixed class names reach the markup unescaped.
 */
#include "params/report_visit_section.h"

#include "params/drive_transfer.h"
#include "params/parameter_compare.h"
#include "params/service_report.h"

namespace kelvara {

namespace {

// The class name is inserted as given, and callers here pass only a fixed literal; the text itself
// is escaped.
QString Td(const QString& text, const char* cls = nullptr) {
  const QString open = cls ? QStringLiteral("<td class=\"%1\">").arg(QLatin1String(cls)) : QStringLiteral("<td>");
  return open + HtmlEscaped(text) + QStringLiteral("</td>");
}

QString Th(const QString& text) { return QStringLiteral("<th>") + HtmlEscaped(text) + QStringLiteral("</th>"); }

QString Facts(const ReportVisit& v) {
  // Unlike the report's own date, the visit's start is written without its offset from UTC; an
  // invalid time shows a dash.
  const QString began = v.began.isValid() ? v.began.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("—");
  const std::pair<const char*, QString> rows[] = {
      {"Drive", v.drive.isEmpty() ? QStringLiteral("not named yet") : v.drive},
      {"Engineer", v.engineer.isEmpty() ? QStringLiteral("—") : v.engineer},
      {"Visit began", began},
      {"Visit note", v.note.isEmpty() ? QStringLiteral("—") : v.note},
  };
  QString html = QStringLiteral("<table class=\"visit\">\n");
  for (const auto& [name, value] : rows) {
    html += QStringLiteral("<tr>") + Th(QLatin1String(name)) + Td(value) + QStringLiteral("</tr>\n");
  }
  return html + QStringLiteral("</table>\n");
}

QString Parameters(const ReportVisit& v) {
  QString html = QStringLiteral("<h3>Parameters as found and as left</h3>\n");
  // The comparison needs both sets, so a missing as-found set is reported first, even when the
  // as-left one exists.
  if (!v.asFound) {
    return html + QStringLiteral("<p>The drive's parameters were not read during this visit.</p>\n");
  }
  if (!v.asLeft) {
    return html + QStringLiteral("<p>The parameters as left are not known: the drive did not answer.</p>\n");
  }
  const std::vector<ComparisonRow> rows = CompareSets(*v.asFound, *v.asLeft);
  int changed = 0;
  bool sentOnly = false;
  html += QStringLiteral(
      "<table class=\"asfound\">\n<thead><tr><th>Parameter</th><th>As found</th><th>As left</th>"
      "<th>Changed</th></tr></thead>\n<tbody>\n");
  for (const ComparisonRow& r : rows) {
    if (r.changed) ++changed;
    QString key = r.key;
    // A parameter the drive does not read back gets a star, and the footnote below is added once
    // however many rows carry it.
    if (!ReadBack(r.id)) {
      key += QStringLiteral(" *");
      sentOnly = true;
    }
    html += QStringLiteral("<tr>") + Td(key) + Td(r.aText, "num") + Td(r.bText, "num") +
            (r.changed ? QStringLiteral("<td><strong>changed</strong></td>") : QStringLiteral("<td></td>")) +
            QStringLiteral("</tr>\n");
  }
  html += QStringLiteral("</tbody>\n</table>\n");
  // With 3 of 20 rows flagged as changed this reads "3 of 20 parameters changed during the visit."
  html += QStringLiteral("<p>%1 of %2 parameters changed during the visit.</p>\n").arg(changed).arg(rows.size());
  if (sentOnly) {
    html += QStringLiteral(
        "<p>* The drive does not read its test move back: these values are the ones this tool "
        "last sent.</p>\n");
  }
  return html;
}

QString Figures(const ReportVisit& v) {
  QString html = QStringLiteral("<h3>Step figures, first and latest capture</h3>\n");
  if (v.figures.empty()) return html + QStringLiteral("<p>No capture was taken during this visit.</p>\n");
  html += QStringLiteral(
      "<table class=\"figures\">\n<thead><tr><th>Window</th><th>Figure</th><th>First</th><th>Latest</th>"
      "<th>Change</th></tr></thead>\n<tbody>\n");
  for (const ReportFigureChange& f : v.figures) {
    // The figure's name is in the first column; the values alone in theirs.
    auto value = [](const FigureLine& line) {
      // Keeps what follows the first ": ", so "Overshoot: 37.2 %" gives "37.2 %"; text without ":
      // " is shown whole.
      const QString text = FigureText(line);
      const qsizetype colon = text.indexOf(QStringLiteral(": "));
      return colon < 0 ? text : text.mid(colon + 2);
    };
    // ChangeText gets the latest line first and the first capture's line second.
    html += QStringLiteral("<tr>") + Td(f.window) + Td(f.first.name) + Td(value(f.first), "num") +
            Td(value(f.last), "num") + Td(ChangeText(f.last, f.first), "num") + QStringLiteral("</tr>\n");
  }
  return html + QStringLiteral("</tbody>\n</table>\n");
}

}  // namespace

QString ReportVisitHtml(const ReportVisit& visit) {
  return QStringLiteral("<h2>This visit: as found and as left</h2>\n") + Facts(visit) + Parameters(visit) +
         Figures(visit);
}

}  // namespace kelvara
