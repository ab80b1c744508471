/*
 * Packs capture channels into a blob: the magic "KSC1", then qCompress output whose plain form is
 * a channel-count byte followed, per channel, by the length-prefixed name and unit, a
 * little-endian sample count and the samples' bytes grouped by significance. DecodeSamples walks
 * the same layout, checks bounds at every step and refuses leftover bytes, so the two must change
 * together.
 */
#include "history/sample_codec.h"

#include <QtEndian>

#include <cstring>

namespace kelvara {

namespace {

constexpr char kMagic[] = "KSC1";
constexpr int kMaxChannels = 32;
constexpr quint32 kMaxSamples = 4'000'000;
constexpr qsizetype kMaxPlainBytes = 64 * 1024 * 1024;

void PutText(QByteArray& out, const QString& text) {
  // Cut to 255 UTF-8 bytes so that the length fits in the single byte written before it.
  const QByteArray utf8 = text.toUtf8().left(255);
  out.append(static_cast<char>(utf8.size()));
  out.append(utf8);
}

}  // namespace

QByteArray EncodeSamples(const std::vector<CaptureChannel>& channels) {
  QByteArray plain;
  // Channels beyond 32 and samples beyond 4,000,000 per channel are dropped, matching the limits
  // that DecodeSamples refuses above.
  const int count = std::min<int>(static_cast<int>(channels.size()), kMaxChannels);
  plain.append(static_cast<char>(count));
  for (int c = 0; c < count; ++c) {
    const CaptureChannel& ch = channels[static_cast<std::size_t>(c)];
    PutText(plain, ch.name);
    PutText(plain, ch.unit);
    const quint32 n = static_cast<quint32>(std::min<std::size_t>(ch.samples.size(), kMaxSamples));
    char len[4];
    qToLittleEndian(n, len);
    plain.append(len, 4);
    const qsizetype start = plain.size();
    plain.resize(start + static_cast<qsizetype>(n) * 4);
    char* shuffled = plain.data() + start;
    for (quint32 i = 0; i < n; ++i) {
      quint32 bits;
      std::memcpy(&bits, &ch.samples[i], 4);
      for (int b = 0; b < 4; ++b) {
        // Byte b of sample i goes to shuffled[b*n + i]. With n = 3, the three lowest bytes fill
        // offsets 0..2 and the three highest fill 9..11.
        shuffled[static_cast<qsizetype>(b) * n + i] = static_cast<char>((bits >> (8 * b)) & 0xff);
      }
    }
  }
  return QByteArray(kMagic, 4) + qCompress(plain, 6);
}

std::optional<std::vector<CaptureChannel>> DecodeSamples(const QByteArray& blob) {
  // Eight bytes at least: the 4 of the magic and the 4-byte size that qCompress writes before the
  // zlib data.
  if (blob.size() < 8 || !blob.startsWith(kMagic)) return std::nullopt;
  const QByteArray packed = blob.mid(4);
  // qCompress puts the plain size first (big-endian); a damaged one must not ask for gigabytes.
  const quint32 plainSize = qFromBigEndian<quint32>(packed.constData());
  if (plainSize > kMaxPlainBytes) return std::nullopt;
  const QByteArray plain = qUncompress(packed);
  // An empty result means qUncompress failed; a size that differs from the header means the blob
  // is damaged.
  if (plain.isEmpty() || plain.size() != static_cast<qsizetype>(plainSize)) return std::nullopt;
  qsizetype at = 0;
  auto need = [&](qsizetype n) { return at + n <= plain.size(); };
  auto text = [&](QString* out) {
    if (!need(1)) return false;
    const int len = static_cast<unsigned char>(plain[at++]);
    if (!need(len)) return false;
    *out = QString::fromUtf8(plain.constData() + at, len);
    at += len;
    return true;
  };
  if (!need(1)) return std::nullopt;
  const int count = static_cast<unsigned char>(plain[at++]);
  if (count > kMaxChannels) return std::nullopt;
  std::vector<CaptureChannel> channels(static_cast<std::size_t>(count));
  for (CaptureChannel& ch : channels) {
    if (!text(&ch.name) || !text(&ch.unit) || !need(4)) return std::nullopt;
    const quint32 n = qFromLittleEndian<quint32>(plain.constData() + at);
    at += 4;
    // The product n*4 is taken in qsizetype, so it cannot wrap before the bounds check.
    if (n > kMaxSamples || !need(static_cast<qsizetype>(n) * 4)) return std::nullopt;
    const char* shuffled = plain.constData() + at;
    ch.samples.resize(n);
    for (quint32 i = 0; i < n; ++i) {
      quint32 bits = 0;
      for (int b = 0; b < 4; ++b) {
        bits |= static_cast<quint32>(static_cast<unsigned char>(shuffled[static_cast<qsizetype>(b) * n + i])) << (8 * b);
      }
      std::memcpy(&ch.samples[i], &bits, 4);
    }
    at += static_cast<qsizetype>(n) * 4;
  }
  // Trailing bytes mean the blob was not written by EncodeSamples.
  if (at != plain.size()) return std::nullopt;
  return channels;
}

}  // namespace kelvara
