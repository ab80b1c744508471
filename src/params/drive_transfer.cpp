/*
 * Moves parameter values between the drive and parameter sets, and turns the results of a write
 * run into verdicts and text. Reads and writes take the link's lease once and send one guarded
 * exchange per register under it. The test-move registers are never read, so their values come
 * from the move last sent. A write run records each register's exchange state, then reads back
 * what it can. verdict() judges each register from those facts, and ok, linkFailed, Held and the
 * text functions are all built on it. Storing and reading the error history are each one guarded
 * exchange of their own.
 */
#include "params/drive_transfer.h"

#include <algorithm>

#include "drive/registers.h"
#include "link/drive_link.h"
#include "link/frame.h"
#include "link/guarded_exchange.h"

namespace kelvara {

// Converting to a fixed offset keeps the current offset from UTC inside the value itself, instead
// of leaving it as plain local time.
QDateTime StampNow() {
  const QDateTime now = QDateTime::currentDateTime();
  return now.toOffsetFromUtc(now.offsetFromUtc());
}

// The test-move group is the only group whose registers are excluded from reading.
bool ReadBack(ParameterId id) { return Info(id).group != ParameterGroup::kTestMove; }

QString CurrentLoopRefusal() {
  return QStringLiteral(
      "the current loop gains are loaded only in the current tuning window, behind its access "
      "code");
}

// Lists the keys of every non-readable parameter, in table order and joined with commas, ahead of
// the explanation.
QString TestMoveNote(bool moveSent) {
  QStringList keys;
  for (const ParameterInfo& info : ParameterTable()) {
    if (!ReadBack(info.id)) keys << QString::fromLatin1(info.key);
  }
  const QString names = keys.join(QStringLiteral(", "));
  if (moveSent) {
    return QStringLiteral(
               "%1: the drive does not read these back; the values are the test move this "
               "tool last sent.")
        .arg(names);
  }
  return QStringLiteral(
             "%1: the drive does not read these back and no test move was sent in this "
             "session, so the file holds none.")
      .arg(names);
}

QCoro::Task<DriveRead> ReadDriveParameters(DriveLink& link, std::vector<ParameterId> ids,
                                           MoveGlobals lastSent) {
  // Sorting and removing duplicates means a repeated id is read once and the reads go in
  // ParameterId order.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  ParameterSet set;
  bool wantsMove = false;
  {
    // The lease is held only inside this block; filling in the move afterwards needs no link.
    LinkLease lease = co_await link.Acquire();
    for (ParameterId id : ids) {
      if (!ReadBack(id)) {
        wantsMove = true;
        continue;
      }
      // Only the parameter's first register is read, as one register, and its unsigned value is
      // stored raw.
      const int reg = Info(id).registers[0];
      const auto r = co_await GuardedExchangeHeld(link, lease, kFnRead, static_cast<float>(reg),
                                                  1, kParameterExchange);
      // A failed read returns at once with no set and that register's number; values already read
      // are dropped.
      if (!r) co_return DriveRead{std::nullopt, reg};
      set.SetRaw(id, r->firstRegisterUnsigned());
    }
  }
  if (wantsMove) {
    // A positive MoveSpeed is taken as the sign that a move was sent. Without one the set lacks
    // the move entries but still gets the note.
    const bool sent = lastSent.MoveSpeed > 0;
    if (sent) {
      // The shadows' conversion of the move; only the move's entries are taken from it.
      const std::array<float, 8> none{};
      // Given eight zero shadows, only the move entries of the converted set are meaningful, and
      // only the requested non-readable ids are copied.
      const ParameterSet move = PositionSetFromShadows(none, lastSent);
      for (ParameterId id : ids) {
        if (ReadBack(id)) continue;
        if (const ParameterEntry* e = move.Find(id)) set.SetRaw(id, e->raw);
      }
    }
    set.note = TestMoveNote(sent);
  }
  co_return DriveRead{std::move(set), -1};
}

// A read-back always decides: asked 800 and read 4000 gives not written. Without one, an answered
// write counts as written and an unanswered one as uncertain.
RegisterResult::Verdict RegisterResult::verdict() const {
  if (state == State::kNotSent) return Verdict::kNotWritten;
  if (readBack) return *readBack == write.value ? Verdict::kWritten : Verdict::kNotWritten;
  return state == State::kWritten ? Verdict::kWritten : Verdict::kUncertain;
}

bool WriteOutcome::ok() const {
  // True for an empty list of results.
  return std::all_of(results.begin(), results.end(), [](const RegisterResult& r) {
    return r.verdict() == RegisterResult::Verdict::kWritten;
  });
}

bool WriteOutcome::linkFailed() const {
  return std::any_of(results.begin(), results.end(), [](const RegisterResult& r) {
    return r.state == RegisterResult::State::kFailed || r.readFailed;
  });
}

std::vector<RegisterWrite> WriteOutcome::Held() const {
  // A read-back value replaces the requested one, even when they differ. An answered write that
  // could not be read keeps its requested value. Failed writes without a read-back, and writes
  // never sent, are left out.
  std::vector<RegisterWrite> out;
  for (const RegisterResult& r : results) {
    if (r.readBack) {
      RegisterWrite held = r.write;
      held.value = *r.readBack;
      out.push_back(held);
    } else if (r.state == RegisterResult::State::kWritten) {
      out.push_back(r.write);
    }
  }
  return out;
}

QCoro::Task<WriteOutcome> WriteDriveRegisters(DriveLink& link, std::vector<RegisterWrite> writes) {
  WriteOutcome outcome;
  // Every result starts as kNotSent, so the writes after an early break keep that state.
  for (const RegisterWrite& w : writes) {
    RegisterResult r;
    r.write = w;
    outcome.results.push_back(r);
  }
  LinkLease lease = co_await link.Acquire();
  // Points into outcome.results, which is not resized after this, so the pointer stays valid.
  RegisterResult* unanswered = nullptr;
  for (RegisterResult& r : outcome.results) {
    const auto reply =
        co_await GuardedExchangeHeld(link, lease, kFnWrite, static_cast<float>(r.write.reg),
                                     static_cast<float>(r.write.value), kParameterExchange);
    if (!reply) {
      r.state = RegisterResult::State::kFailed;
      unanswered = &r;
      break;  // the drive stopped answering: nothing more is written
    }
    r.state = RegisterResult::State::kWritten;
  }

  // A lost reply does not mean a lost write: the drive may have applied it. Ask the drive.
  std::vector<RegisterResult*> toRead;
  // The unanswered register is read first, then the written ones in order. After a read fails, the
  // rest get no readBack, so a written one stays written and the failed one stays uncertain.
  if (unanswered) toRead.push_back(unanswered);
  for (RegisterResult& r : outcome.results) {
    if (r.state == RegisterResult::State::kWritten) toRead.push_back(&r);
  }
  for (RegisterResult* r : toRead) {
    // Skipped registers are not counted as read failures.
    if (!ReadBack(r->write.id)) continue;  // the test move's registers cannot be read
    const auto reply = co_await GuardedExchangeHeld(link, lease, kFnRead,
                                                    static_cast<float>(r->write.reg), 1,
                                                    kParameterExchange);
    if (!reply) {
      r->readFailed = true;
      break;  // no answer now: the rest would take as long for nothing
    }
    r->readBack = reply->firstRegisterUnsigned();
  }
  co_return outcome;
}

QString RegisterWriteText(const RegisterWrite& write) {
  return QStringLiteral("register %1 (%2) = %3")
      .arg(write.reg)
      .arg(QLatin1String(Info(write.id).key))
      .arg(write.value);
}

QString VerdictText(const RegisterResult& r) {
  switch (r.verdict()) {
    case RegisterResult::Verdict::kWritten: return QStringLiteral("written");
    case RegisterResult::Verdict::kUncertain:
      return QStringLiteral("uncertain: the drive did not answer");
    // Falls through so that the text below can show the value the drive holds.
    case RegisterResult::Verdict::kNotWritten: break;
  }
  if (r.readBack) return QStringLiteral("not written (the drive holds %1)").arg(*r.readBack);
  return QStringLiteral("not written");
}

QStringList WriteOutcomeLines(const WriteOutcome& outcome) {
  QStringList lines;
  for (const RegisterResult& r : outcome.results) {
    lines << RegisterWriteText(r.write) + QStringLiteral(": ") + VerdictText(r);
  }
  return lines;
}

QString WriteOutcomeSummary(const WriteOutcome& outcome) {
  QStringList written;
  QStringList notWritten;
  QStringList uncertain;
  for (const RegisterResult& r : outcome.results) {
    const QString reg = QString::number(r.write.reg);
    switch (r.verdict()) {
      case RegisterResult::Verdict::kWritten: written << reg; break;
      case RegisterResult::Verdict::kNotWritten: notWritten << reg; break;
      case RegisterResult::Verdict::kUncertain: uncertain << reg; break;
    }
  }
  // Also reached with no results at all: "All 0 changed registers written."
  if (notWritten.isEmpty() && uncertain.isEmpty()) {
    return QStringLiteral("All %1 changed registers written.").arg(written.size());
  }
  // With 6 and 7 written and 8 unanswered on both write and read: "The link was lost: registers
  // written: 6, 7; uncertain, the drive did not answer: 8."
  QString text = outcome.linkFailed() ? QStringLiteral("The link was lost: ")
                                      : QStringLiteral("The drive did not take every value: ");
  text += QStringLiteral("registers written: %1")
              .arg(written.isEmpty() ? QStringLiteral("none") : written.join(QStringLiteral(", ")));
  if (!notWritten.isEmpty()) text += QStringLiteral("; not written: ") + notWritten.join(QStringLiteral(", "));
  if (!uncertain.isEmpty()) {
    text += QStringLiteral("; uncertain, the drive did not answer: ") + uncertain.join(QStringLiteral(", "));
  }
  return text + QLatin1Char('.');
}

QCoro::Task<bool> StoreDriveParameters(DriveLink& link) {
  const auto reply = co_await GuardedExchange(link, kFnWrite, reg::kSaveParameters,
                                              reg::kSaveParametersValue, kStoreExchange);
  // True only when the drive answered the store write.
  co_return reply.has_value();
}

QCoro::Task<std::optional<std::vector<std::uint16_t>>> ReadErrorHistoryRegisters(DriveLink& link) {
  const auto r = co_await GuardedExchange(link, kFnRead, reg::kErrorHistory,
                                          reg::kErrorHistoryCount, kErrorHistoryExchange);
  if (!r) co_return std::nullopt;
  std::vector<std::uint16_t> records;
  for (int i = 0; i < reg::kErrorHistoryCount; ++i) {
    // Values start at byte 4, two bytes each, high byte first. Record 9 needs bytes 22 and 23, so
    // the frame must be at least 24 bytes long. A shorter frame gives no records at all, not just
    // some.
    const int at = 4 + 2 * i;
    if (r->rxFrame.size() < at + 2) co_return std::nullopt;
    records.push_back(static_cast<std::uint16_t>(256 * static_cast<quint8>(r->rxFrame[at]) +
                                                 static_cast<quint8>(r->rxFrame[at + 1])));
  }
  co_return records;
}

MoveGlobals MoveAfterWrites(MoveGlobals move, const std::vector<RegisterWrite>& written) {
  for (const RegisterWrite& w : written) {
    const auto v = static_cast<float>(w.value);
    // Only the move registers change the result. A value is converted to float as it stands, and
    // any other register is ignored.
    switch (w.reg) {
      case reg::kMoveSpeed: move.MoveSpeed = v; break;
      case reg::kMoveAccel: move.MoveAccel = v; break;
      case reg::kMoveLenHigh: move.MoveLenHigh = v; break;
      case reg::kMoveLenLow: move.MoveLenLow = v; break;
      case reg::kMoveDwell: move.MoveDwell = v; break;
      case reg::kMoveRepeat: move.MoveRepeat = v; break;
      default: break;
    }
  }
  return move;
}

}  // namespace kelvara
