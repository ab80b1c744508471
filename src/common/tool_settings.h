#pragma once
// The tool's settings, all in one folder: ${XDG_CONFIG_HOME:-~/.config}/Kelvara/. The file
// kelvara.conf holds the access code's digest ([access], see access_code.h), the folder each
// kind of file was last saved to or opened from ([folders]) and the recently used parameter
// files ([recent]). It is read with the one reader and written whole with the one writer, mode
// 0600. Values are percent-encoded UTF-8, so that any path survives the INI line format.
//
// A settings file that exists but is not well formed is never rewritten here: it locks the
// access gate, and writing a group into it would make it a well-formed file without [access],
// which means the factory code. Only a new access code replaces it.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

// The settings folder and file.
QString SettingsFolder();
QString ToolSettingsPath();

// A settings file larger than this was not written by the tool; it is not read into memory.
inline constexpr qint64 kMaxSettingsBytes = 1 << 20;

// The value of `key` in `group`; empty when the file, the group or the key is missing, the key
// is given twice, or the file cannot be read.
QString SettingValue(const QString& group, const QString& key);
// Replaces `group` with `entries` (an empty list removes it) and keeps every other line.
// nullopt on success, else why nothing was changed.
std::optional<QString> StoreSettingsGroup(const QString& group, const QList<QPair<QString, QString>>& entries);
// One key of a group, the group's other keys kept.
std::optional<QString> StoreSetting(const QString& group, const QString& key, const QString& value);

// The kinds of file that remember their own folder.
enum class FileKind { kParameters, kReport, kCaptures, kHistory };

// The folder a file dialog of `kind` opens in: the last one used for the kind while it still
// is a folder, else the documents folder, else the home folder; never the working folder.
QString StartFolder(FileKind kind);
// The folder of `file`, just chosen in a dialog of `kind`, is the next dialog's start.
void RememberFolder(FileKind kind, const QString& file);

// Parameter files saved, loaded or compared, the latest first.
inline constexpr int kMaxRecentFiles = 8;
QStringList RecentParameterFiles();
void AddRecentParameterFile(const QString& file);
void ClearRecentParameterFiles();

}  // namespace kelvara
