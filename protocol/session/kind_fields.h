#pragma once
// Packets whose kind field decides which fields follow keep that decision in
// a table: one row per kind with its fields in wire order, and a row for every
// other kind. Writer and reader walk the same row, so they cannot disagree.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace app {

template <class field_t, std::size_t max_fields>
struct kind_fields_row_t {
  constexpr kind_fields_row_t(std::uint32_t row_kind, std::initializer_list<field_t> row_fields)
      : kind(row_kind) {
    for (const field_t field : row_fields) fields[count++] = field;
  }

  std::uint32_t kind = 0;
  std::array<field_t, max_fields> fields{};
  std::uint8_t count = 0;

  constexpr std::span<const field_t> span() const { return {fields.data(), count}; }
};

// The fields of `kind`: its row, else the row of every other kind.
template <class field_t, std::size_t max_fields, std::size_t rows>
constexpr std::span<const field_t> fields_of_kind(
    const std::array<kind_fields_row_t<field_t, max_fields>, rows>& table,
    const kind_fields_row_t<field_t, max_fields>& other_kinds, std::uint32_t kind) {
  for (const auto& row : table) {
    if (row.kind == kind) return row.span();
  }
  return other_kinds.span();
}

}  // namespace app
