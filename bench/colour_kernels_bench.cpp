// Colour kernels of every tier on a 1920x1080 frame, random and desktop-like,
// in pixels per second, beside libyuv's BGRA-to-I420 and I420-to-BGRA and
// a memcpy of the same 32-bit pixels; one thread, so the figures are per
// core. "colour/" converts whole rows into whole-frame planes (bound by
// memory bandwidth: the planes are 16-bit), "colour_tiles/" converts 64x64
// tiles into planes of one tile, as the encoder and decoder do.

#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/kernels/colour_kernel_table.h"
#include "imaging/kernels/kernel_tiers.h"

namespace {

// Times colour conversion between packed pixels and luma and chroma planes, with libyuv and memcpy
// as reference points. Two synthetic frames are built once and shared. run_kernel repacks one of
// them into the wanted pixel format, fills the planes before the timed loop, then repeats a
// forward or inverse pass over whole rows. The tile benchmarks walk the same frames through
// for_each_tile and reuse one small set of planes from tile to tile. Each benchmark ends in
// count_pixels, which credits one full frame per iteration. The lambda at the end registers
// everything during static initialisation.
constexpr std::uint32_t width = 1920;
constexpr std::uint32_t height = 1080;
// Kernels take their length in groups of four pixels, so a row of 1920 is 480 groups; a width that
// is not a multiple of four would lose its last pixels.
constexpr std::uint32_t groups = width / 4;
constexpr double pixels = width * height;

// 32-bit blue-green-red-x pixels.
std::vector<std::uint32_t> random_frame() {
  // The fixed seed gives the same pixels on every run, so results of different runs can be
  // compared.
  std::mt19937 rng(1);
  std::vector<std::uint32_t> frame(width * height);
  for (auto& p : frame) p = rng();
  return frame;
}

// Flat background, windows with title bars and frames, lines of glyph-like
// dots, a gradient and a noisy picture.
std::vector<std::uint32_t> desktop_frame() {
  std::mt19937 rng(2);
  std::vector<std::uint32_t> frame(width * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t c = 0xFF2D4F6Cu;  // desktop
      if (x >= 100 && x < 1100 && y >= 80 && y < 900) {
        c = y < 110 ? 0xFFE0E0E0u : 0xFFFFFFFFu;
        // The one-pixel frame is tested after the fill, so it wins over both title bar and client
        // area.
        if (x == 100 || x == 1099 || y == 80 || y == 899) c = 0xFF808080u;
        // Text lines are 18 rows apart and 12 rows high. The test for y >= 130 comes first because
        // y - 130 is unsigned and would wrap above that row.
        if (y >= 130 && (y - 130) % 18 < 12 && x >= 120 && x < 1080) {
          std::uint32_t glyph = (x / 8 + (y - 130) / 18 * 5) % 13;
          // Mixes column, row and glyph number into a dot pattern. At x = 120, y = 130 the glyph
          // is (15 + 0) % 13 = 2, and (0 + 4 * 3 + 2) % 7 = 0, so the pixel is dark.
          if (((x % 8) * 5 + (y % 18) * 3 + glyph) % 7 < 2) c = 0xFF202020u;
        }
      }
      if (x >= 1200 && x < 1800 && y >= 200 && y < 600) {
        // Red grows to the right and green downwards, blue stays at 0x80. The last column gives
        // 599 * 255 / 600 = 254, so no channel spills into its neighbour.
        c = 0xFF000000u | ((x - 1200) * 255 / 600) << 16 | ((y - 200) * 255 / 400) << 8 | 0x80u;
      }
      if (x >= 1200 && x < 1800 && y >= 650 && y < 1000) {
        // The noise adds 0 to 31 to each channel, at most 0x5F, 0x7F and 0x9F, so there is no
        // carry between channels.
        c = 0xFF000000u | (0x406080u + (rng() & 0x1F1F1Fu));
      }
      frame[y * width + x] = c;
    }
  }
  return frame;
}

