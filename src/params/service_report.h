#pragma once
// The service report: one HTML file that records a visit, the drive's parameters, its error
// history and the last capture of each chart window with its step figures. Self-contained:
// pictures are embedded as data: URIs, styles inline, and a content security policy forbids
// the browser to fetch anything, so the file shows the same anywhere, offline, forever.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "params/error_records.h"
#include "params/parameter_set.h"
#include "params/report_visit_section.h"

namespace kelvara {

struct ReportChart {
  QString window;       // "Position Tuning"
  QByteArray png;       // the chart as PNG; empty (or not a PNG): no picture
  QStringList figures;  // "Overshoot: 37.2 %", as shown beside the chart
  QStringList tries;    // the tuning assistant's tries, one line each; empty: none
};

struct ServiceReport {
  QString tool;  // "Kelvara 1.0.1"
  QString port;  // "COM3"
  QDateTime date;
  QString model = QStringLiteral("KTR425");
  std::optional<ParameterSet> parameters;          // empty: not read
  std::optional<std::vector<ErrorRecord>> errors;  // empty: not read
  std::vector<ReportChart> charts;
  // The visit the service history records, as found and as left; empty without a history.
  std::optional<ReportVisit> visit;
};

// The whole document; every text from the report is HTML-escaped.
QString ServiceReportHtml(const ServiceReport& report);

// Atomic write of the document as UTF-8; nullopt on success, else the reason.
std::optional<QString> WriteServiceReport(const QString& path, const ServiceReport& report);

// Text made safe for HTML element content and attribute values (& < > " ').
QString HtmlEscaped(const QString& text);

}  // namespace kelvara
