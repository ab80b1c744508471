/*
 * Turns fault options into specs and decides, request by request, which replies get a fault. Each
 * FaultTrigger owns a counter and a 64-bit Mersenne Twister seeded from the common seed and its
 * entry's stream. FaultPlan builds one trigger per kFaultTable entry, in table order. For each
 * request it asks every applicable trigger and stores the answer in the FaultDecision member that
 * the entry points to.
 */
#include "emulator/faults.h"

#include <charconv>
#include <cmath>

namespace kelvara::emulator {

namespace {

bool ParseCount(std::string_view text, std::uint64_t* value) {
  if (text.empty()) return false;
  // from_chars accepts no sign here, so a leading '-' or '+' fails, and a value above 2^64-1 fails
  // with an error code.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseProbability(std::string_view text, double* value) {
  if (text.empty()) return false;
  // Plain decimals only ("0.25", "1", ".5"): no signs, exponents, "nan" or "inf".
  for (char c : text) {
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  // A lone "." still fails to parse, and "1.5" parses but fails the range test.
  return ec == std::errc() && end == text.data() + text.size() && *value >= 0.0 && *value <= 1.0;
}

}  // namespace

std::optional<FaultSpec> ParseFaultSpec(std::string_view text, std::string* error) {
  FaultSpec spec;
  // The "p=" prefix selects probability mode, so "p=" with nothing after it is reported as a bad
  // probability, not a bad count.
  if (text.starts_with("p=")) {
    if (!ParseProbability(text.substr(2), &spec.probability)) {
      *error = "bad probability '" + std::string(text) + "': expected p=P with P from 0 to 1, e.g. p=0.25";
      return std::nullopt;
    }
    spec.kind = FaultSpec::Kind::kProbability;
    return spec;
  }
  if (!ParseCount(text, &spec.count)) {
    *error = "bad fault '" + std::string(text) + "': expected a count N (the first N requests) or p=P";
    return std::nullopt;
  }
  spec.kind = FaultSpec::Kind::kCount;
  return spec;
}

FaultTrigger::FaultTrigger(const FaultSpec& spec, std::uint64_t seed, std::uint64_t stream)
    : spec_(spec), random_(seed * 0x9E3779B97F4A7C15ull + stream) {}

bool FaultTrigger::Next() {
  const std::uint64_t index = seen_++;
  switch (spec_.kind) {
    case FaultSpec::Kind::kNever:
      return false;
    case FaultSpec::Kind::kCount:
      // With N = 3, requests 0, 1 and 2 are hit and no later one is; N = 0 hits none.
      return index < spec_.count;
    case FaultSpec::Kind::kProbability: {
      // 53 random bits to a double in [0, 1), the same on every platform (unlike the
      // standard distributions, whose algorithms the library chooses).
      const double u = static_cast<double>(random_() >> 11) * 0x1.0p-53;
      return u < spec_.probability;
    }
  }
  return false;
}

FaultPlan::FaultPlan(const FaultSpecs& specs, std::uint64_t seed) {
  for (std::size_t i = 0; i < triggers_.size(); ++i) {
    const FaultEntry& f = kFaultTable[i];
    triggers_[i] = FaultTrigger(specs.*f.spec, seed, f.stream);
  }
}

FaultDecision FaultPlan::Next(bool write) {
  FaultDecision decision;
  for (std::size_t i = 0; i < triggers_.size(); ++i) {
    // A write-only trigger is neither asked nor advanced for a read, so its count N and its draws
    // run over writes alone, and its field stays false for reads.
    if (kFaultTable[i].writesOnly && !write) continue;
    decision.*kFaultTable[i].decision = triggers_[i].Next();
  }
  return decision;
}

}  // namespace kelvara::emulator