const std::vector<std::uint32_t>& frame_of(bool desktop) {
  // Both frames are built on the first call, whichever is asked for, and live until the program
  // ends, so the returned reference stays valid. Callers fetch it before their timed loop to keep
  // this work out of the figures.
  static const std::vector<std::uint32_t> random = random_frame();
  static const std::vector<std::uint32_t> screen = desktop_frame();
  return desktop ? screen : random;
}

// The frame in a kernel format (16-bit formats keep the high bits of each channel).
std::vector<std::uint8_t> frame_in(std::int32_t format, bool desktop) {
  const std::vector<std::uint32_t>& bgrx = frame_of(desktop);
  // The pixel size has to agree with the branches below: formats 1 and 2 write four bytes at 4 *
  // i, the others two bytes at 2 * i.
  const std::uint32_t bpp = imaging::kernel_pixel_bytes(format);
  std::vector<std::uint8_t> out(bgrx.size() * bpp);
  for (std::size_t i = 0; i < bgrx.size(); ++i) {
    std::uint32_t p = bgrx[i];
    std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (format == 1) {
      std::memcpy(&out[4 * i], &p, 4);
    } else if (format == 2) {
      // Swaps red and blue and keeps the top byte.
      std::uint32_t q = r | g << 8 | b << 16 | (p & 0xFF000000u);
      std::memcpy(&out[4 * i], &q, 4);
    } else {
      // Format 4 packs 5-5-5 bits, the remaining case 5-6-5. The desktop colour 0x2D4F6C gives 5,
      // 9, 13 and so 0x152D in format 4, but 5, 19, 13 and so 0x2A6D otherwise.
      std::uint16_t w = format == 4
                            ? static_cast<std::uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | b >> 3)
                            : static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
      std::memcpy(&out[2 * i], &w, 2);
    }
  }
  return out;
}

// Destination of the forward passes and source of the inverse ones. Chroma samples are 16-bit;
// subsampled planes hold one per 2x2 pixels, 518400 instead of 2073600, so a planes_t made for
// 4:2:0 is too small for the 4:4:4 functions.
struct planes_t {
  std::vector<std::uint8_t> y = std::vector<std::uint8_t>(width * height);
  std::vector<std::uint16_t> cg;
  std::vector<std::uint16_t> co;
  explicit planes_t(bool subsampled)
      : cg(subsampled ? width * height / 4 : width * height),
        co(subsampled ? width * height / 4 : width * height) {}
};

// Full-depth luma and 8-bit 4:2:0 chroma, or full-depth 4:4:4 chroma.
constexpr std::uint32_t chroma_shift_420 = 1;
// Each factor is one 16-bit value repeated in four lanes: 128 here, 257 for 4:2:0 chroma and 1 for
// 4:4:4 chroma. They belong with the shift arguments in the calls below and have to change
// together with them.
constexpr std::uint64_t luma_factor = 0x0080008000800080ull;
constexpr std::uint64_t chroma_factor_420 = 0x0101010101010101ull;
constexpr std::uint64_t chroma_factor_444 = 0x0001000100010001ull;

// Converts two rows per call, since a chroma row covers two luma rows. The height must be even:
// the last call takes rows 1078 and 1079.
void forward_420(const imaging::forward_420_kernel_t* k, std::uint32_t bpp,
                 const std::vector<std::uint8_t>& src, planes_t& p) {
  for (std::uint32_t row = 0; row < height; row += 2) {
    // The chroma offset is evaluated from left to right: row 2 gives 1 * 1920 / 2 = 960 and row 4
    // gives 1920, one chroma row of 960 samples for each pair.
    k(&src[row * width * bpp], &src[(row + 1) * width * bpp], &p.y[row * width],
      &p.y[(row + 1) * width], &p.cg[row / 2 * width / 2], &p.co[row / 2 * width / 2], 0,
      chroma_shift_420, groups);
  }
}

