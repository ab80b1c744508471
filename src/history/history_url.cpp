#include "history/history_url.h"

#include <QDir>
#include <utility>

#include "common/tool_settings.h"
#include <QStandardPaths>
#include <QUrl>

namespace kelvara {

namespace {

const QString kSqlitePrefix = QStringLiteral("sqlite:");

// A result with an error and no url; callers detect failure by the empty url, as ChooseHistoryUrl
// does.
HistoryUrlResult Bad(const QString& why) {
  HistoryUrlResult r;
  r.error = why;
  return r;
}

const QString kNoPassword = QStringLiteral(
    "the history URL holds a password; Kelvara never takes one there (it would stay in the "
    "settings, the shell history and the process list): put it in ~/.pgpass or PGPASSWORD, "
    "or use a Unix socket with peer authentication");

// Percent-decodes as UTF-8 before the checks below run, so an encoded '/' in the database name or
// an encoded control character such as %0A is still caught, and an encoded leading slash makes the
// host a socket folder.
QString Decoded(const QString& part) { return QUrl::fromPercentEncoding(part.toUtf8()); }

// Writes *port only on success; empty or non-numeric text, 0 and anything above 65535 fail and
// leave the earlier value in place.
bool ValidPort(const QString& text, int* port) {
  bool ok = false;
  const int p = text.toInt(&ok);
  if (!ok || p < 1 || p > 65535) return false;
  *port = p;
  return true;
}

HistoryUrlResult ParsePostgres(const QString& text, qsizetype schemeEnd) {
  HistoryUrl url;
  url.engine = HistoryUrl::Engine::kPostgres;
  QString rest = text.mid(schemeEnd);
  QString query;
  if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
    query = rest.mid(q + 1);
    rest.truncate(q);
  }
  const qsizetype slash = rest.indexOf(u'/');
  if (slash < 0) return Bad(QStringLiteral("the PostgreSQL URL names no database (postgresql://host/dbname)"));
  QString authority = rest.left(slash);
  url.dbname = Decoded(rest.mid(slash + 1));
  // The last '@' ends the user part, so an '@' inside the user name survives; any ':' there counts
  // as a password, even an empty one, and the whole URL is refused.
  if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
    const QString userInfo = authority.left(at);
    if (userInfo.contains(u':')) return Bad(kNoPassword);
    url.user = Decoded(userInfo);
    authority = authority.mid(at + 1);
  }
  // [v6]:port, host:port or host; a host starting with / (percent-encoded) is a socket folder.
  QString hostPart = authority;
  QString portPart;
  if (authority.startsWith(u'[')) {
    const qsizetype close = authority.indexOf(u']');
    if (close < 0) return Bad(QStringLiteral("the PostgreSQL URL's host is not closed by ]"));
    hostPart = authority.mid(1, close - 1);
    const QString after = authority.mid(close + 1);
    if (after.startsWith(u':')) portPart = after.mid(1);
    else if (!after.isEmpty()) return Bad(QStringLiteral("the PostgreSQL URL's host is not understood"));
  } else if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0) {
    hostPart = authority.left(colon);
    portPart = authority.mid(colon + 1);
  }
  url.host = Decoded(hostPart);
  if (!portPart.isEmpty() && !ValidPort(portPart, &url.port)) {
    return Bad(QStringLiteral("the PostgreSQL URL's port is not a number 1..65535"));
  }
  if (!query.isEmpty()) {
    for (const QString& pair : query.split(u'&', Qt::SkipEmptyParts)) {
      const qsizetype eq = pair.indexOf(u'=');
      const QString key = Decoded(eq < 0 ? pair : pair.left(eq));
      const QString value = eq < 0 ? QString() : Decoded(pair.mid(eq + 1));
      // Refused at once, like a password in the user part, before any later option is read.
      if (key == QLatin1String("password")) return Bad(kNoPassword);
      if (key == QLatin1String("host")) {
        url.host = value;
      } else if (key == QLatin1String("port")) {
        if (!ValidPort(value, &url.port)) return Bad(QStringLiteral("the PostgreSQL URL's port is not a number 1..65535"));
      } else if (key == QLatin1String("user")) {
        url.user = value;
      } else if (key == QLatin1String("dbname")) {
        url.dbname = value;
      } else if (key == QLatin1String("sslmode")) {
        static const QStringList kModes = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
        if (!kModes.contains(value)) {
          return Bad(QStringLiteral("sslmode must be one of %1").arg(kModes.join(QStringLiteral(", "))));
        }
        url.sslmode = value;
      } else {
        return Bad(QStringLiteral("the PostgreSQL URL's option \"%1\" is not one Kelvara knows "
                                  "(host, port, user, dbname, sslmode)").arg(key.left(40)));
      }
    }
  }
  // Checked after the options because dbname= may replace the path's name; "host/a/b" leaves "a/b"
  // and is refused like an empty name.
  if (url.dbname.isEmpty() || url.dbname.contains(u'/')) {
    return Bad(QStringLiteral("the PostgreSQL URL names no database (postgresql://host/dbname)"));
  }
  // Control characters have no place in a host, user or database name.
  for (const QString* part : {&url.host, &url.user, &url.dbname}) {
    for (QChar c : *part) {
      if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
        return Bad(QStringLiteral("the PostgreSQL URL holds a control character"));
      }
    }
  }
  HistoryUrlResult r;
  r.url = url;
  return r;
}

}  // namespace

