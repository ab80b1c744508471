#pragma once
// What a tuning session asks its driver (a window, the command line, a test) to do next.
// The driver does exactly that and reports back; the session never touches the link.
#include <QString>

namespace kelvara::tuning {

enum class NextStep {
  kMeasure,  // write the action's gains and record a response with them
  kFinish,   // write the action's gains (they may be the ones in force) and stop
};

enum class Outcome {
  kNone,         // not finished
  kTargetMet,    // exit 0
  kImproved,     // exit 3: better than the opening gains, target not met
  kFailed,       // exit 1: reverted; nothing better was found, or a fault stopped it
};

// The command line's exit code for an outcome.
inline int ExitCodeOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kTargetMet: return 0;
    case Outcome::kImproved: return 3;
    default: return 1;
  }
}

}  // namespace kelvara::tuning