// Works row by row, as chroma has full height here and uses the same offset as luma.
void forward_444(const imaging::forward_444_kernel_t* k, std::uint32_t bpp,
                 const std::vector<std::uint8_t>& src, planes_t& p) {
  for (std::uint32_t row = 0; row < height; ++row) {
    k(&src[row * width * bpp], &p.y[row * width], &p.cg[row * width], &p.co[row * width], 0, 0,
      groups);
  }
}

// Mirrors forward_420 with the same offsets, and reads planes that function has filled.
void inverse_420(const imaging::inverse_420_kernel_t* k, std::uint32_t bpp, const planes_t& p,
                 std::vector<std::uint8_t>& dst) {
  for (std::uint32_t row = 0; row < height; row += 2) {
    k(&p.y[row * width], &p.y[(row + 1) * width], &p.cg[row / 2 * width / 2],
      &p.co[row / 2 * width / 2], &dst[row * width * bpp], &dst[(row + 1) * width * bpp], 7, 7,
      luma_factor, chroma_factor_420, groups);
  }
}

// Differs from inverse_420 in the chroma arguments, 0 and chroma_factor_444, which go with the
// zero chroma shift of forward_444.
void inverse_444(const imaging::inverse_444_kernel_t* k, std::uint32_t bpp, const planes_t& p,
                 std::vector<std::uint8_t>& dst) {
  for (std::uint32_t row = 0; row < height; ++row) {
    k(&p.y[row * width], &p.cg[row * width], &p.co[row * width], &dst[row * width * bpp], 7, 0,
      luma_factor, chroma_factor_444, groups);
  }
}

