// VP8 of 64x64 tiles, one stream per tile as the encoder keeps them (the
// product's vp8_encoder_t and vp8_decoder_t), beside libvpx VP8 of the whole
// 1920x1080 frame at equal PSNR, over the same 60 frames of 4:2:0 planes:
// a moving gradient with grain (video-like), the two-machine test's moving
// gradient, and noise. The whole frame is coded at a sweep of fixed
// quantizers, and the fewest bytes that reach the tiles' PSNR are its
// figure (see bytes_at). Counters: bytes per frame and PSNR of the tiles,
// the whole frame's bytes at that PSNR, and their ratio. A second case
// codes every tile as a libvpx picture of its own the same way, to show
// what the tile layout alone costs. One iteration: the figures are of the
// coding, not of its time. A third times one frame's tiles through their
// encoders alone (the processor time a full-screen change costs).

#include <benchmark/benchmark.h>
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "imaging/vp8/vp8_codec.h"

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int frame_count = 60;
constexpr int tile = 64;
constexpr int columns = width / tile;
constexpr int rows = (height + tile - 1) / tile;

enum content_t { grain_content, gradient_content, noise_content };

// One frame's three planes (luma, then the two half-size chroma planes).
struct planes_t {
  std::vector<std::uint8_t> y = std::vector<std::uint8_t>(width * height);
  std::vector<std::uint8_t> u = std::vector<std::uint8_t>(width * height / 4);
  std::vector<std::uint8_t> v = std::vector<std::uint8_t>(width * height / 4);
};

std::uint8_t clamp_byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// BT.601 studio range, enough for a yardstick both coders see alike.
void put_pixel(planes_t& p, int x, int y, std::uint32_t rgb, int& su, int& sv) {
  const int r = static_cast<int>(rgb >> 16 & 255), g = static_cast<int>(rgb >> 8 & 255),
            b = static_cast<int>(rgb & 255);
  p.y[static_cast<std::size_t>(y * width + x)] =
      clamp_byte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  su += ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
  sv += ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

planes_t make_frame(content_t content, int step) {
  planes_t p;
  std::uint32_t state = static_cast<std::uint32_t>(step) * 2654435761u + 1;
  const auto noise = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const auto colour = [&](int x, int y) -> std::uint32_t {
    switch (content) {
      case grain_content: {
        const auto v = static_cast<std::uint32_t>((x + 4 * step) / 4 + y / 3) & 0xFF;
        const std::uint32_t grain = noise() & 0x0F;
        return ((v + grain) & 0xFF) << 16 | (255 - v) << 8 | ((v / 2 + grain) & 0xFF);
      }
      case gradient_content: {
        const int t = x + y / 2 + 6 * step;
        return static_cast<std::uint32_t>((t & 255) << 16 | ((t / 2 + y / 4) & 255) << 8 |
                                          ((255 - (t / 3 & 255)) & 255));
      }
      default:
        return noise() & 0xFFFFFF;
    }
  };
  for (int y = 0; y < height; y += 2) {
    for (int x = 0; x < width; x += 2) {
      int su = 0, sv = 0;
      put_pixel(p, x, y, colour(x, y), su, sv);
      put_pixel(p, x + 1, y, colour(x + 1, y), su, sv);
      put_pixel(p, x, y + 1, colour(x, y + 1), su, sv);
      put_pixel(p, x + 1, y + 1, colour(x + 1, y + 1), su, sv);
      const auto c = static_cast<std::size_t>(y / 2 * width / 2 + x / 2);
      p.u[c] = clamp_byte((su + 2) / 4);
      p.v[c] = clamp_byte((sv + 2) / 4);
    }
  }
  return p;
}

std::vector<planes_t> make_frames(content_t content) {
  std::vector<planes_t> frames;
  for (int k = 0; k < frame_count; ++k) frames.push_back(make_frame(content, k));
  return frames;
}

// Squared error over every sample of the three planes, and the count.
struct error_t {
  double squared = 0;
  double samples = 0;
  void add(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
      squared += d * d;
    }
    samples += static_cast<double>(n);
  }
  double psnr() const {
    if (squared == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * samples / squared);
  }
};

struct coded_t {
  double bytes_per_frame = 0;
  double psnr = 0;
};

