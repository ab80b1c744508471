#pragma once
// The drive's registers as the protocol sees them, mapped to their meaning by how they are
// accessed rather than kept as one flat array:
//
//  - a read starting at 16 is the error history (ten records), at 20 the trace buffer, at 5 the
//    step response; these blocks run over addresses that mean other things elsewhere (18 and 19
//    read singly are parameters, 21..25 are written as move settings);
//  - any other read gives each register's single value: the stored parameters, the current
//    error record (16), the trace status (28), the watch values; everything else reads 0;
//  - writes act by register: store a parameter or setting, or run a command.
#include <cstdint>
#include <vector>

#include "emulator/drive.h"

namespace kelvara::emulator {

enum class WriteEffect {
  kNone,
  kStoreParameters,  // the caller saves the parameters and answers after the storing delay
};

class RegisterFile {
 public:
  explicit RegisterFile(Drive& drive) : drive_(drive) {}

  std::vector<std::uint16_t> Read(std::uint16_t start, std::uint16_t count) const;
  WriteEffect Write(std::uint16_t reg, std::uint16_t value);

 private:
  std::uint16_t ReadSingle(std::uint32_t reg) const;

  Drive& drive_;
};

}  // namespace kelvara::emulator