void count_pixels(benchmark::State& state) {
  // kIsRate divides the total by the elapsed time. It is called after the loop, when the iteration
  // count is final: 1000 iterations count as 2,073,600,000 pixels.
  state.counters["pixels"] = benchmark::Counter(pixels * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

enum class kind_t { forward_420, inverse_420, forward_444, inverse_444 };

// One benchmark body for each pair of kind and format. The source copy, planes and destination are
// allocated before timing starts, and the same planes serve every iteration.
void run_kernel(benchmark::State& state, const imaging::colour_tier_t* tier, kind_t kind,
                std::int32_t format, bool desktop) {
  const std::uint32_t bpp = imaging::kernel_pixel_bytes(format);
  const std::vector<std::uint8_t> src = frame_in(format, desktop);
  const bool subsampled = kind == kind_t::forward_420 || kind == kind_t::inverse_420;
  planes_t planes(subsampled);
  std::vector<std::uint8_t> dst(src.size());
  const imaging::colour_kernels_t& k = tier->kernels;
  // The inverse kernels start from the planes of the same frame.
  if (subsampled) {
    forward_420(imaging::forward_420_kernel(k, format), bpp, src, planes);
  } else {
    forward_444(imaging::forward_444_kernel(k, format), bpp, src, planes);
  }
  // The kernel is looked up once per frame, not per row, so the lookup and the switch hardly weigh
  // against a pass over two million pixels.
  for (auto _ : state) {
    switch (kind) {
      case kind_t::forward_420:
        forward_420(imaging::forward_420_kernel(k, format), bpp, src, planes);
        break;
      case kind_t::forward_444:
        forward_444(imaging::forward_444_kernel(k, format), bpp, src, planes);
        break;
      case kind_t::inverse_420:
        inverse_420(imaging::inverse_420_kernel(k, format), bpp, planes, dst);
        break;
      case kind_t::inverse_444:
        inverse_444(imaging::inverse_444_kernel(k, format), bpp, planes, dst);
        break;
    }
    // Nothing reads the results, so these calls keep the compiler from dropping the stores.
    benchmark::DoNotOptimize(planes.y.data());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  // MMX registers share their state with x87 floating point, so this comes after the last kernel
  // call and before the double arithmetic in count_pixels.
  tier->end_simd();
  count_pixels(state);
}

void libyuv_argb_to_i420(benchmark::State& state, bool desktop) {
  const std::vector<std::uint32_t>& frame = frame_of(desktop);
  std::vector<std::uint8_t> y(width * height), u(width * height / 4), v(width * height / 4);
  for (auto _ : state) {
    // libyuv's ARGB is blue first in memory, which is how these 32-bit pixels lie on a
    // little-endian machine. Strides are in bytes for the frame and in 8-bit samples for the
    // planes.
    libyuv::ARGBToI420(reinterpret_cast<const std::uint8_t*>(frame.data()), width * 4, y.data(),
                       width, u.data(), width / 2, v.data(), width / 2, width, height);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  count_pixels(state);
}

void libyuv_i420_to_argb(benchmark::State& state, bool desktop) {
  const std::vector<std::uint32_t>& frame = frame_of(desktop);
  std::vector<std::uint8_t> y(width * height), u(width * height / 4), v(width * height / 4);
  // Fills the planes once outside the loop, so the timing covers the way back alone.
  libyuv::ARGBToI420(reinterpret_cast<const std::uint8_t*>(frame.data()), width * 4, y.data(),
                     width, u.data(), width / 2, v.data(), width / 2, width, height);
  std::vector<std::uint32_t> out(width * height);
  for (auto _ : state) {
    libyuv::I420ToARGB(y.data(), width, u.data(), width / 2, v.data(), width / 2,
                       reinterpret_cast<std::uint8_t*>(out.data()), width * 4, width, height);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  count_pixels(state);
}

// Copies 8,294,400 bytes per iteration. The cost does not depend on the pixel values, so the
// random frame stands for both contents.
void memcpy_frame(benchmark::State& state) {
  const std::vector<std::uint32_t>& frame = frame_of(false);
  std::vector<std::uint32_t> out(frame.size());
  for (auto _ : state) {
    std::memcpy(out.data(), frame.data(), frame.size() * 4);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  count_pixels(state);
}

// The encoder's way: 64x64 tiles, each into planes of its own that stay in
// the cache (the last row of tiles has 56 rows).
constexpr std::uint32_t tile = 64;

template <typename fn_t>
void for_each_tile(fn_t&& fn) {
  // Visits 30 x 17 = 510 tiles from left to right, then down. At ty = 1024 the remainder 1080 -
  // 1024 = 56 is passed as rows. Columns have no such remainder because 1920 is a multiple of 64;
  // another width would need one.
  for (std::uint32_t ty = 0; ty < height; ty += tile) {
    const std::uint32_t rows = height - ty < tile ? height - ty : tile;
    for (std::uint32_t tx = 0; tx < width; tx += tile) fn(tx, ty, rows);
  }
}

// Takes 4096 bytes of luma and 2048 bytes for each chroma plane, 8 KiB together. The arrays start
// uninitialised, so a forward pass has to fill them before an inverse kernel reads them.
struct tile_planes_t {
  std::uint8_t y[tile * tile];
  std::uint16_t cg[tile * tile / 4];
  std::uint16_t co[tile * tile / 4];
};

// With `hot`, every tile reads the rows of the frame's first tile, which
// stay in the caches: the calls' own cost, apart from the frame's traffic.
void tiles_forward_420(benchmark::State& state, const imaging::colour_tier_t* tier, bool desktop,
                       bool hot) {
  const std::vector<std::uint32_t>& frame = frame_of(desktop);
  tile_planes_t planes;
  imaging::forward_420_kernel_t* k = tier->kernels.bgrx_to_ycocg420;
  for (auto _ : state) {
    for_each_tile([&](std::uint32_t tx, std::uint32_t ty, std::uint32_t rows) {
      for (std::uint32_t r = 0; r < rows; r += 2) {
        // Source rows stay a whole frame width apart although 64 pixels are read from each. For tx
        // = 64, ty = 128, r = 2 the cold index is 130 * 1920 + 64 = 249664; the hot one ignores tx
        // and ty and gives 3840.
        const std::uint32_t* src = hot ? &frame[r * width] : &frame[(ty + r) * width + tx];
        k(src, src + width, &planes.y[r * tile], &planes.y[(r + 1) * tile],
          &planes.cg[r / 2 * tile / 2], &planes.co[r / 2 * tile / 2], 0, chroma_shift_420,
          tile / 4);
      }
      // Needed for each tile, because the next one overwrites the same planes.
      benchmark::DoNotOptimize(planes.y);
    });
  }
  tier->end_simd();
  count_pixels(state);
}

void tiles_inverse_420(benchmark::State& state, const imaging::colour_tier_t* tier, bool desktop) {
  const std::vector<std::uint32_t>& frame = frame_of(desktop);
  tile_planes_t planes;
  // Converts the frame's first tile once, with all 64 rows. The timed loop then decodes these
  // planes into every tile position, so the source stays small while the writes cover the whole
  // output frame.
  for (std::uint32_t r = 0; r < tile; r += 2) {
    tier->kernels.bgrx_to_ycocg420(&frame[r * width], &frame[(r + 1) * width], &planes.y[r * tile],
                                   &planes.y[(r + 1) * tile], &planes.cg[r / 2 * tile / 2],
                                   &planes.co[r / 2 * tile / 2], 0, chroma_shift_420, tile / 4);
  }
  std::vector<std::uint32_t> out(frame.size());
  imaging::inverse_420_kernel_t* k = tier->kernels.ycocg420_to_bgrx;
  for (auto _ : state) {
    for_each_tile([&](std::uint32_t tx, std::uint32_t ty, std::uint32_t rows) {
      for (std::uint32_t r = 0; r < rows; r += 2) {
        std::uint32_t* dst = &out[(ty + r) * width + tx];
        k(&planes.y[r * tile], &planes.y[(r + 1) * tile], &planes.cg[r / 2 * tile / 2],
          &planes.co[r / 2 * tile / 2], dst, dst + width, 7, 7, luma_factor, chroma_factor_420,
          tile / 4);
      }
    });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  tier->end_simd();
  count_pixels(state);
}

void libyuv_tiles_argb_to_i420(benchmark::State& state, bool desktop) {
  const std::vector<std::uint32_t>& frame = frame_of(desktop);
  std::uint8_t y[tile * tile], u[tile * tile / 4], v[tile * tile / 4];
  for (auto _ : state) {
    for_each_tile([&](std::uint32_t tx, std::uint32_t ty, std::uint32_t rows) {
      // Reads with the stride of the frame and writes with the stride of a tile, so the memory
      // traffic resembles that of tiles_forward_420.
      libyuv::ARGBToI420(reinterpret_cast<const std::uint8_t*>(&frame[ty * width + tx]), width * 4,
                         y, tile, u, tile / 2, v, tile / 2, tile, static_cast<int>(rows));
      benchmark::DoNotOptimize(y);
    });
  }
  count_pixels(state);
}

void libyuv_tiles_i420_to_argb(benchmark::State& state, bool desktop) {
  const std::vector<std::uint32_t>& frame = frame_of(desktop);
  std::uint8_t y[tile * tile], u[tile * tile / 4], v[tile * tile / 4];
  // As in tiles_inverse_420, one converted tile feeds all positions.
  libyuv::ARGBToI420(reinterpret_cast<const std::uint8_t*>(frame.data()), width * 4, y, tile, u,
                     tile / 2, v, tile / 2, tile, tile);
  std::vector<std::uint32_t> out(frame.size());
  for (auto _ : state) {
    for_each_tile([&](std::uint32_t tx, std::uint32_t ty, std::uint32_t rows) {
      libyuv::I420ToARGB(y, tile, u, tile / 2, v, tile / 2,
                         reinterpret_cast<std::uint8_t*>(&out[ty * width + tx]), width * 4, tile,
                         static_cast<int>(rows));
    });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  count_pixels(state);
}

// The least any tile-wise reader does: every tile's rows copied into a
// buffer of one tile, the floor the tile kernels are held against.
void memcpy_tile_rows(benchmark::State& state) {
  const std::vector<std::uint32_t>& frame = frame_of(false);
  std::uint32_t buffer[tile * tile];
  for (auto _ : state) {
    for_each_tile([&](std::uint32_t tx, std::uint32_t ty, std::uint32_t rows) {
      for (std::uint32_t r = 0; r < rows; ++r) {
        // Copies 256 bytes per row, the same source bytes the cold forward tiles read.
        std::memcpy(&buffer[r * tile], &frame[(ty + r) * width + tx], tile * 4);
      }
      benchmark::DoNotOptimize(buffer);
    });
  }
  count_pixels(state);
}

const char* kind_name(kind_t kind) {
  switch (kind) {
    case kind_t::forward_420:
      return "forward_420";
    case kind_t::inverse_420:
      return "inverse_420";
    case kind_t::forward_444:
      return "forward_444";
    // The default also gives the compiler a return on every path. A new kind needs a case of its
    // own, or it would be registered under the name inverse_444.
    default:
      return "inverse_444";
  }
}

// The integer exists so that its initialiser runs the registration before main. The tier pointers
// are kept as benchmark arguments and used later, so the tier objects must outlive this lambda;
// the local vector need not.
[[maybe_unused]] const int registered = [] {
  std::vector<const imaging::colour_tier_t*> tiers = {&imaging::portable_tier(),
                                                      &imaging::mmx_tier(), &imaging::sse2_tier()};
  // AVX2 instructions fault on a processor without them, so this tier joins the list after a
  // check.
  if (imaging::processor_features().avx2) tiers.push_back(&imaging::avx2_tier());
  for (bool desktop : {false, true}) {
    const std::string content = desktop ? "desktop" : "random";
    benchmark::RegisterBenchmark(("colour/libyuv/ARGBToI420/" + content).c_str(),
                                 libyuv_argb_to_i420, desktop);
    benchmark::RegisterBenchmark(("colour/libyuv/I420ToARGB/" + content).c_str(),
                                 libyuv_i420_to_argb, desktop);
    benchmark::RegisterBenchmark(("colour_tiles/libyuv/ARGBToI420/" + content).c_str(),
                                 libyuv_tiles_argb_to_i420, desktop);
    benchmark::RegisterBenchmark(("colour_tiles/libyuv/I420ToARGB/" + content).c_str(),
                                 libyuv_tiles_i420_to_argb, desktop);
    for (const imaging::colour_tier_t* tier : tiers) {
      const std::string prefix = std::string("colour_tiles/") + tier->name;
      benchmark::RegisterBenchmark((prefix + "/forward_420/format1/" + content).c_str(),
                                   tiles_forward_420, tier, desktop, false);
      benchmark::RegisterBenchmark((prefix + "/forward_420_hot/format1/" + content).c_str(),
                                   tiles_forward_420, tier, desktop, true);
      benchmark::RegisterBenchmark((prefix + "/inverse_420/format1/" + content).c_str(),
                                   tiles_inverse_420, tier, desktop);
    }
    for (kind_t kind :
         {kind_t::forward_420, kind_t::inverse_420, kind_t::forward_444, kind_t::inverse_444}) {
      // Covers two 4-byte and two 2-byte formats. With four tiers the loops register 2 * (4 + 12 +
      // 64) = 160 benchmarks, and the two memcpy ones follow.
      for (std::int32_t format : {1, 2, 4, 5}) {
        // Tiers vary fastest, so the figures of one kernel and format stand next to each other.
        for (const imaging::colour_tier_t* tier : tiers) {
          std::string name = std::string("colour/") + tier->name + "/" + kind_name(kind) +
                             "/format" + std::to_string(format) + "/" + content;
          benchmark::RegisterBenchmark(name.c_str(), run_kernel, tier, kind, format, desktop);
        }
      }
    }
  }
  benchmark::RegisterBenchmark("colour/memcpy/frame_bytes", memcpy_frame);
  benchmark::RegisterBenchmark("colour_tiles/memcpy/tile_rows", memcpy_tile_rows);
  return 0;
}();

}  // namespace
