/*
 * Keeps the tool's settings in one INI file that is always read and written whole. Every lookup
 * reads the file again through ReadSettings, which uses the size-capped regular-file reader and
 * the strict parser. Any error makes every group read as empty and makes every store return that
 * error without writing. A store removes the group's old lines, appends the new group and writes
 * the file atomically. Folder memory and the recent-file list are built on these calls, and the
 * capture folder is migrated once from an older settings file.
 */
#include "common/tool_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>

#include "common/atomic_write.h"
#include "common/file_read.h"
#include "common/ini_text.h"
#include "common/path_text.h"

namespace kelvara {

namespace {

const QString kFoldersGroup = QStringLiteral("folders");
const QString kRecentGroup = QStringLiteral("recent");

// Before the organisation name was set, the capture export's folder went to Qt's fallback.
const QString kOldSettingsFile = QStringLiteral("/Unknown Organization/Kelvara.conf");
const QString kOldExportFolderKey = QStringLiteral("export/lastFolder");

// Falls back to ~/.config when Qt reports no config location.
QString ConfigHome() {
  const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return home.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : home;
}

// Percent-encodes the UTF-8 of every character except unreserved ones and '/': "/media/x y/ü"
// becomes "/media/x%20y/%C3%BC". No stored value can then hold '=', ';', '"' or a backslash.
QString Encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value, "/")); }
QString Decoded(const QString& value) { return QUrl::fromPercentEncoding(value.toLatin1()); }

struct Settings {
  IniParse ini;
  QByteArray text;
  bool exists = false;
  QString error;  // the file exists and cannot be read or is not well formed
};

Settings ReadSettings() {
  Settings s;
  const QString path = ToolSettingsPath();
  struct stat st {};
  // lstat counts a symbolic link, even a dangling one, as an existing file, which the reader then
  // refuses. Any lstat failure is taken to mean there is no file.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return s;  // none yet
  s.exists = true;
  const FileRead file = ReadRegularFile(path, kMaxSettingsBytes, QStringLiteral("a settings file"));
  if (!file.ok()) {
    s.error = QStringLiteral("Cannot read \"%1\": %2").arg(ShownPath(path), file.error);
    return s;
  }
  s.text = file.bytes;
  s.ini = ParseIniText(file.bytes);
  // The parser's reasons follow the quoted name, for example "\"…/kelvara.conf\" is empty; it is
  // left as it is".
  if (!s.ini.ok()) s.error = QStringLiteral("\"%1\" %2; it is left as it is").arg(ShownPath(path), s.ini.error);
  return s;
}

QList<QPair<QString, QString>> GroupOf(const Settings& s, const QString& group) {
  QList<QPair<QString, QString>> entries;
  // An unreadable or malformed file yields no entries, so every value reads as missing.
  if (!s.error.isEmpty()) return entries;
  for (const IniEntry& e : s.ini.entries) {
    if (e.group == group) entries.append({e.key, Decoded(e.value)});
  }
  return entries;
}

QString KeyName(FileKind kind) {
  switch (kind) {
    case FileKind::kParameters:
      return QStringLiteral("parameters");
    case FileKind::kReport:
      return QStringLiteral("report");
    case FileKind::kHistory:
      return QStringLiteral("history");
    case FileKind::kCaptures:
      // The return after the switch also covers any value outside the listed enumerators.
      break;
  }
  return QStringLiteral("captures");
}

// The capture export's folder from the old place, once: it is copied here on first use.
QString MigratedExportFolder() {
  const QString old = ConfigHome() + kOldSettingsFile;
  if (!QFileInfo::exists(old)) return {};
  // Checked by the one reader first: QSettings would block on a FIFO.
  if (!ReadRegularFile(old, kMaxSettingsBytes, QStringLiteral("a settings file")).ok()) return {};
  const QString folder = QSettings(old, QSettings::IniFormat).value(kOldExportFolderKey).toString();
  if (folder.isEmpty()) return {};
  // The store's result is ignored; if it fails, the old file is read again on the next call.
  StoreSetting(kFoldersGroup, KeyName(FileKind::kCaptures), folder);
  return folder;
}

}  // namespace

QString SettingsFolder() { return ConfigHome() + QStringLiteral("/Kelvara"); }

QString ToolSettingsPath() { return SettingsFolder() + QStringLiteral("/kelvara.conf"); }