// A tile's planes into buffers of one tile, its last row repeated past the
// frame's edge (`lines` rows of it lie in the frame).
void copy_tile(const planes_t& f, int x0, int y0, int lines, std::uint8_t* y, std::uint8_t* u,
               std::uint8_t* v) {
  for (int r = 0; r < tile; ++r) {
    const int from = y0 + std::min(r, lines - 1);
    std::memcpy(y + r * tile, &f.y[static_cast<std::size_t>(from * width + x0)], tile);
  }
  for (int r = 0; r < tile / 2; ++r) {
    const int from = (y0 + std::min(2 * r, lines - 2)) / 2;
    std::memcpy(u + r * tile / 2, &f.u[static_cast<std::size_t>(from * width / 2 + x0 / 2)],
                tile / 2);
    std::memcpy(v + r * tile / 2, &f.v[static_cast<std::size_t>(from * width / 2 + x0 / 2)],
                tile / 2);
  }
}

// The tiles: each tile's planes (the last row's repeated past the frame's
// edge) through its own stream, decoded by its own decoder.
coded_t code_tiles(const std::vector<planes_t>& frames, std::uint32_t quality) {
  std::vector<std::unique_ptr<imaging::vp8_encoder_t>> encoders;
  std::vector<std::unique_ptr<imaging::vp8_decoder_t>> decoders;
  for (int i = 0; i < columns * rows; ++i) {
    encoders.push_back(std::make_unique<imaging::vp8_encoder_t>(quality));
    decoders.push_back(std::make_unique<imaging::vp8_decoder_t>());
  }
  std::uint8_t y[tile * tile], u[tile * tile / 4], v[tile * tile / 4];
  std::uint8_t dy[tile * tile], du[tile * tile / 4], dv[tile * tile / 4];
  double bytes = 0;
  error_t error;
  for (const planes_t& f : frames) {
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        const int x0 = column * tile, y0 = row * tile;
        const int lines = std::min(tile, height - y0);
        copy_tile(f, x0, y0, lines, y, u, v);
        const auto at = static_cast<std::size_t>(row * columns + column);
        base::byte_buffer_t record;
        encoders[at]->encode_tile(y, u, v, record, false);
        bytes += static_cast<double>(record.size());
        if (record.size() == 0) continue;
        decoders[at]->decode_tile(record, dy, du, dv);
        error.add(y, dy, static_cast<std::size_t>(tile * lines));
        error.add(u, du, static_cast<std::size_t>(tile / 2 * lines / 2));
        error.add(v, dv, static_cast<std::size_t>(tile / 2 * lines / 2));
      }
    }
  }
  return {bytes / frame_count, error.psnr()};
}

// One picture sequence through libvpx at one fixed quantizer: w x h
// planes per frame with luma rows `stride` apart, taken by `fill`, of which
// the first `lines` rows count towards the error.
template <typename fill_t>
void code_pictures(int w, int h, int lines, int stride, unsigned quantizer, fill_t&& fill,
                   double& bytes, error_t& error) {
  vpx_codec_enc_cfg_t config;
  vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0);
  config.g_w = static_cast<unsigned>(w);
  config.g_h = static_cast<unsigned>(h);
  config.rc_min_quantizer = config.rc_max_quantizer = quantizer;
  config.rc_target_bitrate = 1000000;
  vpx_codec_ctx_t encoder, decoder;
  if (vpx_codec_enc_init(&encoder, vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK) return;
  if (vpx_codec_dec_init(&decoder, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK) {
    vpx_codec_destroy(&encoder);
    return;
  }
  // A fixed speed, the slowest the real-time mode picks for itself: left to
  // choose, libvpx speeds up when a frame takes long, so the yardstick
  // would follow the machine's load.
  vpx_codec_control(&encoder, VP8E_SET_CPUUSED, -4);
  vpx_image_t picture{};
  vpx_img_wrap(&picture, VPX_IMG_FMT_I420, static_cast<unsigned>(w), static_cast<unsigned>(h), 1,
               nullptr);
  for (int i = 0; i < frame_count; ++i) {
    const std::uint8_t* planes[3];
    fill(i, planes);
    for (int k = 0; k < 3; ++k) {
      picture.planes[k] = const_cast<std::uint8_t*>(planes[k]);
      picture.stride[k] = k == 0 ? stride : stride / 2;
    }
    vpx_codec_encode(&encoder, &picture, i, 1, 0, VPX_DL_REALTIME);
    vpx_codec_iter_t it = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&encoder, &it)) {
      if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      bytes += static_cast<double>(packet->data.frame.sz);
      vpx_codec_decode(&decoder, static_cast<const std::uint8_t*>(packet->data.frame.buf),
                       static_cast<unsigned>(packet->data.frame.sz), nullptr, 0);
      vpx_codec_iter_t out = nullptr;
      if (const vpx_image_t* d = vpx_codec_get_frame(&decoder, &out)) {
        for (int r = 0; r < lines; ++r) {
          error.add(planes[0] + r * stride, d->planes[VPX_PLANE_Y] + r * d->stride[VPX_PLANE_Y],
                    static_cast<std::size_t>(w));
        }
        for (int r = 0; r < lines / 2; ++r) {
          error.add(planes[1] + r * stride / 2, d->planes[VPX_PLANE_U] + r * d->stride[VPX_PLANE_U],
                    static_cast<std::size_t>(w / 2));
          error.add(planes[2] + r * stride / 2, d->planes[VPX_PLANE_V] + r * d->stride[VPX_PLANE_V],
                    static_cast<std::size_t>(w / 2));
        }
      }
    }
  }
  vpx_codec_destroy(&decoder);
  vpx_codec_destroy(&encoder);
}

