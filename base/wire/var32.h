#pragma once
// The var32 form every decoder of ours reads: seven bits a byte, lowest
// first, the high bit set on every byte but the last; at most five bytes,
// and the value must fit in 32 bits (a fifth byte above 0x0F is too long).

#include <cstddef>
#include <cstdint>

namespace base {

enum class var32_status_t {
  ok,
  incomplete,  // every byte so far says more follow
  too_long,    // more than five bytes, or a value above 32 bits
};

// Decodes the var32 at `data` (`available` bytes); on ok, `value` and `size`.
inline var32_status_t decode_var32(const std::uint8_t* data, std::size_t available,
                                   std::uint32_t& value, std::uint32_t& size) {
  std::uint32_t v = 0;
  for (std::uint32_t i = 0; i < 5; ++i) {
    if (i >= available) return var32_status_t::incomplete;
    const std::uint8_t byte = data[i];
    if (i == 4 && (byte & 0x7F) > 0x0F) return var32_status_t::too_long;
    v |= std::uint32_t{byte & 0x7Fu} << (7 * i);
    if (!(byte & 0x80)) {
      value = v;
      size = i + 1;
      return var32_status_t::ok;
    }
  }
  return var32_status_t::too_long;
}

}  // namespace base
