#pragma once
// What the current tuning assistant's panel and its sequences share: the step test's sampling
// and the texts of gains and outcomes.
#include <QString>

#include <vector>

#include "tuning/gains.h"
#include "tuning/session.h"

namespace kelvara::current_assistant {

constexpr double kDefaultOvershootPct = 5;
// The step test samples every 50 us; the drive's current is read in 1/24.576 A.
constexpr double kSamplePeriodMs = 0.05;
constexpr double kResolution = 1.0 / 24.576;

inline QString Gains(const tuning::CurrentGains& g) { return tuning::GainsText(g); }

inline std::vector<float> Floats(const std::vector<double>& v) { return {v.begin(), v.end()}; }

inline QString OutcomeText(tuning::Outcome o) {
  switch (o) {
    case tuning::Outcome::kTargetMet: return QStringLiteral("Target met.");
    case tuning::Outcome::kImproved: return QStringLiteral("Better than the opening gains; target not met.");
    case tuning::Outcome::kFailed: return QStringLiteral("No better gains found.");
    default: return {};
  }
}

}  // namespace kelvara::current_assistant
