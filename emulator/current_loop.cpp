#include "emulator/current_loop.h"

#include <algorithm>

namespace kelvara::emulator {

CurrentLoopGains CurrentLoopGains::FromRegisters(std::uint16_t kp, std::uint16_t ki, const CurrentGainScaling& scaling) {
  return {kp * scaling.kp, ki * scaling.ki * kCurrentLoopPeriod};
}

double CurrentLoop::Update(const CurrentLoopGains& gains, double reference, double measured, double voltage_limit) {
  const double error = reference - measured;
  const double integral = integral_ + gains.ki * error;
  const double wanted = gains.kp * error + integral;
  const double volts = std::clamp(wanted, -voltage_limit, voltage_limit);
  // Integrate only while that does not push further into the limit.
  if (volts == wanted || (wanted > voltage_limit) != (error > 0)) integral_ = std::clamp(integral, -voltage_limit, voltage_limit);
  return volts;
}

}  // namespace kelvara::emulator
