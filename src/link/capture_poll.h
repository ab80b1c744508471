#pragma once
// Waiting for a trace capture: the drive is asked for its capture status until it reads
// complete, with the link free between polls. The position and monitor windows differ only in
// the limits and in what they check after each good poll.
#include <QObject>
#include <QPointer>

#include <functional>

#include <QCoro/QCoroTask>

namespace kelvara {

class DriveLink;

struct CapturePollLimits {
  int failedPolls = 10;    // a failed poll after more than this many ends the wait: link lost
  int notComplete = 0;     // a not-complete reply after more than this many ends it
  bool clampWait = false;  // the wait of one capture held to 0..32767 ms
};

enum class CapturePollEnd { Complete, Interrupted, Gone, LinkLost, NeverCompleted };

struct CapturePollHooks {
  QPointer<QObject> owner;  // gone: the wait ends at once
  std::function<bool()> dead;  // the owner lost the link meanwhile
  // After each good poll; true ends the wait (a stop or a pause).
  std::function<QCoro::Task<bool>()> interrupted;
};

// `traceTime` is read before each wait: one capture lasts traceTime x 100 ms.
QCoro::Task<CapturePollEnd> PollCaptureStatus(DriveLink& link, CapturePollLimits limits,
                                              const float& traceTime, CapturePollHooks hooks);

}  // namespace kelvara
