#pragma once
// The drive's tuning as a set of parameters: each with the registers that hold it, its
// engineering unit and the values the tuning windows accept for it.
//
// A set holds the raw register values, exactly what the drive holds or is to be sent; the
// engineering value is derived from them. The test move's speed and acceleration are kept
// by the drive per encoder line, so their engineering values need the set's encoder lines.
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/move_globals.h"

namespace kelvara {

enum class ParameterGroup { kPositionLoop, kTestMove, kCurrentLoop };

enum class ParameterId {
  kPositionKp,
  kPositionKi,
  kPositionKd,
  kKaff,
  kGearNumerator,
  kGearDenominator,
  kFollowErrLimit,
  kEncoderLines,
  kTopSpeed,
  kAccel,
  kLength,
  kInterval,
  kRepeat,
  kCurrentKp,
  kCurrentKi,
};
inline constexpr int kParameterCount = 15;

// How the engineering value maps onto the registers.
enum class Scaling {
  kPlain,     // the register holds the whole number itself
  kTopSpeed,  // r/min x EncoderLines / 1200
  kAccel,     // r/s/s x EncoderLines / 2000 / 20
  kLength,    // counts as two words: high = counts div 65536, low = the rest
  kDwell,     // ms x 2
};

struct ParameterInfo {
  ParameterId id;
  const char* key;    // the name in files and comparisons
  const char* label;  // the window's label, without its colon
  ParameterGroup group;
  const char* unit;  // "" for a plain number
  Scaling scaling;
  std::array<int, 2> registers;  // the second is -1 unless the value takes two words
  // The register values the windows send: for a plain number the whole numbers its box's
  // clamps let through, for a test-move value what its validation lets through once
  // converted (for the length: the whole count, high word at most 32767).
  std::int64_t rawMin, rawMax;

  int RegisterCount() const { return registers[1] < 0 ? 1 : 2; }
};

// Table order: the position tuning window's parameter boxes, the test-move boxes, then the
// current tuning window's gains. Indexed by ParameterId.
const std::array<ParameterInfo, kParameterCount>& ParameterTable();
const ParameterInfo& Info(ParameterId id);
std::optional<ParameterId> ParameterByKey(const QString& key);

// The parameters the position tuning window reads or writes (its boxes and the test move),
// and the current loop's gains, which only the current tuning window may touch.
std::vector<ParameterId> PositionParameters();
std::vector<ParameterId> CurrentLoopParameters();

struct ParameterEntry {
  ParameterId id;
  std::array<int, 2> raw{0, 0};  // register values 0..65535; raw[1] only for two words
};

class ParameterSet {
 public:
  QString model = QStringLiteral("KTR425");
  QString tool;  // "Kelvara 1.0.1"
  QString port;  // "COM3"
  QDateTime saved;
  // What a reader should know about where the values came from (registers the drive does not
  // read back); empty for none.
  QString note;

  // Stores the register values as the drive holds them (replacing any earlier entry).
  void SetRaw(ParameterId id, std::array<int, 2> raw);
  void SetRaw(ParameterId id, int raw) { SetRaw(id, {raw, 0}); }
  // Stores an engineering value (a test-move box entry, say) the way the window converts and
  // validates it; a test-move speed or acceleration needs the encoder lines in the set first.
  // Returns the reason when the window would refuse the value; the set is then unchanged.
  std::optional<QString> SetValue(ParameterId id, double value);
  void Remove(ParameterId id);

  const ParameterEntry* Find(ParameterId id) const;
  bool Has(ParameterId id) const { return Find(id) != nullptr; }
  bool empty() const { return entries_.empty(); }
  // In table order.
  const std::vector<ParameterEntry>& entries() const { return entries_; }

  // The engineering value; empty when absent, or when a scaled value has no encoder lines
  // (or 0 of them) in the set to scale by.
  std::optional<double> Value(ParameterId id) const;
  // Why the entry is not one the windows would send: outside the clamps, a register outside
  // 0..65535, a fraction where the register needs a whole number. Empty when it is fine (or
  // absent).
  std::optional<QString> Check(ParameterId id) const;

 private:
  std::vector<ParameterEntry> entries_;
};

// The position loop as the tool last read or wrote it: the eight parameter shadows (in the
// position tuning window's row order: Kp, Ki, Kd, Kaff, the gear, the following error limit,
// the encoder lines) and the test move as last sent, in drive units; each rounded to the whole
// register value the drive received. Without a move sent yet (MoveSpeed 0) the set holds no
// test-move parameters: the drive's test-move registers cannot be read back.
ParameterSet PositionSetFromShadows(std::span<const float, 8> shadows, const MoveGlobals& move);

// Each parameter's key and value text, in table order: the "parameters in force" of a capture.
QList<QPair<QString, QString>> ParameterTexts(const ParameterSet& set);

// "600", "999.9 r/min", "40000 counts"; "—" when absent.
QString ValueText(const ParameterSet& set, ParameterId id);
// A number as a file or a table shows it: the shortest text that reads back as the same value.
QString NumberText(double value);

}  // namespace kelvara
