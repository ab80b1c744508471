#include <gtest/gtest.h>
#include <cstdio>
#include "emulated_drive.h"
#include "tuning/current_model.h"
#include "tuning/position_session.h"

namespace kelvara::tuning::testing {
TEST(Explore, Current) {
  for (std::string preset : {"default", "heavy"}) {
    auto motor = Plant(preset);
    for (CurrentGains g : {CurrentGains{2000, 100}, CurrentGains{500, 20}, CurrentGains{12000, 100}, CurrentGains{2000, 800}, CurrentGains{2000, 0}}) {
      for (double amps : {1.0, 2.0}) {
      CurrentTuningSession s(g);
      auto run = RunCurrentSession(s, motor, amps);
      std::printf("%s amps %.0f start %d/%d -> %d/%d outcome %d cycles %d: %s\n", preset.c_str(), amps, g.kp, g.ki, run.finish.gains.kp, run.finish.gains.ki, (int)run.finish.outcome, s.cycles(), qPrintable(run.finish.reason));
      if (s.model()) std::printf("  model: %s\n", qPrintable(s.model()->Describe()));
      for (auto& l : s.tries().CsvLines()) std::printf("  %s\n", qPrintable(l));
      }
    }
  }
}
}
