#pragma once
// Parameter sets to and from the drive, over the one link: each register with the guarded
// exchange, the link held for the whole run so that no other sequence's request comes
// between two of ours.
//
// The drive answers reads of its loop gains and position parameters, but its test-move
// registers (21..27) are write-only: the drive does not read them back. A set "read from the
// drive" therefore holds the test move only as this tool last sent it, and says so in its
// note; without a move sent it holds none.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "common/move_globals.h"
#include "link/exchange_policy.h"
#include "params/parameter_compare.h"
#include "params/parameter_set.h"

namespace kelvara {

class DriveLink;

// Attempts per request, as the tuning windows make them; the error history is read as the
// error check window reads it.
inline constexpr ExchangePolicy kParameterExchange = ExchangePolicy::Guarded();
inline constexpr ExchangePolicy kErrorHistoryExchange{5, ExchangePolicy::Wait::Turnaround, 0, true};

// Now, with the local offset from UTC, so that a file's time means one moment anywhere.
QDateTime StampNow();

// True for the parameters whose registers the drive answers reads of.
bool ReadBack(ParameterId id);

// Why a load outside the current tuning window leaves the current loop's gains alone.
QString CurrentLoopRefusal();

// The note a set gets when its test move is the one last sent, or when it has none.
QString TestMoveNote(bool moveSent);

struct DriveRead {
  std::optional<ParameterSet> set;  // empty when the link failed
  int failedRegister = -1;          // the register whose read failed
};

// Reads the registers of `ids` that the drive reads back, in table order; the test-move
// parameters among `ids` come from `lastSent` (when a move was sent, MoveSpeed > 0).
QCoro::Task<DriveRead> ReadDriveParameters(DriveLink& link, std::vector<ParameterId> ids,
                                           MoveGlobals lastSent);

struct RegisterResult {
  RegisterWrite write;
  enum class State { kWritten, kFailed, kNotSent } state = State::kNotSent;
};

struct WriteOutcome {
  std::vector<RegisterResult> results;  // one per requested write, in order
  bool ok() const;
  std::vector<RegisterWrite> Written() const;
};

// Writes each register in turn; the first write that fails ends the run, and it and every
// later one are reported as not written.
QCoro::Task<WriteOutcome> WriteDriveRegisters(DriveLink& link, std::vector<RegisterWrite> writes);

// "register 6 (PositionKp) = 800"
QString RegisterWriteText(const RegisterWrite& write);
// One line per register: "register 6 (PositionKp) = 800: written" / "... failed, the link
// was lost" / "... not written".
QStringList WriteOutcomeLines(const WriteOutcome& outcome);
// A short summary naming what was and was not written when the link was lost half way.
QString WriteOutcomeSummary(const WriteOutcome& outcome);

// The ten error records (registers 16..25); empty when the link failed.
QCoro::Task<std::optional<std::vector<std::uint16_t>>> ReadErrorHistoryRegisters(DriveLink& link);

// The test move as the drive holds it after `written` (drive units), starting from `before`:
// what the tool records as last sent.
MoveGlobals MoveAfterWrites(MoveGlobals before, const std::vector<RegisterWrite>& written);

}  // namespace kelvara
