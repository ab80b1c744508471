#pragma once
// The small JSON texts the store keeps in a column: step figures, parameters in force, gains.
#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <vector>

#include "trace/figure_text.h"

namespace kelvara {

QJsonArray FiguresJson(const std::vector<FigureLine>& figures);
// Empty when not such an array.
std::optional<std::vector<FigureLine>> FiguresFromJson(const QJsonArray& array);

QJsonArray TextPairsJson(const QList<QPair<QString, QString>>& pairs);
std::optional<QList<QPair<QString, QString>>> TextPairsFromJson(const QJsonArray& array);

QJsonArray NumberPairsJson(const QList<QPair<QString, double>>& pairs);
std::optional<QList<QPair<QString, double>>> NumberPairsFromJson(const QJsonArray& array);

QString CompactJson(const QJsonArray& array);
// Empty when the text is not a JSON array.
std::optional<QJsonArray> ArrayFromText(const QString& text);

}  // namespace kelvara
