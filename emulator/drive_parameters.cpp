#include "emulator/drive_parameters.h"

#include <algorithm>
#include <array>

#include "emulator/register_numbers.h"

namespace kelvara::emulator {

namespace {

constexpr std::array<std::uint16_t, 10> kParameterRegisters = {
    reg::kCurrentKp,  reg::kCurrentKi,      reg::kPositionKp,       reg::kPositionKi,
    reg::kPositionKd, reg::kKaff,           reg::kGearNumerator,    reg::kGearDenominator,
    reg::kFollowingErrorLimit, reg::kEncoderLines};

// One table from register to member keeps Get, Set and the state file in step.
std::uint16_t DriveParameters::*MemberFor(std::uint16_t r) {
  switch (r) {
    case reg::kCurrentKp: return &DriveParameters::current_kp;
    case reg::kCurrentKi: return &DriveParameters::current_ki;
    case reg::kPositionKp: return &DriveParameters::position_kp;
    case reg::kPositionKi: return &DriveParameters::position_ki;
    case reg::kPositionKd: return &DriveParameters::position_kd;
    case reg::kKaff: return &DriveParameters::kaff;
    case reg::kGearNumerator: return &DriveParameters::gear_numerator;
    case reg::kGearDenominator: return &DriveParameters::gear_denominator;
    case reg::kFollowingErrorLimit: return &DriveParameters::following_error_limit;
    case reg::kEncoderLines: return &DriveParameters::encoder_lines;
    default: return nullptr;
  }
}

}  // namespace

std::span<const std::uint16_t> DriveParameters::Registers() { return kParameterRegisters; }

bool DriveParameters::IsParameter(std::uint16_t r) { return MemberFor(r) != nullptr; }

std::optional<std::uint16_t> DriveParameters::Get(std::uint16_t r) const {
  auto member = MemberFor(r);
  if (member == nullptr) return std::nullopt;
  return this->*member;
}

bool DriveParameters::Set(std::uint16_t r, std::uint16_t value) {
  auto member = MemberFor(r);
  if (member == nullptr) return false;
  switch (r) {
    case reg::kGearNumerator:
    case reg::kGearDenominator:
      value = std::clamp<std::uint16_t>(value, 1, 255);
      break;
    case reg::kEncoderLines:
      value = std::max<std::uint16_t>(value, 4);
      break;
    default:
      break;
  }
  this->*member = value;
  return true;
}

std::map<std::uint16_t, std::uint16_t> DriveParameters::ToMap() const {
  std::map<std::uint16_t, std::uint16_t> values;
  for (std::uint16_t r : kParameterRegisters) values[r] = *Get(r);
  return values;
}

}  // namespace kelvara::emulator
