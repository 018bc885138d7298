// The names of the typed run settings, apart from their table, so the method rows can say
// which of them a method reads without depending on the settings' table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace sa {

enum class TSettingId {
  Alpha,
  Beta,
  R,
  C,
  Sigma,
  Etta,
  Epsilon,
  H,
  Delta,
  Gamma,
  MaxIterations,
  Starts,
  Scale,
  Ti,
  Count  // the number of settings; not a setting
};
constexpr std::size_t SettingCount = static_cast<std::size_t>(TSettingId::Count);

// A set of settings, one bit per TSettingId.
class TSettingSet {
 public:
  constexpr TSettingSet() = default;
  constexpr TSettingSet(std::initializer_list<TSettingId> ids) {
    for (const TSettingId id : ids) bits_ |= Bit(id);
  }
  constexpr bool Has(TSettingId id) const { return (bits_ & Bit(id)) != 0; }

 private:
  static constexpr std::uint32_t Bit(TSettingId id) {
    return std::uint32_t{1} << static_cast<unsigned>(id);
  }
  std::uint32_t bits_ = 0;
};

}  // namespace sa
