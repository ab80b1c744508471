#pragma once
// "kelvara tune ...": the tuning assistant from a script, without a window.
//
//   kelvara tune current --port COMn [--baud B] [--amps A] [--overshoot PCT] [--cycles N]
//                        [--yes] [--drive NAME] [--history URL]
//   kelvara tune position --port COMn [--baud B] [--overshoot COUNTS] [--cycles N]
//                         [--speed RPM] [--accel R/S/S] [--length COUNTS] [--interval MS]
//                         [--trace-time CODE] [--yes] [--drive NAME] [--history URL]
//
// Without --yes the opening step or test move runs, and the model and the proposal are
// printed; no gain is written. With --yes the proposals are applied, verified and kept or
// reverted, one line per cycle. Nothing is stored in the drive's non-volatile memory.
// `tune current` asks for the access code first (not echoed on a terminal; one line of
// standard input otherwise).
//
// Exit status: 0 target met (without --yes: proposal made), 3 improved but the target not
// met, 1 failed (the gains written back, and what the drive holds said), 2 for a command line
// that cannot be understood.
#include <QStringList>

namespace kelvara {

inline constexpr char kTuneCommand[] = "tune";

// `args` are the words after "tune". Needs a QCoreApplication; runs its event loop.
int RunTuneCommand(const QStringList& args);

}  // namespace kelvara
