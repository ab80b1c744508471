#include "params/drive_transfer.h"

#include <algorithm>

#include "link/drive_link.h"
#include "link/frame.h"
#include "link/guarded_exchange.h"
#include "link/registers.h"

namespace kelvara {

QDateTime StampNow() {
  const QDateTime now = QDateTime::currentDateTime();
  return now.toOffsetFromUtc(now.offsetFromUtc());
}

bool ReadBack(ParameterId id) { return Info(id).group != ParameterGroup::kTestMove; }

QString CurrentLoopRefusal() {
  return QStringLiteral(
      "the current loop gains are loaded only in the current tuning window, behind its access "
      "code");
}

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
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  ParameterSet set;
  bool wantsMove = false;
  {
    LinkLease lease = co_await link.Acquire();
    for (ParameterId id : ids) {
      if (!ReadBack(id)) {
        wantsMove = true;
        continue;
      }
      const int reg = Info(id).registers[0];
      const auto r = co_await GuardedExchangeHeld(link, lease, kFnRead, static_cast<float>(reg),
                                                  1, kParameterExchange);
      if (!r) co_return DriveRead{std::nullopt, reg};
      set.SetRaw(id, r->firstRegisterUnsigned());
    }
  }
  if (wantsMove) {
    const bool sent = lastSent.MoveSpeed > 0;
    if (sent) {
      // The shadows' conversion of the move; only the move's entries are taken from it.
      const std::array<float, 8> none{};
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

bool WriteOutcome::ok() const {
  return std::all_of(results.begin(), results.end(),
                     [](const RegisterResult& r) { return r.state == RegisterResult::State::kWritten; });
}

std::vector<RegisterWrite> WriteOutcome::Written() const {
  std::vector<RegisterWrite> out;
  for (const RegisterResult& r : results) {
    if (r.state == RegisterResult::State::kWritten) out.push_back(r.write);
  }
  return out;
}

QCoro::Task<WriteOutcome> WriteDriveRegisters(DriveLink& link, std::vector<RegisterWrite> writes) {
  WriteOutcome outcome;
  for (const RegisterWrite& w : writes) outcome.results.push_back({w});
  LinkLease lease = co_await link.Acquire();
  for (RegisterResult& r : outcome.results) {
    const auto reply =
        co_await GuardedExchangeHeld(link, lease, kFnWrite, static_cast<float>(r.write.reg),
                                     static_cast<float>(r.write.value), kParameterExchange);
    if (!reply) {
      r.state = RegisterResult::State::kFailed;
      break;  // the link is gone: nothing more is sent
    }
    r.state = RegisterResult::State::kWritten;
  }
  co_return outcome;
}

QString RegisterWriteText(const RegisterWrite& write) {
  return QStringLiteral("register %1 (%2) = %3")
      .arg(write.reg)
      .arg(QLatin1String(Info(write.id).key))
      .arg(write.value);
}

QStringList WriteOutcomeLines(const WriteOutcome& outcome) {
  QStringList lines;
  for (const RegisterResult& r : outcome.results) {
    QString state;
    switch (r.state) {
      case RegisterResult::State::kWritten: state = QStringLiteral("written"); break;
      case RegisterResult::State::kFailed:
        state = QStringLiteral("NOT written (no answer from the drive)");
        break;
      case RegisterResult::State::kNotSent: state = QStringLiteral("NOT written"); break;
    }
    lines << RegisterWriteText(r.write) + QStringLiteral(": ") + state;
  }
  return lines;
}

QString WriteOutcomeSummary(const WriteOutcome& outcome) {
  QStringList written;
  QStringList notWritten;
  for (const RegisterResult& r : outcome.results) {
    (r.state == RegisterResult::State::kWritten ? written : notWritten)
        << QString::number(r.write.reg);
  }
  if (notWritten.isEmpty()) {
    return QStringLiteral("All %1 changed registers written.").arg(written.size());
  }
  return QStringLiteral("The link was lost: registers written: %1; not written: %2.")
      .arg(written.isEmpty() ? QStringLiteral("none") : written.join(QStringLiteral(", ")),
           notWritten.join(QStringLiteral(", ")));
}

QCoro::Task<std::optional<std::vector<std::uint16_t>>> ReadErrorHistoryRegisters(DriveLink& link) {
  const auto r = co_await GuardedExchange(link, kFnRead, reg::kErrorHistory,
                                          reg::kErrorHistoryCount, kErrorHistoryExchange);
  if (!r) co_return std::nullopt;
  std::vector<std::uint16_t> records;
  for (int i = 0; i < reg::kErrorHistoryCount; ++i) {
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
