#pragma once
// The drive's register numbers. Every exchange names its register through these.
#include <array>

#include "trace/channel_table.h"

namespace kelvara::reg {

inline constexpr int kCurrentKp = 0;          // read 1, write 1..65535
inline constexpr int kCurrentKi = 1;          // read 1, write
inline constexpr int kCurrentStepCommand = 2; // write: 1 start step test, 0 leave it
inline constexpr int kCurrentStepAmplitude = 4;  // write: amperes x 24.576
inline constexpr int kCurrentStepResponse = 5;   // read 200 signed raw samples
inline constexpr int kPositionKp = 6;          // read 1, write 1..65535
inline constexpr int kPositionKi = 7;          // read 1, write
inline constexpr int kPositionKd = 8;          // read 1, write
inline constexpr int kTestMoveCommand = 9;     // write: 2 start, 0 stop
inline constexpr int kSaveParameters = 12;     // write 1: store in non-volatile memory
inline constexpr int kKaff = 13;               // read 1, write (hidden box)
inline constexpr int kGearNumerator = 14;      // read 1, write 1..255
inline constexpr int kGearDenominator = 15;    // read 1, write 1..255
inline constexpr int kErrorHistory = 16;       // read 10 records; write 0 erase current, 1 all
inline constexpr int kTraceMask = 17;          // write: channel mask, always 145
inline constexpr int kFollowErrLimit = 18;     // read 1, write: counts
inline constexpr int kEncoderLines = 19;       // read 1, write 4..65535
inline constexpr int kTrace = 20;              // write 200 arms a capture; read 600 = buffer
inline constexpr int kMoveAccel = 21;          // write
inline constexpr int kMoveSpeed = 22;          // write
inline constexpr int kMoveLenHigh = 23;        // write
inline constexpr int kMoveLenLow = 24;         // write
inline constexpr int kMoveRepeat = 25;         // write 1..32767
inline constexpr int kTraceTime = 26;          // write: sample period code 1..30
inline constexpr int kMoveDwell = 27;          // write: half milliseconds
inline constexpr int kTraceStatus = 28;        // read 1: 1 = capture complete

inline constexpr int kErrorHistoryCount = 10;
inline constexpr int kTraceReadCount = 600;
inline constexpr int kTraceSamples = kStandardSamples;
inline constexpr int kTraceMaskValue = kStandardTraceMask;
inline constexpr int kCurrentStepSamples = 200;

// Internal values shown by the register watch, two registers each.
inline constexpr std::array<int, 5> kWatchPairs = {102, 153, 170, 187, 204};

// Command values.
inline constexpr int kSaveParametersValue = 1;
inline constexpr int kTestMoveStart = 2;
inline constexpr int kTestMoveStop = 0;
inline constexpr int kEraseCurrentRecord = 0;
inline constexpr int kEraseAllRecords = 1;

}  // namespace kelvara::reg