QString SettingValue(const QString& group, const QString& key) {
  QString value;
  int found = 0;
  for (const auto& [k, v] : GroupOf(ReadSettings(), group)) {
    if (k == key) {
      value = v;
      ++found;
    }
  }
  return found == 1 ? value : QString();  // twice: which one was meant cannot be told
}

std::optional<QString> StoreSettingsGroup(const QString& group, const QList<QPair<QString, QString>>& entries) {
  const Settings s = ReadSettings();
  // A file that exists but cannot be read or parsed is refused before anything is written.
  if (!s.error.isEmpty()) return s.error;
  if (!s.exists && !QDir().mkpath(SettingsFolder())) {
    return QStringLiteral("Cannot create the folder \"%1\"").arg(ShownPath(SettingsFolder()));
  }
  // The group is removed wherever it stood and then appended, so a rewritten group moves to the
  // end of the file.
  QByteArray text = s.exists ? WithoutIniGroup(s.text, group) : QByteArray();
  if (!entries.isEmpty()) {
    // A blank line separates the new group from earlier text: text ending "x=1\n" gains "\n"
    // before "[recent]".
    if (!text.trimmed().isEmpty() && !text.endsWith("\n\n")) text += '\n';
    text += '[' + group.toUtf8() + "]\n";
    for (const auto& [key, value] : entries) text += key.toUtf8() + '=' + Encoded(value).toLatin1() + '\n';
  }
  if (text.trimmed().isEmpty()) {
    // With no file and nothing to store, nothing is written.
    if (!s.exists) return std::nullopt;
    // An empty settings file locks the access gate; one without keys does not.
    text = "; Kelvara settings\n";
  }
  return WriteFileAtomically(ToolSettingsPath(), text, WriteOptions{0600});
}

std::optional<QString> StoreSetting(const QString& group, const QString& key, const QString& value) {
  // Removing every copy of the key also clears duplicates, which would otherwise make SettingValue
  // return empty.
  QList<QPair<QString, QString>> entries = GroupOf(ReadSettings(), group);
  entries.removeIf([&](const auto& e) { return e.first == key; });
  entries.append({key, value});
  return StoreSettingsGroup(group, entries);
}

QString StartFolder(FileKind kind) {
  QString last = SettingValue(kFoldersGroup, KeyName(kind));
  if (last.isEmpty() && kind == FileKind::kCaptures) last = MigratedExportFolder();
  for (const QString& folder :
       {last, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath()}) {
    // A remembered folder is used only while it is absolute and still a folder; the root folder is
    // the last resort.
    if (!folder.isEmpty() && QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir()) return folder;
  }
  return QDir::rootPath();
}

void RememberFolder(FileKind kind, const QString& file) {
  if (file.isEmpty()) return;
  const QString folder = QFileInfo(file).absolutePath();
  // Nothing is written when the folder is unchanged.
  if (SettingValue(kFoldersGroup, KeyName(kind)) == folder) return;
  StoreSetting(kFoldersGroup, KeyName(kind), folder);
}

QStringList RecentParameterFiles() {
  QStringList files;
  // Gaps and repeated paths are skipped, and file1 comes first.
  for (int i = 1; i <= kMaxRecentFiles; ++i) {
    const QString file = SettingValue(kRecentGroup, QStringLiteral("file%1").arg(i));
    if (!file.isEmpty() && !files.contains(file)) files.append(file);
  }
  return files;
}

namespace {

void StoreRecent(const QStringList& files) {
  QList<QPair<QString, QString>> entries;
  // Entries are renumbered from file1, and any beyond kMaxRecentFiles are dropped.
  for (int i = 0; i < files.size() && i < kMaxRecentFiles; ++i) {
    entries.append({QStringLiteral("file%1").arg(i + 1), files[i]});
  }
  StoreSettingsGroup(kRecentGroup, entries);
}

}  // namespace

void AddRecentParameterFile(const QString& file) {
  if (file.isEmpty()) return;
  // The path is made absolute, so one file reached by different relative names gives one entry.
  const QString path = QFileInfo(file).absoluteFilePath();
  QStringList files = RecentParameterFiles();
  if (!files.isEmpty() && files.front() == path) return;
  files.removeAll(path);
  files.prepend(path);
  StoreRecent(files);
}

// An empty list removes the [recent] group.
void ClearRecentParameterFiles() { StoreRecent({}); }

}  // namespace kelvara
