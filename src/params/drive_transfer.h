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
  RegisterWrite write{};
  // The write's own exchange: answered, unanswered after every attempt, or never sent.
  enum class State { kWritten, kFailed, kNotSent } state = State::kNotSent;
  // What the drive answered when the register was read back after the writes; empty when it
  // was not read (never sent, not readable, or the drive had stopped answering).
  std::optional<int> readBack;
  bool readFailed = false;  // the read-back itself went unanswered

  // What the drive holds, as far as can be known: a write whose reply was lost may still
  // have been applied, and an answered one may not hold the value asked for.
  enum class Verdict { kWritten, kNotWritten, kUncertain };
  Verdict verdict() const;
};

struct WriteOutcome {
  std::vector<RegisterResult> results;  // one per requested write, in order
  // Every register holds the value asked for.
  bool ok() const;
  // A write or a read-back went unanswered after every attempt.
  bool linkFailed() const;
  // The registers whose value the drive is known to hold, with that value: read back, or
  // confirmed by the write's answer where it could not be read.
  std::vector<RegisterWrite> Held() const;
};

// Writes each register in turn; the first write that goes unanswered ends the writing, and
// every later one is not sent. Then each register that was written or attempted, and that the
// drive reads back, is read back (the unanswered one first), so that the outcome says what
// the drive holds; the reading stops at the first read that goes unanswered.
QCoro::Task<WriteOutcome> WriteDriveRegisters(DriveLink& link, std::vector<RegisterWrite> writes);

// "register 6 (PositionKp) = 800"
QString RegisterWriteText(const RegisterWrite& write);
// "written", "not written", "not written (the drive holds 4000)", "uncertain: the drive did
// not answer".
QString VerdictText(const RegisterResult& result);
// One line per register: "register 6 (PositionKp) = 800: written".
QStringList WriteOutcomeLines(const WriteOutcome& outcome);
// A short summary naming what was written, what was not and what is uncertain.
QString WriteOutcomeSummary(const WriteOutcome& outcome);

// The store command: the drive writes its working values to its non-volatile memory and
// echoes the write only once it has, hence a longer wait for the reply.
inline constexpr ExchangePolicy kStoreExchange{12, ExchangePolicy::Wait::Turnaround, 120, true};
// One guarded write of 1 to the save register; true when the drive confirmed it.
QCoro::Task<bool> StoreDriveParameters(DriveLink& link);

// The ten error records (registers 16..25); empty when the link failed.
QCoro::Task<std::optional<std::vector<std::uint16_t>>> ReadErrorHistoryRegisters(DriveLink& link);

// The test move as the drive holds it after `written` (drive units), starting from `before`:
// what the tool records as last sent.
MoveGlobals MoveAfterWrites(MoveGlobals before, const std::vector<RegisterWrite>& written);

}  // namespace kelvara
