/*
 * Derives and checks access-code digests with PBKDF2-HMAC-SHA256, and stores them in QSettings.
 * Pbkdf2Sha256 computes the first round when it is built and the rest in Step, so a caller can
 * spread the work over several calls. Records come from settings, or from the built-in factory
 * record when no key is present. They are compared with ConstantTimeEqual. StoreAccessCode draws a
 * fresh random salt and writes salt, rounds and hash as hex or numbers.
 */
#include "windows/auxiliary/access_code.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSettings>

#include <algorithm>

namespace kelvara {

namespace {

const QString kSaltKey = QStringLiteral("access/salt");
const QString kIterationsKey = QStringLiteral("access/iterations");
const QString kHashKey = QStringLiteral("access/hash");

// The factory code, as its digest only.
constexpr char kFactorySaltHex[] = "4524331faf90a556790da5bdf696054f";
constexpr char kFactoryHashHex[] = "f50e024f1e209ebc6395ed3caf2a8d3e01677c7595c6fd2ffa36696895d477de";

// The most rounds a stored record may ask for: a corrupted count must not hang the gate.
constexpr int kMaxIterations = 10'000'000;

// Each character is checked first, because QByteArray::fromHex skips invalid characters instead of
// rejecting them.
std::optional<QByteArray> FromHex(const QString& text) {
  if (text.isEmpty() || text.size() % 2 != 0) return std::nullopt;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    if (!hex) return std::nullopt;
  }
  return QByteArray::fromHex(text.toLatin1());
}

}  // namespace

Pbkdf2Sha256::Pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations)
    : mac_(QCryptographicHash::Sha256, password.toByteArray()),
      remaining_(std::max(iterations, 1)) {
  // U1 = HMAC(P, S || INT(1)); the first round is part of the count.
  QByteArray first = salt.toByteArray();
  // The big-endian block index 1: the derived key is a single 32-byte SHA-256 block.
  first.append(QByteArray::fromRawData("\0\0\0\1", 4));
  mac_.addData(first);
  u_ = mac_.result();
  t_ = u_;
  // With 3 rounds requested, U1 is done here, and Step then runs the 2 that remain.
  --remaining_;
}

Pbkdf2Sha256::~Pbkdf2Sha256() {
  // Intermediate key material is overwritten when the job ends.
  u_.fill('\0');
  t_.fill('\0');
}

bool Pbkdf2Sha256::Step(int iterations) {
  for (int i = 0; i < iterations && remaining_ > 0; ++i, --remaining_) {
    // reset() clears the data but keeps the password as the HMAC key, so each round is HMAC(P,
    // previous U).
    mac_.reset();
    mac_.addData(u_);
    u_ = mac_.result();
    // T is the XOR of all the U values computed so far.
    for (int b = 0; b < kLength; ++b) t_[b] = static_cast<char>(t_[b] ^ u_[b]);
  }
  return done();
}

QByteArray Pbkdf2Sha256::Derive(QByteArrayView password, QByteArrayView salt, int iterations) {
  Pbkdf2Sha256 job(password, salt, iterations);
  // Passing the full count finishes the job in one call; the rounds left are one fewer than this.
  job.Step(iterations);
  return job.key();
}

bool ConstantTimeEqual(QByteArrayView a, QByteArrayView b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) {
    // Every byte is visited with no early exit, so the loop's length depends only on the size. The
    // volatile accumulator keeps the loop from being cut short.
    diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  }
  return diff == 0;
}

AccessCodeRecord FactoryAccessCode() {
  return {QByteArray::fromHex(kFactorySaltHex), kAccessCodeIterations, QByteArray::fromHex(kFactoryHashHex)};
}

std::optional<AccessCodeRecord> LoadAccessCode(QSettings& settings) {
  const bool anySet = settings.contains(kSaltKey) || settings.contains(kIterationsKey) ||
                      settings.contains(kHashKey);
  // With none of the three keys present, the factory record applies. Once any key is present, all
  // three must be valid.
  if (!anySet) return FactoryAccessCode();
  const auto salt = FromHex(settings.value(kSaltKey).toString());
  const auto hash = FromHex(settings.value(kHashKey).toString());
  bool numeric = false;
  // The count is read as text, so a value that is not a whole number fails instead of becoming 0.
  const int iterations = settings.value(kIterationsKey).toString().toInt(&numeric);
  if (!salt || !hash || hash->size() != Pbkdf2Sha256::kLength || !numeric || iterations < 1 ||
      iterations > kMaxIterations) {
    // A malformed record gives nullopt, and then no code matches.
    return std::nullopt;
  }
  return AccessCodeRecord{*salt, iterations, *hash};
}

AccessCodeRecord MakeAccessCodeRecord(const QString& code, const QByteArray& salt, int iterations) {
  QByteArray bytes = code.toUtf8();
  AccessCodeRecord record{salt, iterations, Pbkdf2Sha256::Derive(bytes, salt, iterations)};
  // The UTF-8 copy of the code is wiped once the digest is made.
  bytes.fill('\0');
  return record;
}

bool StoreAccessCode(QSettings& settings, const QString& code) {
  // An empty code is refused and nothing is stored.
  if (code.isEmpty()) return false;
  quint32 words[kAccessCodeSaltBytes / 4];
  QRandomGenerator::system()->fillRange(words);
  const QByteArray salt(reinterpret_cast<const char*>(words), sizeof words);
  const AccessCodeRecord record = MakeAccessCodeRecord(code, salt, kAccessCodeIterations);
  settings.setValue(kSaltKey, QString::fromLatin1(record.salt.toHex()));
  settings.setValue(kIterationsKey, record.iterations);
  settings.setValue(kHashKey, QString::fromLatin1(record.hash.toHex()));
  settings.sync();
  // Success means the write reached storage without a QSettings error.
  return settings.status() == QSettings::NoError;
}

QSettings* NewToolSettings() {
  // The caller owns the returned object.
  return new QSettings(QStringLiteral("Kelvara"), QStringLiteral("kelvara"));
}

}  // namespace kelvara
