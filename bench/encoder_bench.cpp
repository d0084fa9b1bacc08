// The encoder's slice stages on 1920x1080 frames: a still desktop, typing,
// text scrolling (no move hints) and a full-screen video-like change (coded
// with VP8, as the lossy adaptation would after its hold-off), with 1, 4
// and 8 slices on as many threads. Time per iteration is the latency from
// a frame's change masks to its last coded slice; frames/s the throughput.
// Counters: bytes per frame, beside zlib level 6 of the raw changed tiles
// and libvpx VP8 of the whole frame at the same quality, both measured once
// per case in the same run.

#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "imaging/encoder/frame_plan.h"
#include "imaging/encoder/slice_coder.h"
#include "imaging/kernels/colour_kernel_table.h"

namespace {

using namespace imaging;

// Draws eight frames of a scene up front, works out which 16-pixel blocks change from each frame
// to the next, and measures two reference sizes for them. The timed loop then cycles through these
// frames: it shares the changed tiles out among the slices, converts and codes each slice on a
// thread of its own, joins the threads and finishes the frame. The tile state grid, the VP8 grid
// and the two tile caches outlive the iterations, so their state carries over from one frame to
// the next.
constexpr std::int32_t width = 1920;
constexpr std::int32_t height = 1080;
// Tiles are 64 pixels a side: 1920 / 64 = 30 columns, and 1080 / 64 = 16.9 rounds up to 17 rows,
// the last one 56 pixels high. A new frame size needs new values here.
constexpr std::uint32_t columns = 30;
constexpr std::uint32_t rows = 17;
constexpr int frame_count = 8;
constexpr std::uint32_t vp8_quality = 15;

// The order matters: scenes() passes the values from still_scene to video_scene as integers and
// encoder_frames casts them back.
enum scene_t { still_scene, typing_scene, scrolling_scene, video_scene };

// The pixels depend only on the position and scroll, so equal scrolls give identical images; the
// still scene gets its empty masks from this.
void fill_text(image_t& image, std::int32_t scroll, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (std::int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(image.pixel(0, y));
    // The row of the page shown at y. Text lines are 20 rows apart, so a scroll of 20 puts at y =
    // 0 what stood at y = 20.
    const std::int32_t line = (y + scroll) % (height * 2);
    for (std::int32_t x = 0; x < width; ++x) {
      const bool glyph = (line % 20) < 14 && x > 40 && x < 1800 &&
                         ((x * 7 + (line / 20) * 13) % 11 < 4) && ((x / 9 + line / 20) % 7 != 0);
      row[x] = glyph ? 0xFF202020u : 0xFFF4F4F4u;
    }
  }
  (void)rng;
}

void fill_video(image_t& image, int frame) {
  std::mt19937 rng(static_cast<std::uint32_t>(frame));
  for (std::int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(image.pixel(0, y));
    for (std::int32_t x = 0; x < width; ++x) {
      // Four pixels a frame shift v by exactly 1, as (x + 4 * frame) / 4 equals x / 4 + frame.
      const std::uint32_t v = static_cast<std::uint32_t>((x + 4 * frame) / 4 + (y / 3)) & 0xFF;
      const std::uint32_t noise = rng() & 0x0F;
      row[x] = 0xFF000000u | ((v + noise) & 0xFF) << 16 | (255 - v) << 8 | ((v / 2 + noise) & 0xFF);
    }
  }
}

struct scene_frames_t {
  std::vector<image_t> frames;
  std::vector<std::vector<std::uint32_t>> masks;  // change mask per tile, high 16 bits
  std::vector<std::uint8_t> lossy;
  // Both sizes are averages per frame: this one over the eight masks, the VP8 one over nine
  // frames, as it includes the starting image.
  double zlib_bytes = 0;
  double vp8_frame_bytes = 0;
};

// Gives each 64x64 tile one bit per changed 16x16 block, row by row from bit 16. Block bx = 5, by
// = 2 has bit = 4 * 2 + 1 = 9, so it sets bit 25 in tile 0 * 30 + 1 = 1.
std::vector<std::uint32_t> change_masks(const image_t& before, const image_t& after) {
  std::vector<std::uint32_t> masks(columns * rows, 0);
  for (std::int32_t by = 0; by < (height + 15) / 16; ++by) {
    for (std::int32_t bx = 0; bx < width / 16; ++bx) {
      bool changed = false;
      // The last block row, by = 67, has only the 8 rows from 1072 to 1079. The first differing
      // row ends the search.
      for (std::int32_t y = by * 16; y < std::min(height, by * 16 + 16) && !changed; ++y) {
        changed = std::memcmp(before.pixel(bx * 16, y), after.pixel(bx * 16, y), 64) != 0;
      }
      if (!changed) continue;
      const int bit = 4 * (by % 4) + bx % 4;
      masks[(by / 4) * columns + bx / 4] |= 1u << (16 + bit);
    }
  }
  return masks;
}

// One changed block brings in its whole tile. The tiles go into one buffer and are compressed as a
// single stream, so repeats between neighbouring tiles help too.
double zlib_of_changed(const image_t& image, const std::vector<std::uint32_t>& masks) {
  std::vector<std::uint8_t> raw;
  for (std::uint32_t k = 0; k < masks.size(); ++k) {
    if (masks[k] == 0) continue;
    const std::int32_t x0 = static_cast<std::int32_t>(k % columns) * 64;
    const std::int32_t y0 = static_cast<std::int32_t>(k / columns) * 64;
    for (std::int32_t y = y0; y < std::min(height, y0 + 64); ++y) {
      const std::uint8_t* p = image.pixel(x0, y);
      raw.insert(raw.end(), p, p + 4 * std::min(64, width - x0));
    }
  }
  if (raw.empty()) return 0;
  // size goes in as the room in out and comes back as the compressed length.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
  return static_cast<double>(size);
}

// Codes the frames as one VP8 stream and averages the packet bytes, the key frame at the start
// included. If the encoder can't be set up it returns -1, which then shows in the counter.
double vp8_of_frames(const std::vector<image_t>& frames) {
  vpx_codec_enc_cfg_t config;
  vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0);
  config.g_w = width;
  config.g_h = height;
  // VP8 quantizers run from 0, the finest, to 63, the coarsest, so quality 15 becomes a lower
  // bound of 48.
  config.rc_min_quantizer = 63 - vp8_quality;
  vpx_codec_ctx_t codec;
  if (vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK) return -1;
  vpx_image_t* picture = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, width, height, 16);
  double bytes = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    libyuv::ARGBToI420(frames[i].pixel(0, 0), frames[i].stride(), picture->planes[0],
                       picture->stride[0], picture->planes[1], picture->stride[1],
                       picture->planes[2], picture->stride[2], width, height);
    vpx_codec_encode(&codec, picture, static_cast<vpx_codec_pts_t>(i), 1, 0, VPX_DL_REALTIME);
    // A null iterator starts a new walk over the packets of the frame just encoded.
    vpx_codec_iter_t it = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec, &it)) {
      if (packet->kind == VPX_CODEC_CX_FRAME_PKT)
        bytes += static_cast<double>(packet->data.frame.sz);
    }
  }
  vpx_img_free(picture);
  vpx_codec_destroy(&codec);
  return bytes / static_cast<double>(frames.size());
}

