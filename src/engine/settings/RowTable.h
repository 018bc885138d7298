// What the method and loss tables share: rows kept at their index, the captions in index
// order and the row of an index.
#pragma once

#include <array>
#include <cstddef>

namespace sa::row_table {

// Whether each row's Index is its position.
template <class TRow, std::size_t N>
constexpr bool InIndexOrder(const std::array<TRow, N>& rows) {
  for (std::size_t i = 0; i < N; ++i)
    if (static_cast<std::size_t>(rows[i].Index) != i) return false;
  return true;
}

template <class TRow, std::size_t N>
constexpr std::array<const char*, N> CaptionsOf(const std::array<TRow, N>& rows) {
  std::array<const char*, N> captions{};
  for (std::size_t i = 0; i < N; ++i) captions[i] = rows[i].Caption;
  return captions;
}

// The row of index, or null for an index outside the table.
template <class TRow, std::size_t N>
constexpr const TRow* Find(const std::array<TRow, N>& rows, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? &rows[static_cast<std::size_t>(index)]
                                                           : nullptr;
}

}  // namespace sa::row_table
