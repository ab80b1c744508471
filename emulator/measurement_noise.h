#pragma once
// Noise on the drive's current measurement: enough to flicker the last digit of the raw current,
// as a real drive's converter does. A fixed generator, so that every run repeats exactly.
#include <cstdint>

namespace kelvara::emulator {

class MeasurementNoise {
 public:
  explicit MeasurementNoise(std::uint32_t seed) : state_(seed) {}

  // Triangular between -amplitude and +amplitude.
  double Next(double amplitude) {
    const double sum = Uniform() + Uniform();
    return (sum - 1) * amplitude;
  }

 private:
  double Uniform() {
    state_ = state_ * 1103515245u + 12345u;
    return ((state_ >> 8) & 0xFFFF) / 65536.0;
  }

  std::uint32_t state_;
};

// In raw current units.
constexpr double kCurrentNoiseRaw = 0.6;

}  // namespace kelvara::emulator