QString HistoryUrl::Display() const {
  if (IsSqlite()) return QDir::toNativeSeparators(path);
  QString out = QStringLiteral("postgresql://");
  if (!user.isEmpty()) out += user + QLatin1Char('@');
  if (!host.startsWith(u'/')) out += host;
  if (port != 0) out += QLatin1Char(':') + QString::number(port);
  out += QLatin1Char('/') + dbname;
  if (host.startsWith(u'/')) out += QStringLiteral("?host=") + host;
  return out;
}

HistoryUrlResult ParseHistoryUrl(const QString& given) {
  const QString text = given.trimmed();
  if (text.isEmpty()) return Bad(QStringLiteral("the history URL is empty"));
  if (text.startsWith(kSqlitePrefix, Qt::CaseInsensitive)) {
    QString path = text.mid(kSqlitePrefix.size());
    if (path.startsWith(QLatin1String("///"))) path = path.mid(2);
    if (path.startsWith(QLatin1String("~/"))) path = QDir::homePath() + path.mid(1);
    if (path.isEmpty()) return Bad(QStringLiteral("sqlite: needs a file (sqlite:PATH)"));
    HistoryUrl url;
    url.path = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    HistoryUrlResult r;
    r.url = url;
    return r;
  }
  for (const char* scheme : {"postgresql://", "postgres://"}) {
    if (text.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
      return ParsePostgres(text, static_cast<qsizetype>(qstrlen(scheme)));
    }
  }
  return Bad(QStringLiteral(
      "the history URL is neither sqlite:PATH nor postgresql://[user@]host[:port]/dbname"));
}

QString DefaultHistoryPath() {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require.
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
    base = QDir::homePath() + QStringLiteral("/.local/share");
  }
  return QDir::cleanPath(base + QStringLiteral("/Kelvara/history.sqlite"));
}

HistoryUrlResult ChooseHistoryUrl(const std::optional<QString>& commandLine,
                                  const std::optional<QString>& environment,
                                  const std::optional<QString>& setting) {
  const std::pair<const std::optional<QString>*, const char*> sources[] = {
      {&commandLine, "--history"},
      {&environment, kHistoryEnvVar},
      {&setting, "the setting history/url"},
  };
  for (const auto& [value, name] : sources) {
    // The first source with non-blank text decides. When that text does not parse, the error names
    // the source and the lower sources are not tried.
    if (!*value || (*value)->trimmed().isEmpty()) continue;
    HistoryUrlResult r = ParseHistoryUrl(**value);
    if (!r.url) r.error = QLatin1String(name) + QStringLiteral(": ") + r.error;
    return r;
  }
  HistoryUrl url;
  url.path = DefaultHistoryPath();
  HistoryUrlResult r;
  r.url = url;
  return r;
}

HistoryUrlResult ChooseHistoryUrl(const std::optional<QString>& commandLine) {
  std::optional<QString> env;
  // An environment variable that is set but blank counts as absent, through the blank check in the
  // loop above.
  if (qEnvironmentVariableIsSet(kHistoryEnvVar)) env = qEnvironmentVariable(kHistoryEnvVar);
  std::optional<QString> setting;
  const QString stored = HistorySetting(kHistorySettingKey);
  if (!stored.isEmpty()) setting = stored;
  return ChooseHistoryUrl(commandLine, env, setting);
}

namespace {

// "history/url" is the key url of the group [history]: the settings file's one reader and
// writer keep it (common/tool_settings.h), as they keep every other setting.
std::pair<QString, QString> GroupAndKey(const char* path) {
  const QString text = QLatin1String(path);
  const qsizetype slash = text.indexOf(QLatin1Char('/'));
  // A key with no '/' falls in the group history. Only the first '/' splits, so "a/b/c" gives
  // group a and key "b/c".
  if (slash < 0) return {QStringLiteral("history"), text};
  return {text.left(slash), text.mid(slash + 1)};
}

}  // namespace

QString HistorySetting(const char* key) {
  const auto [group, name] = GroupAndKey(key);
  return SettingValue(group, name);
}

void SetHistorySetting(const char* key, const QString& value) {
  const auto [group, name] = GroupAndKey(key);
  StoreSetting(group, name, value);
}

}  // namespace kelvara
