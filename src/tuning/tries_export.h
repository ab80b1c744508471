#pragma once
// The table of tries outside its window: as plain lines for the service report, and as a
// CSV file beside an exported capture.
#include <QString>
#include <QStringList>

#include <optional>

#include "tuning/tries_table.h"

namespace kelvara::tuning {

// One line per try: its gains, its figures measured (and predicted), the prediction error and
// the verdict; the best line marked.
QStringList TriesReportLines(const TriesTable& tries);

// The tries as a file beside an exported capture: "<capture>-tries.csv", comment lines with
// the window first; nullopt on success, else the reason. Nothing is written for no tries.
QString TriesCsvPath(const QString& capturePath);
std::optional<QString> WriteTriesCsv(const QString& capturePath, const QString& window, const TriesTable& tries);

}  // namespace kelvara::tuning
