// A short poll before a thread sleeps on a condition variable: a wait that ends within the
// budget then costs no sleep and wake-up, which on a busy machine can each wait for a
// scheduler slice; a longer wait pays the budget once.
#pragma once

#include <algorithm>
#include <chrono>

namespace sa {

// How long a waiting thread polls before it sleeps. A report's hand-off, a short fit's end
// or the next of a series of short runs usually comes within this.
inline constexpr std::chrono::microseconds SpinBudget{100};

// Polls ready() until it is true, for the budget at most and not past limit; returns its
// last value.
template <class TReady>
bool SpinFor(TReady ready, std::chrono::steady_clock::time_point limit =
                               std::chrono::steady_clock::time_point::max()) {
  const auto deadline = std::min(limit, std::chrono::steady_clock::now() + SpinBudget);
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= deadline) return ready();
  }
}

}  // namespace sa