scene_frames_t make_scene(scene_t scene) {
  scene_frames_t out;
  image_t first(width, height, format_bgrx);
  if (scene == video_scene)
    fill_video(first, 0);
  else
    fill_text(first, 0, 1);
  image_t previous = first;
  out.lossy.assign(columns * rows, scene == video_scene ? 1 : 0);
  for (int f = 1; f <= frame_count; ++f) {
    // A new image each time, so that drawing this frame can't touch the ones already stored.
    image_t frame(width, height, format_bgrx);
    if (scene == video_scene) {
      fill_video(frame, f);
    } else {
      fill_text(frame, scene == scrolling_scene ? 20 * f : 0, 1);
      if (scene == typing_scene) {
        // The glyphs typed so far on one line.
        for (int g = 0; g < f; ++g) {
          // Frame f shows glyphs 0 to f - 1, one more than the frame before. Glyph 0 covers x 300
          // to 307 and y 500 to 515, which touches four blocks, two in tile 214 and two in tile
          // 244.
          for (std::int32_t y = 500; y < 516; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(frame.pixel(0, y));
            for (std::int32_t x = 0; x < 8; ++x)
              row[300 + 10 * g + x] = ((x + y) & 1) ? 0xFF000000u : 0xFFF4F4F4u;
          }
        }
      }
    }
    out.masks.push_back(change_masks(previous, frame));
    out.zlib_bytes += zlib_of_changed(frame, out.masks.back());
    out.frames.push_back(frame);
    previous = frame;
  }
  out.zlib_bytes /= frame_count;
  std::vector<image_t> with_first = {first};
  with_first.insert(with_first.end(), out.frames.begin(), out.frames.end());
  out.vp8_frame_bytes = vp8_of_frames(with_first);
  return out;
}

