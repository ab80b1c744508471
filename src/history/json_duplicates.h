#pragma once
// QJsonDocument keeps the last of two equal keys without a word; a file that says one thing
// twice is refused instead.
#include <QByteArray>
#include <QString>
#include <optional>

namespace kelvara {

// The first key that an object of `json` (well-formed JSON) holds twice; empty when none does.
std::optional<QString> DuplicateJsonKey(const QByteArray& json);

}  // namespace kelvara
