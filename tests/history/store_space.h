/*
 * Gives each parameterised store test its own empty history store, chosen by Backend. StoreSpace
 * builds a HistoryUrl in its constructor, reports through Ready and why whether that worked, and
 * opens stores from that URL through Open. For PostgreSQL it creates a uniquely named database,
 * and its destructor drops that database, so the space must outlive every store opened from it.
 */
#pragma once
// A fresh, empty place for a history store, per test: an SQLite file in a temporary folder,
// or a new database on the throwaway PostgreSQL server that pg_server.sh started.
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "history/history_store.h"

namespace kelvara::test {

enum class Backend { kSqlite, kPostgres };

inline void PrintTo(Backend b, std::ostream* os) { *os << (b == Backend::kSqlite ? "SQLite" : "PostgreSQL"); }

// Name generator for INSTANTIATE_TEST_SUITE_P, so instances end in SQLite or PostgreSQL rather
// than in an index.
inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "SQLite" : "PostgreSQL";
}

// The socket folder of the test server; empty when none was started.
inline QString PostgresSocketFolder() {
  // Reads the file named by the build-time KELVARA_PG_STATE macro; a file that cannot be opened
  // counts the same as no server.
  QFile state(QStringLiteral(KELVARA_PG_STATE));
  if (!state.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(state.readAll()).trimmed();
}

class StoreSpace {
 public:
  explicit StoreSpace(Backend backend) : backend_(backend) {
    if (backend == Backend::kSqlite) {
      url_.engine = HistoryUrl::Engine::kSqlite;
      url_.path = dir_.filePath(QStringLiteral("history.sqlite"));
      ready_ = true;
      return;
    }
    folder_ = PostgresSocketFolder();
    if (folder_.isEmpty()) {
      // The literal "skip" is a marker that KELVARA_REQUIRE_STORE_SPACE tests for and turns into a
      // skip; any other text becomes the failure message.
      why_ = qEnvironmentVariable("KELVARA_NO_POSTGRES") == QLatin1String("1")
                 ? QStringLiteral("skip")
                 : QStringLiteral("the test PostgreSQL server is not running (see the test "
                                  "history_pg_start; KELVARA_NO_POSTGRES=1 skips deliberately)");
      return;
    }
    // Id128 yields bare hex digits, so the name needs no quoting in CREATE DATABASE and no two
    // spaces share a database.
    name_ = QStringLiteral("kt_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    if (!Admin(QStringLiteral("CREATE DATABASE %1").arg(name_))) return;
    url_.engine = HistoryUrl::Engine::kPostgres;
    url_.host = folder_;
    url_.user = QStringLiteral("kelvara_test");
    url_.dbname = name_;
    ready_ = true;
  }
  ~StoreSpace() {
    // Runs only for PostgreSQL, since only that path sets name_; FORCE ends any connections still
    // open on the database.
    if (!name_.isEmpty()) Admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
  }

  // In a test's SetUp: fails (or skips, when told to) when there is no place.
  bool Ready() const { return ready_; }
  const QString& why() const { return why_; }
  const HistoryUrl& url() const { return url_; }
  Backend backend() const { return backend_; }
  QString folder() const { return dir_.path(); }

  std::unique_ptr<HistoryStore> Open(const HistoryOpenOptions& options = {}) {
    auto r = HistoryStore::Open(url_, options);
    // EXPECT_TRUE does not abort the test, so on failure the caller receives a null pointer.
    EXPECT_TRUE(r.store) << r.error.toStdString();
    return std::move(r.store);
  }

 private:
  bool Admin(const QString& statement) {
    // A fresh connection name per call keeps Qt's named connections from clashing; statements go
    // to the postgres database, since a database cannot be dropped while connected to it.
    const QString connection = QStringLiteral("admin-") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
      db.setHostName(folder_);
      db.setUserName(QStringLiteral("kelvara_test"));
      db.setDatabaseName(QStringLiteral("postgres"));
      if (db.open()) {
        QSqlQuery q(db);
        ok = q.exec(statement);
        if (!ok) why_ = q.lastError().text();
      } else {
        why_ = db.lastError().text();
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
  }

  Backend backend_;
  QTemporaryDir dir_;
  HistoryUrl url_;
  QString folder_, name_, why_;
  bool ready_ = false;
};

// The SetUp of a parameterised store test.
#define KELVARA_REQUIRE_STORE_SPACE(space)                                  \
  do {                                                                      \
    if (!(space).Ready()) {                                                 \
      if ((space).why() == QLatin1String("skip")) GTEST_SKIP() << "KELVARA_NO_POSTGRES=1"; \
      FAIL() << (space).why().toStdString();                                \
    }                                                                       \
  } while (0)

}  // namespace kelvara::test
