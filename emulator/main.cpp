// ktr425-emulator: a KTR425 servo drive on a pseudo-terminal, for the Kelvara tool.
#include <string>
#include <vector>

#include "emulator/emulator_app.h"

int main(int argc, char** argv) {
  return kelvara::emulator::RunEmulator(std::vector<std::string>(argv + 1, argv + argc));
}
