#pragma once
// The drive's register numbers. Several numbers mean different things depending on how they
// are used (read singly, read as a block, written), so these are only names for addresses;
// RegisterFile gives them their meaning.
#include <array>
#include <cstdint>

namespace kelvara::emulator::reg {

constexpr std::uint16_t kCurrentKp = 0;
constexpr std::uint16_t kCurrentKi = 1;
constexpr std::uint16_t kStepCommand = 2;
constexpr std::uint16_t kStepAmplitude = 4;
constexpr std::uint16_t kStepResponse = 5;  // read as a block of 200
constexpr std::uint16_t kPositionKp = 6;
constexpr std::uint16_t kPositionKi = 7;
constexpr std::uint16_t kPositionKd = 8;
constexpr std::uint16_t kMoveCommand = 9;
constexpr std::uint16_t kStore = 12;
constexpr std::uint16_t kKaff = 13;
constexpr std::uint16_t kGearNumerator = 14;
constexpr std::uint16_t kGearDenominator = 15;
constexpr std::uint16_t kErrorHistory = 16;  // read as a block of 10; a write erases
constexpr std::uint16_t kTraceMask = 17;
constexpr std::uint16_t kFollowingErrorLimit = 18;
constexpr std::uint16_t kEncoderLines = 19;
constexpr std::uint16_t kTrace = 20;  // a write arms a capture; read as a block of 600
constexpr std::uint16_t kMoveAccel = 21;
constexpr std::uint16_t kMoveSpeed = 22;
constexpr std::uint16_t kMoveLengthHigh = 23;
constexpr std::uint16_t kMoveLengthLow = 24;
constexpr std::uint16_t kMoveRepetitions = 25;
constexpr std::uint16_t kTracePeriod = 26;
constexpr std::uint16_t kMoveDwell = 27;
constexpr std::uint16_t kTraceStatus = 28;

// Diagnostic watch values, each a 32-bit value in two registers, high word first.
constexpr std::array<std::uint16_t, 5> kWatch = {102, 153, 170, 187, 204};

// Command values.
constexpr std::uint16_t kStepStart = 1;
constexpr std::uint16_t kStepLeave = 0;
constexpr std::uint16_t kMoveStart = 2;
constexpr std::uint16_t kMoveStop = 0;
constexpr std::uint16_t kStoreNow = 1;
constexpr std::uint16_t kEraseCurrent = 0;
constexpr std::uint16_t kEraseAll = 1;

}  // namespace kelvara::emulator::reg
