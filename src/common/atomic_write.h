#pragma once
// Writing a whole file so that it is either the new content or what was there before: a crash,
// a full disk or a pulled USB stick never leaves half a file where a good one was.
#include <QByteArray>
#include <QString>
#include <optional>

namespace kelvara {

// Writes `bytes` to `path` through a temporary file in the same folder and a rename. Returns
// nullopt on success, or a sentence saying which file and why ("Cannot write
// "/media/x/a.csv": No space left on device").
std::optional<QString> WriteFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace kelvara
