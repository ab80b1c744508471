#pragma once
// The drive's digital PI current controller, one per current axis, running at 20 kHz.
//
// Like a real drive's, its output reaches the winding one period late (the PWM takes the new
// duty cycle at the next period), which is what makes too high a Kp overshoot and ring. The
// output is limited to the voltage the bridge can make; the integral stops growing while the
// output is limited, so it does not wind up.
#include <cstdint>

namespace kelvara::emulator {

// The controller's period and the scale of registers 0 and 1.
constexpr double kCurrentLoopPeriod = 50e-6;  // s
constexpr double kCurrentKpVoltsPerAmp = 0.005;  // per unit of register 0
constexpr double kCurrentKiVoltsPerAmpSecond = 30.0;  // per unit of register 1

// What one unit of registers 0 and 1 means inside the drive. The firmware sets it per motor,
// so the tool never knows it; the motor presets differ in it.
struct CurrentGainScaling {
  double kp = kCurrentKpVoltsPerAmp;        // V/A per unit of register 0
  double ki = kCurrentKiVoltsPerAmpSecond;  // V/(A s) per unit of register 1
};

struct CurrentLoopGains {
  double kp = 0;  // V per A
  double ki = 0;  // V per A per period

  // From registers 0 and 1.
  static CurrentLoopGains FromRegisters(std::uint16_t kp, std::uint16_t ki, const CurrentGainScaling& scaling = {});
};

class CurrentLoop {
 public:
  // Computes the next period's voltage from the reference and the measured current.
  double Update(const CurrentLoopGains& gains, double reference, double measured, double voltage_limit);
  void Reset() { integral_ = 0; }
  double integral() const { return integral_; }

 private:
  double integral_ = 0;  // V
};

}  // namespace kelvara::emulator
