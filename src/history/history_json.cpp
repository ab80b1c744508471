/*
 * Converts the small lists the store keeps in a column (step figures, text pairs and name–number
 * pairs) to JSON arrays and back, and turns such an array into compact text and back again. Each
 * writer has a matching reader. A reader returns nothing for the whole array when any element has
 * the wrong shape, instead of skipping that element. To store a list, call a writer and then
 * CompactJson; to load it, call ArrayFromText and then the matching reader.
 */
#include "history/history_json.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace kelvara {

QJsonArray FiguresJson(const std::vector<FigureLine>& figures) {
  QJsonArray out;
  for (const FigureLine& f : figures) {
    QJsonObject o;
    o.insert(QStringLiteral("name"), f.name);
    o.insert(QStringLiteral("unit"), f.unit);
    o.insert(QStringLiteral("decimals"), f.decimals);
    // JSON has no NaN or infinity, so a missing or non-finite value is written as null, which the
    // reader takes back as no value.
    o.insert(QStringLiteral("value"), f.value && std::isfinite(*f.value) ? QJsonValue(*f.value) : QJsonValue());
    // Written only when true; the reader takes an absent key as false.
    if (f.atLeast) o.insert(QStringLiteral("atLeast"), true);
    out.append(o);
  }
  return out;
}

std::optional<std::vector<FigureLine>> FiguresFromJson(const QJsonArray& array) {
  std::vector<FigureLine> out;
  for (const QJsonValue& v : array) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    FigureLine f;
    if (!o.value(QLatin1String("name")).isString()) return std::nullopt;
    f.name = o.value(QLatin1String("name")).toString();
    f.unit = o.value(QLatin1String("unit")).toString();
    const double decimals = o.value(QLatin1String("decimals")).toDouble(0);
    // A missing or non-numeric decimals gives 0, and the result is held to 0..9: 12.7 becomes 12
    // and then 9, and -3 becomes 0.
    f.decimals = std::isfinite(decimals) ? std::clamp(static_cast<int>(decimals), 0, 9) : 0;
    const QJsonValue value = o.value(QLatin1String("value"));
    // The value must be a number, null or absent; anything else, such as a string, fails the whole
    // array.
    if (value.isDouble()) f.value = value.toDouble();
    else if (!value.isNull() && !value.isUndefined()) return std::nullopt;
    f.atLeast = o.value(QLatin1String("atLeast")).toBool(false);
    out.push_back(f);
  }
  return out;
}

QJsonArray TextPairsJson(const QList<QPair<QString, QString>>& pairs) {
  QJsonArray out;
  for (const auto& [k, v] : pairs) out.append(QJsonArray{k, v});
  return out;
}

std::optional<QList<QPair<QString, QString>>> TextPairsFromJson(const QJsonArray& array) {
  QList<QPair<QString, QString>> out;
  for (const QJsonValue& v : array) {
    const QJsonArray pair = v.toArray();
    // Each element must be a two-element array of strings: ["mode","fast"] passes, while
    // ["mode",3] fails the whole list.
    if (!v.isArray() || pair.size() != 2 || !pair[0].isString() || !pair[1].isString()) return std::nullopt;
    out.append({pair[0].toString(), pair[1].toString()});
  }
  return out;
}

QJsonArray NumberPairsJson(const QList<QPair<QString, double>>& pairs) {
  QJsonArray out;
  for (const auto& [k, v] : pairs) out.append(QJsonArray{k, v});
  return out;
}

std::optional<QList<QPair<QString, double>>> NumberPairsFromJson(const QJsonArray& array) {
  QList<QPair<QString, double>> out;
  for (const QJsonValue& v : array) {
    const QJsonArray pair = v.toArray();
    // Here the second member must be a number: ["gain",1.5] passes, while ["gain","1.5"] fails.
    if (!v.isArray() || pair.size() != 2 || !pair[0].isString() || !pair[1].isDouble()) return std::nullopt;
    out.append({pair[0].toString(), pair[1].toDouble()});
  }
  return out;
}

QString CompactJson(const QJsonArray& array) {
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::optional<QJsonArray> ArrayFromText(const QString& text) {
  QJsonParseError e{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &e);
  // Malformed text and a top-level object both give nothing.
  if (e.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  return doc.array();
}

}  // namespace kelvara
