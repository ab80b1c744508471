#pragma once
// The tuning parameters that the drive keeps in non-volatile memory, with their factory values.
#include <cstdint>
#include <map>
#include <optional>
#include <span>

namespace kelvara::emulator {

struct DriveParameters {
  std::uint16_t current_kp = 2000;
  std::uint16_t current_ki = 100;
  std::uint16_t position_kp = 600;
  std::uint16_t position_ki = 0;
  std::uint16_t position_kd = 200;
  std::uint16_t kaff = 0;
  std::uint16_t gear_numerator = 1;
  std::uint16_t gear_denominator = 1;
  std::uint16_t following_error_limit = 10000;
  std::uint16_t encoder_lines = 4000;

  // The registers these live in, in the order the state file lists them.
  static std::span<const std::uint16_t> Registers();
  static bool IsParameter(std::uint16_t reg);

  std::optional<std::uint16_t> Get(std::uint16_t reg) const;
  // Stores a written value. The gear factors and the encoder line count are limited to the
  // ranges the drive works with (1..255 and at least 4), since the control loops divide by
  // them. Returns false if reg is not a parameter.
  bool Set(std::uint16_t reg, std::uint16_t value);

  std::map<std::uint16_t, std::uint16_t> ToMap() const;
};

}  // namespace kelvara::emulator
