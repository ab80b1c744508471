#pragma once
// The ktr425-emulator program: options, setup and the main loop.
#include <string>
#include <vector>

namespace kelvara::emulator {

// Runs until SIGINT, SIGTERM or SIGHUP; returns the exit code (0 after a signal, 1 when setup
// fails, 2 for bad options).
int RunEmulator(const std::vector<std::string>& args);

}  // namespace kelvara::emulator
