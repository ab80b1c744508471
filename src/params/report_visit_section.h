#pragma once
// The service report's account of the visit under way, when the service history records one:
// who and why, the drive's parameters as found (the visit's first read) beside as left (now),
// and how each step figure moved from the visit's first capture of a window to its last.
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

#include "params/parameter_set.h"
#include "trace/figure_text.h"

namespace kelvara {

struct ReportFigureChange {
  QString window;   // "Position Tuning"
  FigureLine first;  // in the visit's first capture of that window
  FigureLine last;   // in its latest (the same one when there is only one)
};

struct ReportVisit {
  QString drive;     // the name the engineer gave, "unnamed", or empty while not named yet
  QString engineer;
  QString note;
  QDateTime began;
  std::optional<ParameterSet> asFound;  // empty: not read during the visit
  std::optional<ParameterSet> asLeft;   // empty: not known
  std::vector<ReportFigureChange> figures;
};

// The section as HTML (an <h2> and what follows it); every text is escaped.
QString ReportVisitHtml(const ReportVisit& visit);

}  // namespace kelvara
