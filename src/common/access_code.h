#pragma once
// The access code in front of the current tuning window. Only a salted PBKDF2-HMAC-SHA256
// digest of it is kept, in the settings (~/.config/Kelvara/kelvara.conf):
//
//   [access]
//   salt=<hex>        random bytes, 16 by default
//   iterations=<n>    PBKDF2 iteration count
//   hash=<hex>        PBKDF2-HMAC-SHA256(code as UTF-8, salt, iterations), 32 bytes
//
// Only a missing settings file, or a readable one without an [access] group, means the factory
// code (its digest is compiled in). A file that exists but cannot be read or is not well formed
// INI, or an [access] group that is incomplete or malformed, locks the gate: no code opens it
// until a new one is set. A code typed into the gate is derived the same way and compared in
// constant time. The code itself is never stored, logged or shown. `kelvara --set-access-code`
// stores a new one.
#include <QByteArray>
#include <QByteArrayView>
#include <QMessageAuthenticationCode>
#include <QString>

#include <optional>

#include "common/tool_settings.h"  // ToolSettingsPath()

namespace kelvara {

// One 32-byte block of PBKDF2-HMAC-SHA256 (RFC 8018), computed a slice at a time so that the
// caller can let the event loop run in between.
class Pbkdf2Sha256 {
 public:
  static constexpr int kLength = 32;
  Pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations);
  ~Pbkdf2Sha256();
  Pbkdf2Sha256(const Pbkdf2Sha256&) = delete;
  Pbkdf2Sha256& operator=(const Pbkdf2Sha256&) = delete;

  // Runs up to `iterations` more rounds; true once the key is complete.
  bool Step(int iterations);
  bool done() const { return remaining_ == 0; }
  QByteArray key() const { return done() ? t_ : QByteArray(); }

  // The whole derivation at once.
  static QByteArray Derive(QByteArrayView password, QByteArrayView salt, int iterations);

 private:
  QMessageAuthenticationCode mac_;
  QByteArray u_;
  QByteArray t_;
  int remaining_;
};

// Equal length and equal bytes, in a time that depends only on the length.
bool ConstantTimeEqual(QByteArrayView a, QByteArrayView b);

struct AccessCodeRecord {
  QByteArray salt;
  int iterations = 0;
  QByteArray hash;
};

inline constexpr int kAccessCodeIterations = 100000;
inline constexpr int kAccessCodeSaltBytes = 16;

// The factory code's record.
AccessCodeRecord FactoryAccessCode();

struct AccessCodeSetting {
  // nullopt: no code opens the gate.
  std::optional<AccessCodeRecord> record;
  // Why there is no record ("kelvara.conf: line 3 is neither a [group] nor key=value").
  QString problem;
};
// The record in the settings text: the factory one when there is no [access] group.
AccessCodeSetting ParseAccessCodeText(const QByteArray& text);
// The record in the settings file at `path`: the factory one when the file does not exist.
AccessCodeSetting ReadAccessCodeFile(const QString& path);

// Stores `code` under a fresh random salt in the settings file at `path`, replacing its [access]
// group and keeping the rest. The file is written by the one writer (atomic_write.h), mode
// 0600; a `path` that exists but is not a regular file (a link, a device, a folder) is refused. Returns nullopt on success, else why nothing was stored. An
// empty code is refused.
std::optional<QString> StoreAccessCode(const QString& path, const QString& code);
// A record for `code` with the given salt and iteration count.
AccessCodeRecord MakeAccessCodeRecord(const QString& code, const QByteArray& salt, int iterations);

}  // namespace kelvara
