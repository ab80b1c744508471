#include <gtest/gtest.h>
#include <cstdio>
#include "emulated_drive.h"

namespace kelvara::tuning::testing {
TEST(Explore, Position) {
  for (std::string preset : {"default", "heavy"}) {
    auto motor = Plant(preset);
    for (PositionGains g : {PositionGains{600, 0, 200, 0}, PositionGains{250, 0, 100, 0}, PositionGains{5000, 0, 150, 0}, PositionGains{600, 300, 200, 0}, PositionGains{2000, 0, 600, 0}}) {
      EmulatedAxis axis(motor);
      PositionTuningSession s(g);
      auto run = RunPositionSession(s, axis);
      std::printf("%s start %s -> %s outcome %d cycles %d: %s\n", preset.c_str(), qPrintable(GainsText(g)), qPrintable(GainsText(run.finish.gains)), (int)run.finish.outcome, s.cycles(), qPrintable(run.finish.reason));
      if (s.model()) std::printf("  model: %s\n", qPrintable(s.model()->Describe()));
      if (s.model()) std::printf("  raw: M %g Fc %g Fv %g sp %g si %g sd %g sa %g lag %g filt %g\n", s.model()->inertia, s.model()->coulomb, s.model()->viscous, s.model()->kpScale, s.model()->kiScale, s.model()->kdScale, s.model()->kaffScale, s.model()->currentLag, s.model()->derivativeFilter);
      for (auto& l : s.tries().CsvLines()) std::printf("  %s\n", qPrintable(l));
    }
  }
}
}
