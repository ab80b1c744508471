#pragma once
// The store's SQL helper: prepared statements with bound values only, the two engines'
// differences in one place, and errors as sentences.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

namespace kelvara {

class SqlRunner {
 public:
  SqlRunner(QSqlDatabase db, bool sqlite) : db_(std::move(db)), sqlite_(sqlite) {}

  bool sqlite() const { return sqlite_; }
  QSqlDatabase& db() { return db_; }

  // The DDL placeholders of the one schema: {ID} the id column, {BIGINT}, {REAL}, {BLOB},
  // {TERM} a text compared byte by byte.
  QString Dialect(QString sql) const;

  // Prepares `sql`, binds `values` in order and runs it. False with error() set.
  bool Exec(const QString& sql, const QVariantList& values = {});
  // Runs and keeps the query for reading its rows.
  std::optional<QSqlQuery> Select(const QString& sql, const QVariantList& values = {});
  // An INSERT ... RETURNING id: the new id.
  std::optional<qint64> Insert(const QString& sql, const QVariantList& values = {});
  // A statement without values, not prepared (DDL, PRAGMA, BEGIN).
  bool Run(const QString& sql);

  // BEGIN IMMEDIATE on SQLite (a writer takes the lock at once, so that it waits for another
  // writer instead of failing half way); BEGIN on PostgreSQL. Nested: an inner transaction
  // joins the outer one, and a rollback inside makes the outer one roll back too.
  bool Begin();
  bool Commit();
  void Rollback();

  const QString& error() const { return error_; }
  void SetError(const QString& e) { error_ = e; }
  // The last failure was SQLite's "database is locked": another connection held the file.
  bool busy() const { return busy_; }

 private:
  bool Failed(const QSqlQuery& q, const QString& what);

  QSqlDatabase db_;
  bool sqlite_;
  QString error_;
  bool busy_ = false;
  int depth_ = 0;
  bool innerFailed_ = false;
};

// A transaction that rolls back unless committed.
class SqlTransaction {
 public:
  explicit SqlTransaction(SqlRunner& sql) : sql_(sql), open_(sql.Begin()) {}
  ~SqlTransaction() {
    if (open_) sql_.Rollback();
  }
  bool ok() const { return open_; }
  bool Commit() {
    if (!open_) return false;
    open_ = false;
    return sql_.Commit();
  }

 private:
  SqlRunner& sql_;
  bool open_;
};

// Typed null values, which PostgreSQL needs.
QVariant NullInt();
QVariant NullReal();
QVariant OptionalReal(const std::optional<double>& v);

}  // namespace kelvara
