#pragma once
// The tool's side of the test move, written out independently of the emulator's code.
#include <cstdint>
#include <vector>

namespace kelvara::emulator::testing {

struct Profile {
  const char* name;
  float accel, speed;
  std::uint16_t length_high, length_low;
  float dwell;
  std::uint32_t trace_period;
};

// The tool draws the reference beside a captured trace by replaying the drive's generator
// from the profile it sent. This is that replay, written out on its own from the tool's side:
// it waits six samples, then runs the cycles for as long as the trace lasts, in 32-bit floats.
inline std::vector<float> ToolReplay(const Profile& p, int samples) {
  const float d = p.accel, f = p.speed;
  const float l = static_cast<float>((p.length_high % 256) * 65536.0 + p.length_low);
  const float h = l / 2;
  float v = 0, s = 0, a = 0, b = 0, w = 0;
  int state = 0, stored = 0;
  std::uint32_t n = 0;
  std::vector<float> out;
  for (std::uint32_t tick = 0; tick < samples * p.trace_period; ++tick) {
    switch (state) {
      case 0: if (stored <= 5) { v = 0; } else { v = d; a = f; state = 1; } break;
      case 1: if (h <= s) { v = v - d; state = 3; } else if (v >= a) { v = a; b = l - s; state = 2; } else { v = v + d; } break;
      case 2: if (s >= b) state = 3; break;
      case 3: if (s >= l || v < d) { v = 0; w = 1; state = 4; } else { v = v - d; } break;
      case 4: v = 0; w = w + 1; if (w > p.dwell) state = 5; break;
      case 5: v = v - d; a = -f; state = 6; break;
      case 6: if (h >= s) { v = v + d; state = 8; } else if (v <= a) { v = a; b = l - s; state = 7; } else { v = v - d; } break;
      case 7: if (s <= b) state = 8; break;
      case 8: if (s <= 0 || v > -d) { v = 0; w = 1; state = 9; } else { v = v + d; } break;
      case 9: v = 0; w = w + 1; if (w > p.dwell) { s = 0; state = 0; } break;
    }
    s = s + v / 100;
    if (++n == p.trace_period) {
      out.push_back(s);
      ++stored;
      n = 0;
    }
  }
  return out;
}

}  // namespace kelvara::emulator::testing
