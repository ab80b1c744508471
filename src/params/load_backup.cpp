/*
 * Builds and writes the backup of the drive's values taken before a set is loaded. BackupSet
 * completes a set read from the drive with the move last sent, a note, the tool version, the port
 * and the time. WriteBackup names the file from that time and port and writes it atomically under
 * a name that is not yet taken.
 */
#include "params/load_backup.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <array>

#include "common/atomic_write.h"
#include "common/tool_version.h"
#include "params/drive_transfer.h"
#include "params/parameter_file.h"

namespace kelvara {

QString BackupFileName(const QDateTime& when, const QString& port) {
  QString name = port;
  // Keeps only ASCII letters and digits and then cuts the result to 32 characters. "/dev/ttyUSB0"
  // becomes "devttyUSB0", and a port with none of these characters becomes "drive".
  name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
  if (name.isEmpty()) name = QStringLiteral("drive");
  return QStringLiteral("kelvara-backup-%1-%2.json")
      .arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss")), name.left(32));
}

ParameterSet BackupSet(ParameterSet set, const ParameterSet& loaded, const MoveGlobals& lastSent,
                       const QString& loadedName, const QString& port) {
  bool loadsMove = false;
  // Move entries are added only when the loaded set holds a move parameter and a move has been
  // sent, and then only for the move ids it holds.
  for (const ParameterEntry& e : loaded.entries()) loadsMove = loadsMove || !ReadBack(e.id);
  const bool moveKnown = lastSent.MoveSpeed > 0;
  if (loadsMove && moveKnown) {
    const ParameterSet move = PositionSetFromShadows(std::array<float, 8>{}, lastSent);
    for (const ParameterEntry& e : move.entries()) {
      if (!ReadBack(e.id) && loaded.Has(e.id)) set.SetRaw(e.id, e.raw);
    }
  }
  set.note = QStringLiteral("The drive's values before %1 was loaded.").arg(loadedName);
  if (loadsMove) set.note += QLatin1Char(' ') + TestMoveNote(moveKnown);
  set.tool = ToolVersionText();
  set.port = port;
  set.saved = StampNow();
  return set;
}

BackupResult WriteBackup(const QString& folder, const ParameterSet& set, const QDateTime& when) {
  const QDir dir(folder);
  const QString name = BackupFileName(when, set.port);
  QString path = dir.filePath(name);
  // Tries the suffixes -2 to -99 in turn. A dangling symlink also counts as taken, because
  // exists() follows links.
  for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n) {
    if (n > 99) return {QString(), QStringLiteral("%1: too many backups of this second").arg(QDir::toNativeSeparators(dir.filePath(name)))};
    path = dir.filePath(QString(name).replace(QStringLiteral(".json"), QStringLiteral("-%1.json").arg(n)));
  }
  // The path is returned together with the error, so the failure can name the file.
  if (auto error = WriteFileAtomically(path, ParameterFileText(set))) return {path, error};
  return {path, std::nullopt};
}

}  // namespace kelvara
