#pragma once
// Duplicate keys in JSON text. QJsonDocument keeps the last of two equal keys in one object
// without a word, so a file with "Kp": 600 and a later "Kp": 900 would be read as 900 while
// an editor or a reviewer sees 600 first; a reader of the tool's files refuses such a file
// instead, and needs this scan of the text to tell.
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kelvara {

struct JsonPathStep {
  QString key;     // a member of an object, or
  int index = -1;  // an element of an array, from 0
};

struct DuplicateJsonKey {
  QString key;                  // as decoded: "\u0036" and "6" are the same key
  QList<JsonPathStep> where;    // the object holding it; empty: the top-level object
};

// The first key given twice in one object, or nullopt. `text` is expected to be JSON that
// QJsonDocument accepts; text that is not gives nullopt (the parser has said why already).
std::optional<DuplicateJsonKey> FindDuplicateJsonKey(const QByteArray& text);

}  // namespace kelvara
