#pragma once
// The drive's tuning as a set of parameters: values of the rows of the drive's parameter table
// (drive/parameter_table.h), which says for each the registers that hold it, its engineering
// unit and the values the tuning windows accept for it.
//
// A set holds the raw register values, exactly what the drive holds or is to be sent; the
// engineering value is derived from them. The test move's speed and acceleration are kept
// by the drive per encoder line, so their engineering values need the set's encoder lines.
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "common/move_globals.h"
#include "drive/parameter_table.h"

namespace kelvara {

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
