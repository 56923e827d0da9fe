// A fixed-seed generator of uniform and normal numbers for tests that make
// noisy frames: the same numbers on every host.
#pragma once
#include <cmath>
#include <cstdint>

// splitmix64, and Box-Muller for the normal numbers.
struct Noise {
  uint64_t state;  // advances by the golden-ratio step
  double uniform() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0;
  }
  double normal() {
    return std::sqrt(-2 * std::log(uniform() + 1e-300)) * std::cos(6.283185307179586 * uniform());
  }
};
