/*
 * Reads, checks and writes the access-code record, and derives PBKDF2-HMAC-SHA256 keys.
 * ReadAccessCodeFile checks the path, reads it through ReadSettingsFile and hands the bytes to
 * ParseAccessCodeText, which gives the factory record only when there is no [access] group.
 * StoreAccessCode keeps the file's other groups and writes a new record under a fresh salt through
 * WriteFileAtomically. It then reads the file back through ReadAccessCodeFile to confirm the
 * write. Pbkdf2Sha256 keeps the running block between Step calls, and Derive runs the whole
 * derivation at once.
 */
#include "common/access_code.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "common/atomic_write.h"
#include "common/file_read.h"
#include "common/ini_text.h"
#include "common/path_text.h"
#include "common/tool_settings.h"

namespace kelvara {

namespace {

const QString kGroup = QStringLiteral("access");
const QString kSaltKey = QStringLiteral("salt");
const QString kIterationsKey = QStringLiteral("iterations");
const QString kHashKey = QStringLiteral("hash");

// The factory code, as its digest only.
constexpr char kFactorySaltHex[] = "4524331faf90a556790da5bdf696054f";
constexpr char kFactoryHashHex[] = "f50e024f1e209ebc6395ed3caf2a8d3e01677c7595c6fd2ffa36696895d477de";

// The most rounds a stored record may ask for: a corrupted count must not hang the gate.
constexpr int kMaxIterations = 10'000'000;

// Rejects empty, odd-length and non-hex text up front, because QByteArray::fromHex would skip
// invalid characters and still return bytes.
std::optional<QByteArray> FromHex(const QString& text) {
  if (text.isEmpty() || text.size() % 2 != 0) return std::nullopt;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    if (!hex) return std::nullopt;
  }
  return QByteArray::fromHex(text.toLatin1());
}

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Every settings read goes through ReadRegularFile with the kMaxSettingsBytes cap.
FileRead ReadSettingsFile(const QString& path) {
  return ReadRegularFile(path, kMaxSettingsBytes, QStringLiteral("a settings file"));
}

}  // namespace

// remaining_ is at least 1, so an iteration count of zero or less still gives one round. After
// construction, remaining_ equals iterations − 1.
Pbkdf2Sha256::Pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations)
    : mac_(QCryptographicHash::Sha256, password.toByteArray()),
      remaining_(std::max(iterations, 1)) {
  // U1 = HMAC(P, S || INT(1)); the first round is part of the count.
  QByteArray first = salt.toByteArray();
  // The block index 1, big-endian. Only the first block is computed, which is why the key is
  // kLength bytes.
  first.append(QByteArray::fromRawData("\0\0\0\1", 4));
  mac_.addData(first);
  // mac_ keeps its key, the password, across the reset() calls in Step.
  u_ = mac_.result();
  t_ = u_;
  --remaining_;
}

// Overwrites the intermediate blocks when the job ends.
Pbkdf2Sha256::~Pbkdf2Sha256() {
  u_.fill('\0');
  t_.fill('\0');
}

bool Pbkdf2Sha256::Step(int iterations) {
  // Each round computes U_i = HMAC(P, U_{i−1}) and XORs it into t_. The loop stops at remaining_
  // 0, so extra Step calls do nothing. For example, with 3 iterations the constructor computes U1
  // and leaves 2; Step(5) then runs 2 rounds and is done.
  for (int i = 0; i < iterations && remaining_ > 0; ++i, --remaining_) {
    mac_.reset();
    mac_.addData(u_);
    u_ = mac_.result();
    for (int b = 0; b < kLength; ++b) t_[b] = static_cast<char>(t_[b] ^ u_[b]);
  }
  return done();
}

QByteArray Pbkdf2Sha256::Derive(QByteArrayView password, QByteArrayView salt, int iterations) {
  Pbkdf2Sha256 job(password, salt, iterations);
  // Asks for one round more than remaining_ holds; the loop stops at zero.
  job.Step(iterations);
  return job.key();
}

bool ConstantTimeEqual(QByteArrayView a, QByteArrayView b) {
  if (a.size() != b.size()) return false;
  // volatile, and an OR of every XOR, so the loop never exits early on the first differing byte.
  volatile unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) {
    diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  }
  return diff == 0;
}

AccessCodeRecord FactoryAccessCode() {
  return {QByteArray::fromHex(kFactorySaltHex), kAccessCodeIterations, QByteArray::fromHex(kFactoryHashHex)};
}

