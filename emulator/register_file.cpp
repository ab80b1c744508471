/*
 * Answers the protocol's register reads and writes on top of a Drive. Read recognises a block by
 * its start address (error history, trace buffer, step response) and fills whatever the block does
 * not cover from ReadSingle. ReadSingle checks the stored parameters first, then the current error
 * record, the trace status and the watch register pairs. Write lets the parameter store claim the
 * register first, then otherwise changes test settings or starts drive commands, and only reports
 * a store request so that the caller can carry it out.
 */
#include "emulator/register_file.h"

#include <algorithm>

#include "emulator/register_numbers.h"

namespace kelvara::emulator {

namespace {

// The tool reads three channels of 200 samples.
constexpr std::size_t kTraceReadLength = 600;

// Keeps the two's-complement bit pattern: a sample of -1 becomes register value 0xFFFF.
std::vector<std::uint16_t> AsRegisters(std::span<const std::int16_t> values) {
  std::vector<std::uint16_t> out(values.size());
  std::transform(values.begin(), values.end(), out.begin(),
                 [](std::int16_t v) { return static_cast<std::uint16_t>(v); });
  return out;
}

}  // namespace

std::vector<std::uint16_t> RegisterFile::Read(std::uint16_t start, std::uint16_t count) const {
  // A block covers at least its usual length even when it holds less (no capture yet): those
  // registers read 0 rather than whatever single values lie at the addresses behind them.
  std::vector<std::uint16_t> block;
  std::size_t block_length = 0;
  // Only a read starting exactly at one of these addresses is a block; a read starting at 21, say,
  // gets single values even though it lies inside the trace block.
  switch (start) {
    case reg::kErrorHistory: {
      const auto& records = drive_.history().records();
      block.assign(records.begin(), records.end());
      block_length = block.size();
      break;
    }
    case reg::kTrace:
      block = AsRegisters(drive_.TraceBuffer());
      // With 200 samples captured, words 200..599 of the read are 0 and only word 600 onward comes
      // from ReadSingle; a longer buffer sets its own length.
      block_length = std::max<std::size_t>(block.size(), kTraceReadLength);
      break;
    case reg::kStepResponse:
      block = AsRegisters(drive_.StepResponse());
      block_length = block.size();
      break;
    default:
      break;
  }
  std::vector<std::uint16_t> out(count);
  // The index is 32-bit so that start + i can pass 0xFFFF without wrapping: reading 2 registers
  // from 65535 asks ReadSingle for 65536, which gives 0.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i < block.size()) {
      out[i] = block[i];
    } else if (i < block_length) {
      out[i] = 0;
    } else {
      out[i] = ReadSingle(start + i);
    }
  }
  return out;
}

std::uint16_t RegisterFile::ReadSingle(std::uint32_t r) const {
  if (r > 0xFFFF) return 0;
  const auto address = static_cast<std::uint16_t>(r);
  // A stored parameter takes precedence, so the special meanings below only apply to addresses the
  // parameter store does not hold.
  if (auto value = drive_.parameters().Get(address)) return *value;
  if (address == reg::kErrorHistory) return drive_.history().current();
  if (address == reg::kTraceStatus) return drive_.TraceReady() ? 1 : 0;
  for (std::size_t slot = 0; slot < reg::kWatch.size(); ++slot) {
    // The watch value is split high word first: 0x00012345 in slot 0 reads 0x0001 at 102 and
    // 0x2345 at 103.
    const auto value = static_cast<std::uint32_t>(drive_.Watch(slot));
    if (address == reg::kWatch[slot]) return static_cast<std::uint16_t>(value >> 16);
    if (address == reg::kWatch[slot] + 1) return static_cast<std::uint16_t>(value & 0xFFFF);
  }
  return 0;
}

WriteEffect RegisterFile::Write(std::uint16_t r, std::uint16_t value) {
  // Once the parameter store accepts a register, the write ends here and none of the cases below
  // are reached for it.
  if (drive_.parameters().Set(r, value)) return WriteEffect::kNone;
  TestSettings& settings = drive_.settings();
  switch (r) {
    case reg::kStepCommand:
      // Any other command value is accepted and has no effect.
      if (value == reg::kStepStart) drive_.StartStepTest();
      if (value == reg::kStepLeave) drive_.LeaveStepTest();
      break;
    case reg::kStepAmplitude: settings.step_amplitude = value; break;
    case reg::kMoveCommand:
      if (value == reg::kMoveStart) drive_.StartMove();
      if (value == reg::kMoveStop) drive_.StopMove();
      break;
    case reg::kStore:
      // Nothing is stored here; the caller receives the effect and does the saving.
      if (value == reg::kStoreNow) return WriteEffect::kStoreParameters;
      break;
    case reg::kErrorHistory:
      if (value == reg::kEraseCurrent) drive_.history().EraseCurrent();
      if (value == reg::kEraseAll) drive_.history().EraseAll();
      break;
    case reg::kTraceMask: settings.trace_mask = value; break;
    // The written value is passed to ArmCapture unchanged.
    case reg::kTrace: drive_.ArmCapture(value); break;
    case reg::kMoveAccel: settings.move_accel = value; break;
    case reg::kMoveSpeed: settings.move_speed = value; break;
    case reg::kMoveLengthHigh: settings.move_length_high = value; break;
    case reg::kMoveLengthLow: settings.move_length_low = value; break;
    case reg::kMoveRepetitions: settings.move_repetitions = value; break;
    // Period codes outside 1..30 are not sampling rates the drive knows.
    case reg::kTracePeriod: settings.trace_period = std::clamp<std::uint16_t>(value, 1, 30); break;
    case reg::kMoveDwell: settings.move_dwell = value; break;
    default:
      break;  // unknown registers accept writes and ignore them
  }
  return WriteEffect::kNone;
}

}  // namespace kelvara::emulator
