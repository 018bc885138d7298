// Seeding and draws of a chain's own generator. The seed sequence mixes the run's seed with
// the chain's number, so neighbouring chains get unrelated streams.

#include "engine/methods/ChainRandom.h"

namespace sa {

TChainRandom::TChainRandom(std::int32_t runSeed, int chain) {
  std::seed_seq seeds{static_cast<std::uint32_t>(runSeed), static_cast<std::uint32_t>(chain),
                      0x9E3779B9u};
  engine_.seed(seeds);
}

double TChainRandom::Uniform() {
  // The top 53 bits as a fraction: every value is a multiple of 2^-53 below 1. Written out
  // rather than through a distribution, whose algorithm the standard leaves open.
  return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

}  // namespace sa