// The whole frame at one fixed quantizer.
coded_t code_whole(const std::vector<planes_t>& frames, unsigned quantizer) {
  double bytes = 0;
  error_t error;
  code_pictures(
      width, height, height, width, quantizer,
      [&](int i, const std::uint8_t** planes) {
        const planes_t& f = frames[static_cast<std::size_t>(i)];
        planes[0] = f.y.data();
        planes[1] = f.u.data();
        planes[2] = f.v.data();
      },
      bytes, error);
  return {bytes / frame_count, error.psnr()};
}

// Every 64x64 tile as a picture sequence of its own through libvpx, at one
// fixed quantizer (the last row's planes repeated past the frame's edge, as
// the tiles have them): what VP8 itself makes of the tile layout, without
// this system's encoder.
coded_t code_tile_pictures(const std::vector<planes_t>& frames, unsigned quantizer) {
  double bytes = 0;
  error_t error;
  std::uint8_t y[tile * tile], u[tile * tile / 4], v[tile * tile / 4];
  for (int row = 0; row < rows; ++row) {
    const int y0 = row * tile, lines = std::min(tile, height - y0);
    for (int column = 0; column < columns; ++column) {
      const int x0 = column * tile;
      code_pictures(
          tile, tile, lines, tile, quantizer,
          [&](int i, const std::uint8_t** planes) {
            copy_tile(frames[static_cast<std::size_t>(i)], x0, y0, lines, y, u, v);
            planes[0] = y;
            planes[1] = u;
            planes[2] = v;
          },
          bytes, error);
    }
  }
  return {bytes / frame_count, error.psnr()};
}

// The fewest bytes per frame a sweep of fixed quantizers needs for at
// least `psnr`: of the sweep's points at or above it, and of log bytes
// interpolated between each pair of neighbouring quantizers either side of
// it (a clean moving picture's bytes need not rise as the quantizer falls).
// The sweep's finest point when none reaches it.
double bytes_at(const std::vector<coded_t>& sweep, double psnr) {
  double best = -1;
  const auto take = [&best](double bytes) {
    if (best < 0 || bytes < best) best = bytes;
  };
  for (std::size_t i = 0; i < sweep.size(); ++i) {
    if (sweep[i].psnr >= psnr) take(sweep[i].bytes_per_frame);
    if (i == 0) continue;
    const coded_t& fine = sweep[i - 1];
    const coded_t& coarse = sweep[i];
    if (psnr > fine.psnr || psnr < coarse.psnr || fine.psnr == coarse.psnr) continue;
    const double t = (fine.psnr - psnr) / (fine.psnr - coarse.psnr);
    take(std::exp(std::log(fine.bytes_per_frame) +
                  t * (std::log(coarse.bytes_per_frame) - std::log(fine.bytes_per_frame))));
  }
  return best < 0 ? sweep.front().bytes_per_frame : best;
}

constexpr unsigned quantizers[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 63};

// The whole frame's bytes at `psnr`; the sweep is made once per content.
double whole_frame_bytes_at(content_t content, const std::vector<planes_t>& frames, double psnr,
                            benchmark::State& state) {
  static std::vector<coded_t> sweeps[noise_content + 1];
  std::vector<coded_t>& sweep = sweeps[content];
  if (sweep.empty()) {
    for (unsigned q : quantizers) sweep.push_back(code_whole(frames, q));
  }
  state.counters["whole_q0_psnr"] = sweep.front().psnr;
  state.counters["whole_q63_psnr"] = sweep.back().psnr;
  return bytes_at(sweep, psnr);
}

