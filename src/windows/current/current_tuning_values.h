#pragma once
// The current loop's gains and the step amplitude as the tool last knew them. They outlive
// the current tuning window: reopened, it shows the amplitude it had (0 after start-up).

namespace kelvara {

struct CurrentTuningValues {
  float CurrentKp = 0;
  float CurrentKi = 0;
  float ITest = 0;  // amperes, 0..5
};

}  // namespace kelvara
