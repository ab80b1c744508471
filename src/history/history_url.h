#pragma once
// Where the service history lives: an SQLite file (the default, one per PC) or a PostgreSQL
// database that a service team shares.
//
//   sqlite:PATH                                    a file; sqlite:///abs/path also works
//   postgresql://[user@]host[:port]/dbname         a server on the network
//   postgresql://[user@]/dbname?host=/run/dir      a Unix socket folder (peer authentication)
//   postgresql://[user@]%2Frun%2Fdir/dbname        the same, the folder as the host
//
// A password is never taken from a URL: it would end up in the settings, the shell history
// and the process list. The PostgreSQL client's own ways give it (~/.pgpass, PGPASSWORD) or
// need none (a Unix socket with peer authentication).
#include <QString>
#include <optional>

namespace kelvara {

struct HistoryUrl {
  enum class Engine { kSqlite, kPostgres };
  Engine engine = Engine::kSqlite;
  QString path;  // SQLite: the file
  // PostgreSQL: empty host = the client library's default (its Unix socket folder).
  QString user, host, dbname, sslmode;
  int port = 0;  // 0: the default (5432)

  bool IsSqlite() const { return engine == Engine::kSqlite; }
  // For messages: never holds a password (none is ever taken).
  QString Display() const;
};

struct HistoryUrlResult {
  std::optional<HistoryUrl> url;
  QString error;  // names what is wrong without repeating the text given
};

HistoryUrlResult ParseHistoryUrl(const QString& text);

// The environment variable and the setting that choose the store.
inline constexpr char kHistoryEnvVar[] = "KELVARA_HISTORY";
inline constexpr char kHistorySettingKey[] = "history/url";

// The default file: $XDG_DATA_HOME/Kelvara/history.sqlite (~/.local/share/Kelvara/...).
QString DefaultHistoryPath();

// The store in force: the command line's --history, else KELVARA_HISTORY, else the setting
// history/url, else the default file. An empty `commandLine` counts as not given. The error
// names the source that holds the unusable URL.
HistoryUrlResult ChooseHistoryUrl(const std::optional<QString>& commandLine);
HistoryUrlResult ChooseHistoryUrl(const std::optional<QString>& commandLine,
                                  const std::optional<QString>& environment,
                                  const std::optional<QString>& setting);

// The tool's settings (~/.config/Kelvara/kelvara.conf): a value, empty when not set.
QString HistorySetting(const char* key);
void SetHistorySetting(const char* key, const QString& value);

}  // namespace kelvara