void vp8_tiles_beside_whole_frame(benchmark::State& state) {
  const auto content = static_cast<content_t>(state.range(0));
  const auto quality = static_cast<std::uint32_t>(state.range(1));
  const std::vector<planes_t> frames = make_frames(content);
  coded_t tiles;
  for (auto _ : state) tiles = code_tiles(frames, quality);
  const double whole = whole_frame_bytes_at(content, frames, tiles.psnr, state);
  state.counters["tiles_bytes_per_frame"] = tiles.bytes_per_frame;
  state.counters["tiles_psnr"] = tiles.psnr;
  state.counters["whole_frame_bytes_at_psnr"] = whole;
  state.counters["tiles_over_whole"] = whole > 0 ? tiles.bytes_per_frame / whole : 0;
}

// How much of the gap to the whole frame is the tile layout itself: libvpx
// coding every tile as a picture of its own, at the tiles' PSNR, beside the
// tiles and the whole frame (at the encoder's default level).
void vp8_tile_pictures_beside_whole_frame(benchmark::State& state) {
  const auto content = static_cast<content_t>(state.range(0));
  const std::vector<planes_t> frames = make_frames(content);
  coded_t tiles;
  for (auto _ : state) tiles = code_tiles(frames, 15);
  std::vector<coded_t> sweep;
  for (unsigned q : quantizers) sweep.push_back(code_tile_pictures(frames, q));
  const double pictures = bytes_at(sweep, tiles.psnr);
  const double whole = whole_frame_bytes_at(content, frames, tiles.psnr, state);
  state.counters["tiles_bytes_per_frame"] = tiles.bytes_per_frame;
  state.counters["tiles_psnr"] = tiles.psnr;
  state.counters["tile_pictures_bytes_at_psnr"] = pictures;
  state.counters["whole_frame_bytes_at_psnr"] = whole;
  state.counters["tile_pictures_over_whole"] = whole > 0 ? pictures / whole : 0;
  state.counters["tiles_over_tile_pictures"] = pictures > 0 ? tiles.bytes_per_frame / pictures : 0;
}
BENCHMARK(vp8_tile_pictures_beside_whole_frame)
    ->DenseRange(grain_content, noise_content)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void cases(benchmark::internal::Benchmark* b) {
  for (int content = grain_content; content <= noise_content; ++content) {
    // The encoder's default, the level before a rate is known, the best preset.
    for (int quality : {15, 20, 45}) b->Args({content, quality});
  }
}

// The time of one 1080p frame's tiles through their encoders (warmed with a
// frame before), decoding left out.
void vp8_tiles_frame_time(benchmark::State& state) {
  const auto content = static_cast<content_t>(state.range(0));
  const auto quality = static_cast<std::uint32_t>(state.range(1));
  const std::vector<planes_t> frames = make_frames(content);
  std::vector<std::unique_ptr<imaging::vp8_encoder_t>> encoders;
  for (int i = 0; i < columns * rows; ++i)
    encoders.push_back(std::make_unique<imaging::vp8_encoder_t>(quality));
  std::uint8_t y[tile * tile], u[tile * tile / 4], v[tile * tile / 4];
  double bytes = 0;
  std::size_t next = 0;
  const auto code_frame = [&](const planes_t& f) {
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        const int x0 = column * tile, y0 = row * tile;
        copy_tile(f, x0, y0, std::min(tile, height - y0), y, u, v);
        base::byte_buffer_t record;
        encoders[static_cast<std::size_t>(row * columns + column)]->encode_tile(y, u, v, record,
                                                                                false);
        bytes += static_cast<double>(record.size());
      }
    }
  };
  code_frame(frames[next++]);
  bytes = 0;
  for (auto _ : state) {
    code_frame(frames[next]);
    next = (next + 1) % frames.size();
  }
  state.counters["bytes_per_frame"] = bytes / static_cast<double>(state.iterations());
}
BENCHMARK(vp8_tiles_frame_time)->Apply(cases)->Unit(benchmark::kMillisecond);

BENCHMARK(vp8_tiles_beside_whole_frame)
    ->Apply(cases)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
