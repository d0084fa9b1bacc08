#pragma once
// 128-bit ids of interfaces, methods, classes and published objects. They
// travel in call messages, so the two words are protocol constants.

#include <cstdint>

#include "base/strings/string.h"

namespace quiver {

struct guid_t {
  std::uint64_t first = 0;
  std::uint64_t second = 0;

  void zero() { first = second = 0; }
  void set(std::uint64_t a, std::uint64_t b) {
    first = a;
    second = b;
  }
  bool is_zero() const { return first == 0 && second == 0; }
  // Two words of the TLS library's generator.
  static guid_t random();
  // "(0x%llx, 0x%llx)".
  base::string_t to_string() const;

  friend constexpr bool operator==(const guid_t& a, const guid_t& b) {
    return a.first == b.first && a.second == b.second;
  }
  friend constexpr bool operator<(const guid_t& a, const guid_t& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  }
};

// Every interface's query_interface answers this id with the interface itself.
inline constexpr guid_t base_interface_id{0xad921d604863662aull, 0x8809553a3db4000aull};

// The framework's own calls between apartments.
inline constexpr guid_t mid_rpc_acquire{0xc07cf33a2d0670aaull, 0x30c28f4a1e8a0001ull};
inline constexpr guid_t mid_rpc_release{0x1efd7fecfe0d3cbbull, 0x3a0bf6d48d1a0002ull};
inline constexpr guid_t mid_rpc_query_interface{0xc07cf33a2d0670ccull, 0x30c28f4a1e8a0003ull};
inline constexpr guid_t mid_rpc_addr_logout{0x3365ad1f488433ddull, 0x237b82b3f42f0004ull};

}  // namespace quiver
