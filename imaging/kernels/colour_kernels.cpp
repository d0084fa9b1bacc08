/*
 * Turns a slot number or a pixel format code into an entry of a kernel table. The four lookups by
 * format only read the table they are given and answer codes other than 1, 2, 4 and 5 with null,
 * so a caller has to test the result before calling it. kernel_pixel_bytes knows the same codes
 * and gives 0 for the rest, which the row helpers use to turn away a format.
 */
#include "imaging/kernels/colour_kernels.h"

namespace imaging {

const void* kernel_slot(const colour_kernels_t& t, std::size_t i) {
  // Must follow the member order of colour_kernels_t: the header's assertions check where groups
  // start in the struct, not the order in this list, so a swap here would give wrong slots without
  // a build error. Example: i = 6 gives ycocg420_to_bgrx.
  const void* slots[colour_kernel_slots] = {
      reinterpret_cast<const void*>(t.compare_pixels),
      reinterpret_cast<const void*>(t.block_change_flags),
      reinterpret_cast<const void*>(t.rgb555_to_ycocg420),
      reinterpret_cast<const void*>(t.rgb565_to_ycocg420),
      reinterpret_cast<const void*>(t.bgrx_to_ycocg420),
      reinterpret_cast<const void*>(t.rgbx_to_ycocg420),
      reinterpret_cast<const void*>(t.ycocg420_to_bgrx),
      reinterpret_cast<const void*>(t.ycocg420_to_rgbx),
      reinterpret_cast<const void*>(t.ycocg420_to_rgb555),
      reinterpret_cast<const void*>(t.ycocg420_to_rgb565),
      reinterpret_cast<const void*>(t.rgb555_to_ycocg444),
      reinterpret_cast<const void*>(t.rgb565_to_ycocg444),
      reinterpret_cast<const void*>(t.bgrx_to_ycocg444),
      reinterpret_cast<const void*>(t.rgbx_to_ycocg444),
      reinterpret_cast<const void*>(t.ycocg444_to_bgrx),
      reinterpret_cast<const void*>(t.ycocg444_to_rgbx),
      reinterpret_cast<const void*>(t.ycocg444_to_rgb555),
      reinterpret_cast<const void*>(t.ycocg444_to_rgb565),
  };
  // i is unsigned, so one comparison covers the range; 18 already gives null.
  return i < colour_kernel_slots ? slots[i] : nullptr;
}

// Forward slots come in the format order 4, 5, 1, 2; inverse slots in 1, 2, 4, 5.
forward_420_kernel_t* forward_420_kernel(const colour_kernels_t& t, std::int32_t format) {
  switch (format) {
    case 1:
      return t.bgrx_to_ycocg420;
    case 2:
      return t.rgbx_to_ycocg420;
    case 4:
      return t.rgb555_to_ycocg420;
    case 5:
      return t.rgb565_to_ycocg420;
    default:
      return nullptr;
  }
}

inverse_420_kernel_t* inverse_420_kernel(const colour_kernels_t& t, std::int32_t format) {
  switch (format) {
    case 1:
      return t.ycocg420_to_bgrx;
    case 2:
      return t.ycocg420_to_rgbx;
    case 4:
      return t.ycocg420_to_rgb555;
    case 5:
      return t.ycocg420_to_rgb565;
    default:
      return nullptr;
  }
}

forward_444_kernel_t* forward_444_kernel(const colour_kernels_t& t, std::int32_t format) {
  switch (format) {
    case 1:
      return t.bgrx_to_ycocg444;
    case 2:
      return t.rgbx_to_ycocg444;
    case 4:
      return t.rgb555_to_ycocg444;
    case 5:
      return t.rgb565_to_ycocg444;
    default:
      return nullptr;
  }
}

inverse_444_kernel_t* inverse_444_kernel(const colour_kernels_t& t, std::int32_t format) {
  switch (format) {
    case 1:
      return t.ycocg444_to_bgrx;
    case 2:
      return t.ycocg444_to_rgbx;
    case 4:
      return t.ycocg444_to_rgb555;
    case 5:
      return t.ycocg444_to_rgb565;
    default:
      return nullptr;
  }
}

std::uint32_t kernel_pixel_bytes(std::int32_t format) {
  // Formats 1 and 2 differ only in channel order, 4 and 5 only in how 16 bits are divided, so each
  // pair shares a size.
  switch (format) {
    case 1:
    case 2:
      return 4;
    case 4:
    case 5:
      return 2;
    default:
      return 0;
  }
}

}  // namespace imaging
