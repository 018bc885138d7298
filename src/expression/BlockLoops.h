// Building blocks of the loops that run over the rows of a block: operands that are one value
// per row or one value for all rows, and a test for non-finite values that vectorises.
#pragma once

#include <bit>
#include <cstdint>

namespace sa::block {

inline constexpr std::uint64_t kExponentBits = 0x7FF0000000000000u;
inline constexpr std::uint64_t kExponentOne = 0x0010000000000000u;

// Bit 63 is set exactly when v is an infinity or a NaN (all exponent bits set). OR-ed over
// a loop it is integer arithmetic, which vectorises where a floating-point test does not.
inline std::uint64_t NonFiniteBit(double v) {
  return (std::bit_cast<std::uint64_t>(v) & kExponentBits) + kExponentOne;
}

// An operand of a loop: one value per row, or one value for all rows (read once).
template <bool kShared>
class TArg {
 public:
  explicit TArg(const double* p) : p_(p), v_(kShared ? *p : 0.0) {}
  double operator[](int i) const {
    if constexpr (kShared) {
      return v_;
    } else {
      return p_[i];
    }
  }

 private:
  const double* p_;
  double v_;
};

}  // namespace sa::block
