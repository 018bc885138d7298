// The generator of one chain of the global search: its sequence depends only on the run's
// seed and the chain's number, never on the thread that runs it or on other chains.
#pragma once

#include <cstdint>
#include <random>

namespace sa {

class TChainRandom {
 public:
  TChainRandom(std::int32_t runSeed, int chain);
  // 0 <= u < 1, with 53 random bits.
  double Uniform();

 private:
  std::mt19937_64 engine_;
};

}  // namespace sa
