#include "common/atomic_write.h"

#include <QDir>
#include <QSaveFile>

namespace kelvara {

std::optional<QString> WriteFileAtomically(const QString& path, const QByteArray& bytes) {
  auto failure = [&](const QString& why) {
    return QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), why);
  };
  if (path.isEmpty()) return failure(QStringLiteral("no file name"));
  QSaveFile file(path);
  // Never fall back to writing in place: that is what loses the old file.
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) return failure(file.errorString());
  if (file.write(bytes) != bytes.size()) {
    const QString why = file.errorString();
    file.cancelWriting();
    return failure(why);
  }
  if (!file.commit()) return failure(file.errorString());
  return std::nullopt;
}

}  // namespace kelvara
