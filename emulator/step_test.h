#pragma once
// The current step test: the drive applies a current step and records the current feedback.
//
// For now the response is a first-order placeholder computed when the test starts: the time
// constant shortens as the current loop Kp grows, and without the integral gain a small
// steady-state error remains. The motor and current loop model will record the real response.
#include <array>
#include <cstdint>
#include <span>

#include "emulator/drive_parameters.h"

namespace kelvara::emulator {

class StepTest {
 public:
  static constexpr std::size_t kSamples = 200;

  // amplitude in the raw current unit (A x 24.576), as register 4 holds it.
  void Start(std::uint16_t amplitude, const DriveParameters& parameters);
  void Leave() { in_test_mode_ = false; }

  bool in_test_mode() const { return in_test_mode_; }
  std::span<const std::int16_t> response() const { return response_; }

 private:
  std::array<std::int16_t, kSamples> response_{};
  bool in_test_mode_ = false;
};

}  // namespace kelvara::emulator
