/*
 * Keeps raw register words per parameter in a vector sorted by id, and converts between them and
 * engineering values using the table's scaling and the set's own encoder lines. SetRaw keeps the
 * order and the rule that one-word parameters have a zero second word. Value, Check and ValueText
 * read back through Combined and EngineeringValue. SetValue runs the drive's conversions and
 * rounding and calls SetRaw only once all of them succeed, so a refused value leaves the set
 * unchanged. Speed and acceleration results follow the EncoderLines entry, so they change whenever
 * it changes.
 */
#include "params/parameter_set.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/round_half_even.h"
#include "drive/move_profile.h"

namespace kelvara {

namespace {

using S = Scaling;
using P = ParameterId;

bool Whole(double v) { return std::isfinite(v) && std::floor(v) == v; }

std::optional<double> EncoderLinesOf(const ParameterSet& set) {
  const ParameterEntry* e = set.Find(P::kEncoderLines);
  // Zero lines count as absent, so scaled values report no engineering value instead of one scaled
  // by 0.
  if (!e || e->raw[0] <= 0) return std::nullopt;
  return e->raw[0];
}

std::int64_t Combined(const ParameterInfo& info, const std::array<int, 2>& raw) {
  // A length is two 16-bit words, high first: {1, 4464} gives 65536 + 4464 = 70000.
  if (info.scaling == S::kLength) return static_cast<std::int64_t>(raw[0]) * 65536 + raw[1];
  return raw[0];
}

QString WithUnit(const ParameterInfo& info, const QString& number) {
  if (*info.unit == '\0') return number;
  return number + QLatin1Char(' ') + QString::fromLatin1(info.unit);
}

QString RangeText(const ParameterInfo& info, std::optional<double> lines) {
  const auto lo = EngineeringValue(info, info.rawMin, lines);
  const auto hi = EngineeringValue(info, info.rawMax, lines);
  // Without encoder lines a scaled range can only be stated in register terms.
  if (!lo || !hi) return QStringLiteral("%1..%2 in the register").arg(info.rawMin).arg(info.rawMax);
  return WithUnit(info, NumberText(*lo) + QStringLiteral("..") + NumberText(*hi));
}

}  // namespace

void ParameterSet::SetRaw(ParameterId id, std::array<int, 2> raw) {
  // Zeroing the unused word keeps whole-array comparisons of one-word parameters meaningful.
  if (Info(id).RegisterCount() == 1) raw[1] = 0;
  // A binary search for the insertion point keeps entries_ sorted by id, which is table order.
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), id,
                                   [](const ParameterEntry& e, ParameterId i) { return e.id < i; });
  if (at != entries_.end() && at->id == id) {
    at->raw = raw;
  } else {
    entries_.insert(at, ParameterEntry{id, raw});
  }
}

void ParameterSet::Remove(ParameterId id) {
  std::erase_if(entries_, [id](const ParameterEntry& e) { return e.id == id; });
}

