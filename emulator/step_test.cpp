#include "emulator/step_test.h"

#include <algorithm>
#include <cmath>

namespace kelvara::emulator {

void StepTest::Start(std::uint16_t amplitude, const DriveParameters& parameters) {
  in_test_mode_ = true;
  const double kp = std::max<double>(parameters.current_kp, 1);
  const double tau = std::clamp(8000.0 / kp, 0.3, 200.0);  // samples
  const double final_value =
      parameters.current_ki > 0 ? amplitude : amplitude * kp / (kp + 200.0);
  std::uint32_t noise = 2024;
  for (std::size_t k = 0; k < kSamples; ++k) {
    noise = noise * 1103515245u + 12345u;
    const int dither = static_cast<int>((noise >> 16) % 3) - 1;
    const double value = final_value * (1.0 - std::exp(-static_cast<double>(k + 1) / tau));
    response_[k] = static_cast<std::int16_t>(std::clamp<long>(std::lround(value) + dither, -32768, 32767));
  }
}

}  // namespace kelvara::emulator