AccessCodeSetting ParseAccessCodeText(const QByteArray& text) {
  const IniParse ini = ParseIniText(text);
  if (!ini.ok()) return {std::nullopt, ini.error};
  // Any well-formed INI text without [access] gives the factory record; INI that cannot be parsed
  // gives no record, with the parser's error.
  if (!ini.groups.contains(kGroup)) return {FactoryAccessCode(), {}};
  const QString malformed = QStringLiteral("the [access] group is incomplete or malformed");
  std::map<QString, QString> keys;
  for (const IniEntry& entry : ini.entries) {
    if (entry.group != kGroup) continue;
    // Two values for one key: which one was meant cannot be told.
    if (!keys.emplace(entry.key, entry.value).second) return {std::nullopt, malformed};
  }
  // operator[] inserts empty values for missing keys, so a missing salt or hash fails FromHex's
  // empty check and a missing count fails toInt.
  const auto salt = FromHex(keys[kSaltKey]);
  const auto hash = FromHex(keys[kHashKey]);
  bool numeric = false;
  const int iterations = keys[kIterationsKey].toInt(&numeric);
  // The hash must be exactly 32 bytes and the count must be between 1 and kMaxIterations; the salt
  // may be any non-empty even-length hex string.
  if (!salt || !hash || hash->size() != Pbkdf2Sha256::kLength || !numeric || iterations < 1 ||
      iterations > kMaxIterations) {
    return {std::nullopt, malformed};
  }
  return {AccessCodeRecord{*salt, iterations, *hash}, {}};
}

AccessCodeSetting ReadAccessCodeFile(const QString& path) {
  auto locked = [&](const QString& why) {
    return AccessCodeSetting{std::nullopt, QStringLiteral("%1: %2").arg(ShownPath(path), why)};
  };
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  // stat follows links, so it fails both for a missing file and for a link that points nowhere.
  if (::stat(native.constData(), &st) != 0) {
    const int error = errno;
    struct stat link {};
    // The factory record is used only when lstat also finds nothing; a dangling link locks the
    // gate instead.
    if (error == ENOENT && ::lstat(native.constData(), &link) != 0) return {FactoryAccessCode(), {}};
    return locked(error == ENOENT ? QStringLiteral("it is a link to nothing") : SystemError(error));
  }
  const FileRead file = ReadSettingsFile(path);
  if (!file.ok()) return locked(file.error);
  AccessCodeSetting setting = ParseAccessCodeText(file.bytes);
  // Parse problems get the shown path as a prefix, just as read failures do.
  if (!setting.record) setting.problem = QStringLiteral("%1: %2").arg(ShownPath(path), setting.problem);
  return setting;
}

AccessCodeRecord MakeAccessCodeRecord(const QString& code, const QByteArray& salt, int iterations) {
  QByteArray bytes = code.toUtf8();
  AccessCodeRecord record{salt, iterations, Pbkdf2Sha256::Derive(bytes, salt, iterations)};
  // The UTF-8 copy of the code is zeroed once the digest exists.
  bytes.fill('\0');
  return record;
}

std::optional<QString> StoreAccessCode(const QString& path, const QString& code) {
  if (code.isEmpty()) return QStringLiteral("An empty code is not allowed");
  const QString shown = ShownPath(path);
  // The writer's rule, checked before the old file is read: a link, a FIFO or a device at the
  // settings file's place is left as it is.
  if (auto why = TargetRefusal(path)) return QStringLiteral("Cannot write %1: %2").arg(shown, *why);
  QByteArray kept;
  struct stat st {};
  // The old file is read only when something exists at the path.
  if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
    const FileRead existing = ReadSettingsFile(path);
    // Its other settings would be lost.
    if (!existing.ok()) return QStringLiteral("Cannot read %1: %2").arg(shown, existing.error);
    // A damaged file locks the gate and holds nothing the tool can read: a new code replaces it.
    if (ParseIniText(existing.bytes).ok()) kept = WithoutIniGroup(existing.bytes, kGroup);
  }
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath())) {
    return QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(info.absolutePath()));
  }

  // A 16-byte salt from the system generator, as four 32-bit words.
  quint32 words[kAccessCodeSaltBytes / 4];
  QRandomGenerator::system()->fillRange(words);
  const QByteArray salt(reinterpret_cast<const char*>(words), sizeof words);
  const AccessCodeRecord record = MakeAccessCodeRecord(code, salt, kAccessCodeIterations);
  QByteArray text = kept;
  // Separates the kept text from [access]. "a=1\n" gains a blank line; "a=1" gains just the line
  // break it lacks.
  if (!text.trimmed().isEmpty() && !text.endsWith("\n\n")) text += '\n';
  text += "[access]\nhash=" + record.hash.toHex() + "\niterations=" + QByteArray::number(record.iterations) +
          "\nsalt=" + record.salt.toHex() + "\n";
  // Always mode 0600; the writer's message is returned unchanged.
  if (auto error = WriteFileAtomically(path, text, WriteOptions{0600})) return error;

  // Read back through the same path the gate uses. Salt and hash must match; the iteration count
  // is not compared.
  const AccessCodeSetting back = ReadAccessCodeFile(path);
  if (!back.record || back.record->salt != record.salt || back.record->hash != record.hash) {
    return QStringLiteral("%1 does not read back as written").arg(shown);
  }
  return std::nullopt;
}

}  // namespace kelvara