const ParameterEntry* ParameterSet::Find(ParameterId id) const {
  for (const ParameterEntry& e : entries_) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

std::optional<double> ParameterSet::Value(ParameterId id) const {
  const ParameterEntry* e = Find(id);
  if (!e) return std::nullopt;
  const ParameterInfo& info = Info(id);
  return EngineeringValue(info, Combined(info, e->raw), EncoderLinesOf(*this));
}

std::optional<QString> ParameterSet::Check(ParameterId id) const {
  const ParameterEntry* e = Find(id);
  if (!e) return std::nullopt;
  const ParameterInfo& info = Info(id);
  for (int i = 0; i < info.RegisterCount(); ++i) {
    if (e->raw[i] < 0 || e->raw[i] > 65535) {
      return QStringLiteral("register %1 value %2 is outside 0..65535")
          .arg(info.registers[i])
          .arg(e->raw[i]);
    }
  }
  const auto lines = EncoderLinesOf(*this);
  if ((info.scaling == S::kTopSpeed || info.scaling == S::kAccel) && !lines) {
    return QStringLiteral("needs EncoderLines in the same set to be scaled");
  }
  const std::int64_t raw = Combined(info, e->raw);
  // A length's high word must also stay at or below 32767, whatever rawMax allows.
  const bool highWordOk = info.scaling != S::kLength || e->raw[0] <= 32767;
  if (raw < info.rawMin || raw > info.rawMax || !highWordOk) {
    return QStringLiteral("%1 is outside %2")
        .arg(WithUnit(info, NumberText(*Value(id))), RangeText(info, lines));
  }
  return std::nullopt;
}

std::optional<QString> ParameterSet::SetValue(ParameterId id, double value) {
  const ParameterInfo& info = Info(id);
  const auto lines = EncoderLinesOf(*this);
  const QString shown = WithUnit(info, NumberText(value));
  auto outside = [&]() {
    return QStringLiteral("%1 is outside %2").arg(shown, RangeText(info, lines));
  };
  if (!std::isfinite(value)) return QStringLiteral("the value is not a number");
  std::array<int, 2> raw{0, 0};
  // Rounds ties to even, as the link does, and refuses anything a 16-bit register cannot hold.
  auto word = [](float v) -> std::optional<int> {
    const auto r = RoundHalfEven(v);
    if (!r || *r < 0 || *r > 65535) return std::nullopt;
    return *r;
  };
  switch (info.scaling) {
    case S::kPlain: {
      if (!Whole(value)) return QStringLiteral("%1 is not a whole number").arg(NumberText(value));
      if (value < static_cast<double>(info.rawMin) || value > static_cast<double>(info.rawMax))
        return outside();
      raw[0] = static_cast<int>(value);
      break;
    }
    case S::kTopSpeed:
    case S::kAccel: {
      if (!lines) return QStringLiteral("needs EncoderLines in the same set to be scaled");
      const auto converted =
          info.scaling == S::kTopSpeed
              ? MoveSpeedFrom(static_cast<float>(value), static_cast<float>(*lines))
              : MoveAccelFrom(static_cast<float>(value), static_cast<float>(*lines));
      const auto w = converted ? word(*converted) : std::nullopt;
      // Only the lower clamp needs checking here; word has already capped the result at 65535.
      if (!w || *w < info.rawMin) return outside();
      raw[0] = *w;
      break;
    }
    case S::kLength: {
      const auto words = SplitMoveLength(value);
      const auto high = words ? word(words->high) : std::nullopt;
      const auto low = words ? word(words->low) : std::nullopt;
      if (!high || !low) return outside();
      raw = {*high, *low};
      break;
    }
    case S::kDwell: {
      const auto dwell = MoveDwellFrom(static_cast<float>(value));
      const auto w = dwell ? word(*dwell) : std::nullopt;
      if (!w || *w < info.rawMin) return outside();
      raw[0] = *w;
      break;
    }
  }
  SetRaw(id, raw);
  return std::nullopt;
}

QString NumberText(double value) {
  if (!std::isfinite(value)) return QStringLiteral("nan");
  if (value == 0) return QStringLiteral("0");
  // Plain digits for what a drive holds; the shortest exponent form beyond, so that a 1e308
  // from a file is shown as 1e+308 and not as 309 digits.
  const double size = std::fabs(value);
  // Within the chosen format, to_chars gives the shortest text that reads back as the same double:
  // 0.5 gives "0.5", 1e308 gives "1e+308".
  const auto format = size >= 1e-6 && size < 1e15 ? std::chars_format::fixed : std::chars_format::scientific;
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  // Used only if to_chars fails; 17 significant digits still read back as the same value.
  if (r.ec != std::errc()) return QString::number(value, 'g', 17);
  return QString::fromLatin1(buffer, static_cast<qsizetype>(r.ptr - buffer));
}

ParameterSet PositionSetFromShadows(std::span<const float, 8> shadows, const MoveGlobals& move) {
  ParameterSet set;
  // What the link sends for a float: the nearest whole number, ties to even.
  auto word = [](float v) {
    const auto r = RoundHalfEven(v);
    return r ? *r : 0;
  };
  for (std::size_t i = 0; i < kPositionLoopRows.size(); ++i) {
    // kPositionLoopRows[i] names the parameter held in shadows[i].
    set.SetRaw(kPositionLoopRows[i], word(shadows[i]));
  }
  // A MoveSpeed of 0 means no move has been sent yet, so no test-move entries are added.
  if (move.MoveSpeed > 0) {
    set.SetRaw(P::kTopSpeed, word(move.MoveSpeed));
    set.SetRaw(P::kAccel, word(move.MoveAccel));
    set.SetRaw(P::kLength, {word(move.MoveLenHigh), word(move.MoveLenLow)});
    set.SetRaw(P::kInterval, word(move.MoveDwell));
    set.SetRaw(P::kRepeat, word(move.MoveRepeat));
  }
  return set;
}

QList<QPair<QString, QString>> ParameterTexts(const ParameterSet& set) {
  QList<QPair<QString, QString>> texts;
  for (const ParameterEntry& e : set.entries()) {
    texts.append({QString::fromLatin1(Info(e.id).key), ValueText(set, e.id)});
  }
  return texts;
}

QString ValueText(const ParameterSet& set, ParameterId id) {
  const ParameterInfo& info = Info(id);
  const ParameterEntry* e = set.Find(id);
  if (!e) return QStringLiteral("—");
  if (const auto v = set.Value(id)) return WithUnit(info, NumberText(*v));
  // Used when a scaled value has no encoder lines; it shows the first register word only.
  return QStringLiteral("register %1 = %2").arg(info.registers[0]).arg(e->raw[0]);
}

}  // namespace kelvara