void encoder_frames(benchmark::State& state) {
  const auto scene = static_cast<scene_t>(state.range(0));
  const auto workers = static_cast<std::uint32_t>(state.range(1));
  const scene_frames_t frames = make_scene(scene);
  std::vector<std::unique_ptr<encoder_slice_t>> owned;
  std::vector<std::unique_ptr<slice_streams_t>> streams;
  std::vector<encoder_slice_t*> slices;
  for (std::uint32_t i = 0; i < workers; ++i) {
    // The slices are held by pointer so that their addresses stay fixed while owned grows; streams
    // and slices both refer to them.
    owned.push_back(
        std::make_unique<encoder_slice_t>(slice_capacity(columns, rows, workers, workers)));
    streams.push_back(std::make_unique<slice_streams_t>(*owned.back()));
    slices.push_back(owned.back().get());
  }
  tile_state_grid_t grid(width, height);
  vp8_encoder_grid_t vp8(width, height);
  tile_cache_t luma(65536, columns * rows);
  tile_cache_t chroma(65536, columns * rows);
  frame_settings_t settings;
  settings.quality.set_level(7, subsampling_420);
  settings.vp8_quality = vp8_quality;
  block_counters_t counters;
  encoder_statistics_t statistics;
  std::vector<std::uint8_t> force(columns * rows, 0);
  const lossy_map_t lossy{frames.lossy, columns};
  double bytes = 0;
  std::int64_t coded = 0;
  int f = 0;
  for (auto _ : state) {
    const image_t& image = frames.frames[static_cast<std::size_t>(f)];
    // A copy, so that the scene's own masks stay as they are for the next pass through the cycle.
    std::vector<std::uint32_t> masks = frames.masks[static_cast<std::size_t>(f)];
    f = (f + 1) % frame_count;
    // Only the first used slices are run. When there are none, the frame is still finished, over
    // an empty span.
    const std::uint32_t used = distribute_tiles(masks, force, columns, rows, slices, workers);
    const auto run = [&](std::uint32_t i) {
      convert_slice(*slices[i], image, lossy, settings, colour_kernel_table());
      code_slice(*slices[i], *streams[i], {luma, chroma}, grid, vp8, lossy, settings, counters);
    };
    if (used <= 1) {
      if (used == 1) run(0);
    } else {
      std::vector<std::thread> threads;
      // Slice 0 runs on the calling thread, so four used slices need three new threads. Starting
      // them counts towards the measured latency.
      for (std::uint32_t i = 1; i < used; ++i) threads.emplace_back(run, i);
      run(0);
      // finish_frame works on the grid, caches and counters that the slices share, so all of them
      // must be done first. The threads also use this iteration's locals by reference.
      for (std::thread& t : threads) t.join();
    }
    finish_frame(std::span(slices.data(), used), grid, {luma, chroma}, counters, statistics);
    for (std::uint32_t i = 0; i < used; ++i) {
      for (std::size_t b = 0; b < 3; ++b) bytes += slices[i]->out(b).size();
    }
    ++coded;
  }
  state.SetItemsProcessed(coded);
  state.counters["bytes_per_frame"] = bytes / static_cast<double>(std::max<std::int64_t>(1, coded));
  state.counters["zlib6_raw_tiles"] = frames.zlib_bytes;
  state.counters["vp8_whole_frame"] = frames.vp8_frame_bytes;
}

void scenes(benchmark::internal::Benchmark* b) {
  for (int scene = still_scene; scene <= video_scene; ++scene) {
    for (int workers : {1, 4, 8}) b->Args({scene, workers});
  }
}

// Wall time is what counts here, since the calling thread's CPU time would leave out the other
// slices' work.
BENCHMARK(encoder_frames)->Apply(scenes)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
