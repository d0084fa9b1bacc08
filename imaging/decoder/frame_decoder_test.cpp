/*
 * Tests the decoder both through a full encoder round trip and with slices built by hand. The
 * round trips send random desktop-like frames and compare the decoded picture with the source,
 * exactly for lossless quality and by signal-to-noise ratio for lossy. The other tests feed
 * frame_decoder_t directly with refused, oversized, concurrent or mutated slices and look at the
 * picture, the stores and the result of end_frame. Random engines have fixed seeds, so a failing
 * frame number can be reproduced.
 */
#include "imaging/decoder/frame_decoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/wire/deflate_stream.h"
#include "imaging/decoder/decoder_test_util.h"
#include "imaging/encoder/encoder_test_util.h"
#include "imaging/encoder/tile_codec.h"
#include "imaging/kernels/colour_kernel_table.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes allocated now.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace imaging {
namespace {

using test::blank_picture;
using test::copy_of;
using test::round_trip_t;

// Sets the raw fields without going through a quality level, so tests can build combinations that
// valid_slice_quality must refuse.
image_quality_t bits(std::uint32_t subsampling, std::uint8_t ybits, std::uint8_t cbits) {
  image_quality_t quality;
  quality.set_bits(subsampling, ybits, cbits);
  return quality;
}

bool equal_pictures(const image_t& a, const image_t& b) {
  // The size comes from the first picture only, so callers pass two pictures of equal size.
  return test::same_pixels(a, b, 0, 0, 0, 0, a.width(), a.height());
}

// A desktop: a background, a few windows of text, a gradient panel.
image_t desktop(std::int32_t width, std::int32_t height, std::mt19937& engine) {
  image_t image = blank_picture(width, height);
  test::fill_rect(image, 0, 0, width, height, 0x3A6EA5);
  // The panel needs a height of at least 40. Its grey rises in steps across the width: halfway x *
  // 15 / width is 7, which gives 0x707070 + 0x202020 = 0x909090.
  for (std::int32_t x = 0; x < width; ++x) {
    test::fill_rect(image, x, height - 40, 1, 40, 0x101010 * (x * 15 / width) + 0x202020);
  }
  for (int i = 0; i < 3; ++i) {
    // The left edge stays below half the width and a window is half the width wide, so it never
    // crosses the right border.
    const std::int32_t x = static_cast<std::int32_t>(engine() % (width / 2));
    const std::int32_t y = static_cast<std::int32_t>(engine() % (height / 2));
    test::fill_rect(image, x, y, width / 2, 18, 0xD0D8E0);
    test::text_rect(image, x, y + 18, width / 2, height / 3, engine);
  }
  return image;
}

// One random step of a screen: painting, a move, or an older picture again.
// Desktop-like steps paint no noise.
image_t next_frame(const image_t& before, const std::vector<image_t>& history, std::mt19937& engine,
                   move_offset_t& offset, bool desktop_like = false) {
  // Cleared first, so that painted and repeated frames report no move to the encoder.
  offset = {};
  const std::int32_t w = before.width();
  const std::int32_t h = before.height();
  // Gives 0 to n - 1, so n must be positive.
  const auto any = [&](std::int32_t n) { return static_cast<std::int32_t>(engine() % n); };
  // One step in four paints, two in four move the picture and one brings back an older frame.
  switch (engine() % 4) {
    case 0: {
      image_t frame = copy_of(before);
      for (int i = 0, n = 1 + any(4); i < n; ++i) {
        const std::int32_t x = any(w), y = any(h), rw = 1 + any(120), rh = 1 + any(90);
        // With two choices instead of three the default branch, the noise, cannot be reached.
        switch (engine() % (desktop_like ? 2 : 3)) {
          case 0:
            test::fill_rect(frame, x, y, rw, rh, engine() & 0xFFFFFF);
            break;
          case 1:
            test::text_rect(frame, x, y, rw, rh, engine);
            break;
          default:
            test::noise_rect(frame, x, y, rw, rh, engine);
        }
      }
      return frame;
    }
    case 1:
    case 2: {
      // Either a scroll straight up by 16 to 55 pixels, or a shift of -30 to 30 on both axes that
      // seldom lines up with the 16-pixel blocks.
      offset = engine() % 2 ? move_offset_t{0, -16 - any(40)}
                            : move_offset_t{any(61) - 30, any(61) - 30};
      image_t frame = test::shifted(before, offset, engine() & 0xFFFFFF);
      // Half of the moved frames also get a small painted patch, so that moved and sent blocks
      // meet in one frame.
      if (engine() % 2) test::fill_rect(frame, any(w), any(h), 30, 20, engine() & 0xFFFFFF);
      return frame;
    }
    default:
      // An older picture lets the encoder refer to planes the decoder has already stored. The
      // history must not be empty, or the modulus would divide by zero.
      return copy_of(history[engine() % history.size()]);
  }
}

TEST(FrameDecoderRoundTrip, LosslessThroughPacketBytesOverRandomFrames) {
  std::mt19937 engine(47);
  // 520 is 8 * 64 + 8 and 300 is 4 * 64 + 44, so the grid is 9 x 5 with cut-off tiles on two
  // sides.
  const std::int32_t w = 520, h = 300;  // partial last column and row
  round_trip_t trip(w, h, level_quality(9, subsampling_444), 4);
  image_t before = blank_picture(w, h);
  image_t frame = desktop(w, h, engine);
  // The first frame sends everything, since the decoder has no earlier picture or stored planes to
  // build on.
  ASSERT_TRUE(trip.send(before, frame, {}, change_everything));
  ASSERT_TRUE(equal_pictures(trip.picture(), frame));
  std::vector<image_t> history{copy_of(frame)};
  for (int k = 1; k < 100; ++k) {
    before = frame;
    move_offset_t offset;
    frame = next_frame(before, history, engine, offset);
    history.push_back(copy_of(frame));
    ASSERT_TRUE(trip.send(before, frame, offset, change_incremental)) << "frame " << k;
    // Each frame is built on the one before, so the test stops at the first difference instead of
    // reporting errors that merely follow from it.
    ASSERT_TRUE(equal_pictures(trip.picture(), frame)) << "frame " << k;
  }
  const test::carried_t& carried = trip.carried();
  // Without these counts the test would also pass if the encoder simply sent every block again.
  // They prove that moves and stored planes really took part.
  EXPECT_GT(carried.moved_blocks, 100u);
  EXPECT_GT(carried.luma_from_store, 50u);
  EXPECT_GT(carried.chroma_from_store, 50u);
  EXPECT_EQ(carried.vp8_tiles, 0u);
  // One quality is used throughout, so a stored plane can never lie under a tile of another
  // quality.
  EXPECT_EQ(trip.decoder().quality_mismatches(), 0);
}

TEST(FrameDecoderRoundTrip, Level7At420KeepsDesktopsAbove35Decibels) {
  std::mt19937 engine(7);
  const std::int32_t w = 640, h = 400;
  round_trip_t trip(w, h, level_quality(7, subsampling_420), 2);
  image_t before = blank_picture(w, h);
  image_t frame = desktop(w, h, engine);
  ASSERT_TRUE(trip.send(before, frame, {}, change_everything));
  std::vector<image_t> history{copy_of(frame)};
  for (int k = 0; k < 12; ++k) {
    before = frame;
    move_offset_t offset;
    // Noise is left out, as the bound is meant for desktop content.
    frame = next_frame(before, history, engine, offset, true);
    ASSERT_TRUE(trip.send(before, frame, offset, change_incremental)) << k;
    // With the usual peak of 255, 35 dB is a mean square error of about 20.6, or roughly 4.5
    // levels per sample. A miss in one frame does not stop the run, so all weak frames are listed.
    EXPECT_GE(test::psnr(trip.picture(), frame), 35.0) << k;
  }
}

// A whole 3840x2160 screen of noise, coded for 8 workers, in the codings
// that make the largest tiles: every slice's packet stays within the 1 MiB
// the peer link takes for one entry (a larger one is refused, and the peer
// waits for the frame's missing slice for good), and the frame decodes.
TEST(FrameDecoderRoundTrip, NoiseOnALargeScreenKeepsEverySliceWithinOneLinkEntry) {
  constexpr std::int32_t w = 3840, h = 2160;
  constexpr std::uint64_t link_entry_bytes = 1024 * 1024;
  const struct {
    const char* name;
    image_quality_t quality;
    bool all_lossy;
  } cases[] = {
      {"lossless 4:4:4", level_quality(9, subsampling_444), false},
      {"level 7 4:2:0", level_quality(7, subsampling_420), false},
      {"VP8", level_quality(7, subsampling_420), true},
  };
  std::mt19937 engine(120);
  image_t frame = blank_picture(w, h);
  // Noise hardly compresses: at 4:4:4 the screen is about 24.9 million bytes, so one slice for
  // each of the 8 workers would be near 3.1 million bytes, far over the limit. The encoder has to
  // cut more slices than it has workers.
  test::noise_rect(frame, 0, 0, w, h, engine);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh encoder and decoder, so nothing stored by one coding helps the next.
    round_trip_t trip(w, h, c.quality, 8);
    trip.settings().all_lossy = c.all_lossy;
    trip.settings().lossy_detection = c.all_lossy;
    ASSERT_TRUE(trip.send(blank_picture(w, h), frame, {}, change_everything));
    const test::carried_t& carried = trip.carried();
    // 3840 / 64 is 60 and 2160 / 64 is 33.75, which rounds up to 34 rows.
    EXPECT_EQ(carried.tiles, 60u * 34u);
    EXPECT_LE(carried.largest_slice_bytes, link_entry_bytes);
    // The slice index travels in one byte.
    EXPECT_LE(carried.slices, 255u);
    // Only the 4:4:4 case is lossless; the other two have to decode but cannot match exactly.
    if (c.quality.subsampling() == subsampling_444) {
      EXPECT_TRUE(equal_pictures(trip.picture(), frame));
    }
  }
}

TEST(FrameDecoderRoundTrip, NightModeInvertsTheDrawnLumaOnly) {
  std::mt19937 engine(3);
  const std::int32_t w = 200, h = 130;
  round_trip_t trip(w, h, level_quality(9, subsampling_444), 1);
  trip.decoder().set_night_mode(true);
  const image_t frame = desktop(w, h, engine);
  ASSERT_TRUE(trip.send(blank_picture(w, h), frame, {}, change_everything));
  // Expected: each tile's planes with luma y as (0 - 1 - y) & 0xFF (v = 0 at 8 bits).
  image_t expected = blank_picture(w, h);
  for (std::uint16_t row = 0; row * 64 < h; ++row) {
    for (std::uint16_t column = 0; column * 64 < w; ++column) {
      coded_tile_t tile;
      tile.column = column;
      tile.row = row;
      tile.set_masks(0, 0xFFFF);
      convert_tile(tile, level_quality(9, subsampling_444), frame, colour_kernel_table());
      for (std::uint8_t& y : tile.luma->bytes) y = static_cast<std::uint8_t>(255 - y);
      convert_tile_back(tile, expected, colour_kernel_table());
    }
  }
  EXPECT_TRUE(equal_pictures(trip.picture(), expected));
  // Shows that night mode had an effect at all; a plain picture must not pass for an inverted one.
  EXPECT_FALSE(equal_pictures(trip.picture(), frame));
  // The stores keep the planes as sent.
  trip.decoder().set_night_mode(false);
  // redraw works from the stores alone, so an inverted plane that had slipped into them would show
  // up here.
  image_t redrawn = blank_picture(w, h);
  trip.decoder().redraw(redrawn);
  EXPECT_TRUE(equal_pictures(redrawn, frame));
}

// Grey pixels keep their chroma at zero, so inverted luma stays a colour
// the picture can hold and converts back exactly.
image_t grey(const image_t& image) {
  image_t out = copy_of(image);
  for (std::int32_t y = 0; y < out.height(); ++y) {
    for (std::int32_t x = 0; x < out.width(); ++x) {
      std::uint8_t* p = out.pixel(x, y);
      // The sum is an int and at most 765, so the mean always fits a byte. The fourth byte of the
      // pixel is left alone.
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
    }
  }
  return out;
}

// Tiles with moved blocks take their planes back from the drawn picture,
// which night mode inverted: the stores must still hold them as sent.
TEST(FrameDecoderRoundTrip, NightModeStoresMovedTilesAsSent) {
  std::mt19937 engine(17);
  const std::int32_t w = 256, h = 192;
  round_trip_t trip(w, h, level_quality(9, subsampling_444), 2);
  trip.decoder().set_night_mode(true);
  const image_t first = grey(desktop(w, h, engine));
  ASSERT_TRUE(trip.send(blank_picture(w, h), first, {}, change_everything));
  // The content moves up by 32 pixels, which is two whole block rows, so blocks can be coded as
  // moves.
  const move_offset_t offset{0, -32};
  // The strip uncovered at the bottom is grey too, as the exact way back through inverted luma
  // depends on it.
  const image_t moved = test::shifted(first, offset, 0x555555);
  ASSERT_TRUE(trip.send(first, moved, offset, change_incremental));
  // If the encoder had sent the blocks instead, the read-back from the inverted picture would
  // never run and the test would prove nothing.
  ASSERT_GT(trip.carried().moved_blocks, 0u);
  trip.decoder().set_night_mode(false);
  image_t redrawn = blank_picture(w, h);
  trip.decoder().redraw(redrawn);
  EXPECT_TRUE(equal_pictures(redrawn, moved));
}

// One slice naming every tile position as moved: no stream bytes, a stored
// plane pair per tile.
std::unique_ptr<encoder_slice_t> moved_slice(std::uint32_t columns, std::uint32_t rows,
                                             std::uint8_t index) {
  auto slice = std::make_unique<encoder_slice_t>(columns * rows);
  slice->set_quality(level_quality(9, subsampling_444));
  slice->index = index;
  for (std::uint32_t row = 0; row < rows; ++row) {
    for (std::uint32_t column = 0; column < columns; ++column) {
      // The low half of the value is the keep mask and the high half the change mask, so 0xFFFF
      // keeps all 16 blocks and sends none.
      slice->push(static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row), 0xFFFF);
      coded_tile_t& tile = slice->record(slice->count() - 1);
      // A different slot for each tile, so no pending plane of the slice replaces another and
      // pending_count shows every copy.
      tile.luma_slot = row * columns + column;
      tile.chroma_slot = tile.luma_slot;
    }
  }
  return slice;
}

// A frame holds each tile position once: slices beyond what the grid holds
// are refused before their planes are copied, whatever their count.
TEST(FrameDecoder, PendingPlanesStayWithinOnePictureOfTheAnnouncedSize) {
  const std::int32_t w = 200, h = 140;  // a grid of 4 x 3
  frame_decoder_t decoder;
  decoder.resize(w, h);
  const std::uint32_t positions = 4 * 3;
  image_t picture = blank_picture(w, h);
  const image_t previous = blank_picture(w, h);
  std::uint32_t accepted = 0;
  for (std::uint8_t i = 0; i < 40; ++i) {
    // Four stream indices take turns, which shows that the budget belongs to the frame and not to
    // an index.
    auto slice = moved_slice(4, 3, static_cast<std::uint8_t>(i % 4));
    if (decoder.decode_slice(*slice, picture, previous)) ++accepted;
    ASSERT_LE(decoder.luma_store().pending_count(), positions) << int(i);
    ASSERT_LE(decoder.chroma_store().pending_count(), positions) << int(i);
  }
  // The first slice takes all 12 positions; the 39 after it find none left and mark the frame as
  // dropped.
  EXPECT_EQ(accepted, 1u);
  EXPECT_FALSE(decoder.end_frame());
  // Partial slices add up to the grid, not beyond it; the next frame starts afresh.
  for (int frame = 0; frame < 2; ++frame) {
    // Here 4 + 8 tiles use up the 12 positions, so the 12 of half are refused. After end_frame the
    // same slice is accepted, and it can be passed again because it has no stream bytes to use up.
    auto half = moved_slice(4, 3, 0);
    auto top = moved_slice(4, 1, 1);
    auto rest = moved_slice(4, 2, 2);
    EXPECT_TRUE(decoder.decode_slice(*top, picture, previous)) << frame;
    EXPECT_TRUE(decoder.decode_slice(*rest, picture, previous)) << frame;
    EXPECT_FALSE(decoder.decode_slice(*half, picture, previous)) << frame;
    EXPECT_FALSE(decoder.end_frame()) << frame;
    EXPECT_TRUE(decoder.decode_slice(*half, picture, previous)) << frame;
    EXPECT_TRUE(decoder.end_frame()) << frame;
  }
}

// Tiles drawn from stored slots alone carry no stream bytes, so nothing but
// the count stops a slice that names more of them than the grid has cells.
TEST(FrameDecoder, ASliceOfSlotOnlyTilesBeyondTheGridIsRefusedWhole) {
  const std::int32_t w = 200, h = 140;  // a grid of 4 x 3
  const std::uint32_t positions = 4 * 3;
  // 13 tiles are one too many, and 48 name every cell four times.
  for (const std::uint32_t count : {positions + 1, 4 * positions}) {
    SCOPED_TRACE(count);
    frame_decoder_t decoder;
    decoder.resize(w, h);
    encoder_slice_t slice(count);
    slice.set_quality(level_quality(9, subsampling_444));
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t cell = i % positions;
      // Both masks are 0, so no block is sent; the flags below make the planes come from the
      // slots.
      slice.push(static_cast<std::uint16_t>(cell % 4), static_cast<std::uint16_t>(cell / 4), 0);
      coded_tile_t& tile = slice.record(i);
      tile.flags |= tile_flag_luma_slot | tile_flag_chroma_slot;
      tile.luma_slot = i;
      tile.chroma_slot = i;
    }
    image_t picture = blank_picture(w, h);
    const image_t previous = blank_picture(w, h);
    EXPECT_FALSE(decoder.decode_slice(slice, picture, previous));
    // Zero pending planes show that the slice was refused before its first tile was handled, not
    // partway through.
    EXPECT_EQ(decoder.luma_store().pending_count(), 0u);
    EXPECT_EQ(decoder.chroma_store().pending_count(), 0u);
    EXPECT_TRUE(equal_pictures(picture, blank_picture(w, h)));
    EXPECT_FALSE(decoder.end_frame());
    // The frame after it still has the whole grid.
    EXPECT_TRUE(decoder.decode_slice(*moved_slice(4, 3, 0), picture, previous));
  }
}

// A VP8 tile whose key frame claims 16383 x 16383: the slice is dropped
// before libvpx sizes anything for it.
TEST(FrameDecoder, Vp8KeyFramesLargerThanATileDropTheSlice) {
  vp8_encoder_t encoder(40);
  // One 64 x 64 luma plane and two chroma planes of 32 x 32, the latter both read from the same
  // buffer.
  std::vector<std::uint8_t> luma(4096, 90), chroma(1024, 128);
  base::byte_buffer_t record;
  encoder.encode_tile(luma.data(), chroma.data(), chroma.data(), record, true);
  // The patch below writes up to byte 13.
  ASSERT_GE(record.size(), 14u);
  std::uint8_t* bytes = record.peek(record.size());
  // A VP8 key frame holds its width and then its height as 14-bit little-endian values. ff 3f
  // reads as 0x3FFF, which is 16383.
  for (int i : {10, 12}) {
    bytes[i] = 0xff;
    bytes[i + 1] = 0x3f;
  }
  frame_decoder_t decoder;
  const std::int32_t w = 1024, h = 1024;
  decoder.resize(w, h);
  image_t picture = blank_picture(w, h);
  const image_t previous = blank_picture(w, h);
#if defined(__SANITIZE_ADDRESS__)
  const std::size_t before = __sanitizer_get_current_allocated_bytes();
#endif
  // Every column is another tile position and so gets another VP8 decoder, so buffers wrongly
  // sized for the claim would add up 16 times.
  for (std::uint16_t column = 0; column < 16; ++column) {
    encoder_slice_t slice(1);
    slice.set_quality(level_quality(9, subsampling_420));
    // The high half sets the change bits of all 16 blocks; the flag then marks the tile as VP8.
    slice.push(column, 0, static_cast<std::int32_t>(0xFFFF0000u));
    slice.record(0).flags = tile_flag_vp8;
    slice.out(2).append(record.peek(record.size()), record.size());
    EXPECT_FALSE(decoder.decode_slice(slice, picture, previous)) << column;
  }
#if defined(__SANITIZE_ADDRESS__)
  // A single 4:2:0 frame of 16383 x 16383 takes about 400 million bytes, so even one such
  // allocation would break the 64 MiB bound.
  EXPECT_LT(__sanitizer_get_current_allocated_bytes(), before + (std::size_t{64} << 20));
#endif
  EXPECT_FALSE(decoder.end_frame());
  EXPECT_TRUE(equal_pictures(picture, blank_picture(w, h)));
}

// The viewer's queue may hand the slices of one frame to several workers.
TEST(FrameDecoder, SlicesOfOneFrameDecodeOnSeveralThreadsAtOnce) {
  constexpr std::int32_t w = 640, h = 400;
  constexpr std::uint32_t slices = 4;
  std::mt19937 engine(61);
  frame_coder_t coder(slices);
  encoder_settings_t settings;
  settings.suspended = false;
  settings.quality = level_quality(9, subsampling_444);
  settings.lossy_detection = false;
  // Done once before the rounds: each stream index carries its deflate state from round to round,
  // just as the decoder does.
  coder.epoch().reconfigure({w, h, format_bgrx, w * 4}, true, true, settings.quality, false);
  frame_decoder_t decoder;
  decoder.resize(w, h);
  image_t picture = blank_picture(w, h);
  const image_t previous = blank_picture(w, h);
  for (int round = 0; round < 6; ++round) {
    image_t frame = blank_picture(w, h);
    test::noise_rect(frame, 0, 0, w, h, engine);
    frame_input_t input;
    input.image = frame;
    settings.change_type = change_everything;
    std::vector<std::unique_ptr<encoder_slice_t>> received;
    coder.code_frame(input, settings, [&](encoder_slice_t& slice, std::uint32_t) {
      // The slices pass through real packet bytes, so the decoder sees what a receiver would build
      // from them.
      auto back = app::test::read_packet_as<app::frame_update_packet_t>(
          app::test::packet_bytes(app::frame_update_packet_t(7, slices, 0, slice_update(slice))));
      // Inside the lambda a failed ASSERT only leaves the lambda. The slice is then missing from
      // the list, and the size check after the loop ends the test.
      ASSERT_TRUE(back);
      read_slice_update(back->update, received.emplace_back());
    });
    ASSERT_EQ(received.size(), slices);
    std::atomic<std::uint32_t> waiting{slices};
    std::atomic<std::uint32_t> decoded{0};
    std::vector<std::thread> threads;
    for (auto& slice : received) {
      // The pointer is copied into the closure, because the loop variable is bound to the next
      // slice while the thread is still running.
      threads.emplace_back([&, s = slice.get()] {
        // Bounded: the threads start together or, at worst, a second late.
        --waiting;
        const auto start = std::chrono::steady_clock::now();
        while (waiting.load() != 0 &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
        }
        if (decoder.decode_slice(*s, picture, previous)) ++decoded;
      });
    }
    // end_frame and the comparison have to wait for all threads, which write to the one shared
    // picture.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(decoded.load(), slices) << "round " << round;
    EXPECT_TRUE(decoder.end_frame()) << "round " << round;
    EXPECT_TRUE(equal_pictures(picture, frame)) << "round " << round;
  }
}

TEST(FrameDecoder, RedrawCoversThePartialLastColumnAndRow) {
  std::mt19937 engine(11);
  // 150 is 2 * 64 + 22 and 70 is 64 + 6, so the last column and the last row are both cut off.
  const std::int32_t w = 150, h = 70;
  round_trip_t trip(w, h, level_quality(9, subsampling_444), 2);
  const image_t frame = desktop(w, h, engine);
  ASSERT_TRUE(trip.send(blank_picture(w, h), frame, {}, change_everything));
  image_t redrawn = blank_picture(w, h);
  trip.decoder().redraw(redrawn);
  EXPECT_TRUE(equal_pictures(redrawn, frame));
  // 150 pixels need 10 blocks of 16 and 70 need 5; block_extent adds one each way.
  EXPECT_EQ(trip.decoder().block_extent().width(), 11);
  EXPECT_EQ(trip.decoder().block_extent().height(), 6);
}

TEST(FrameDecoder, ResizeStartsNewStreamsForTheNextSlices) {
  std::mt19937 engine(5);
  const std::int32_t w = 128, h = 64;
  const image_quality_t quality = level_quality(9, subsampling_444);
  frame_coder_t coder(1);
  frame_decoder_t decoder;
  const auto frame_of = [&](const image_t& frame, bool renew_sender, bool resize_receiver) {
    if (renew_sender)
      coder.epoch().reconfigure({w, h, format_bgrx, w * 4}, true, true, quality, false);
    if (resize_receiver) decoder.resize(w, h);
    // A picture of 128 x 64 has 8 x 4 blocks, all marked as changed here.
    const std::vector<std::uint8_t> changed(8 * 4, 1);
    frame_input_t input;
    input.image = frame;
    input.changed = changed;
    input.columns = 8;
    input.rows = 4;
    encoder_settings_t settings;
    settings.quality = quality;
    image_t picture = blank_picture(w, h);
    const image_t previous = blank_picture(w, h);
    bool ok = true;
    coder.code_frame(input, settings, [&](encoder_slice_t& slice, std::uint32_t) {
      // The decode call stands first, so a slice is still decoded after an earlier one has failed.
      ok = decoder.decode_slice(slice, picture, previous) && ok;
    });
    // end_frame comes first in the chain and therefore always runs, which clears the dropped mark
    // before the next call. The picture starts blank each time, so missing tiles show.
    return decoder.end_frame() && ok && equal_pictures(picture, frame);
  };
  EXPECT_TRUE(frame_of(desktop(w, h, engine), true, true));
  // Neither side is renewed, so this frame continues the streams of the first one.
  EXPECT_TRUE(frame_of(desktop(w, h, engine), false, false));
  // A fresh sender stream against the receiver's running one: dropped.
  EXPECT_FALSE(frame_of(desktop(w, h, engine), true, false));
  // Renewing both sides together recovers from the failure before.
  EXPECT_TRUE(frame_of(desktop(w, h, engine), true, true));
}

// A hand-made slice of one 4:4:4 tile at (0, 0) whose blocks are sent as the
// masks say, packed from `source`.
struct hand_slice_t {
  hand_slice_t(const image_t& source, std::uint16_t keep, std::uint16_t change)
      : slice(8), luma(slice.out(0)), chroma(slice.out(1)) {
    // The single tile is pushed with empty masks and gets its real ones before convert_tile and
    // the packing read them.
    const image_quality_t quality = level_quality(9, subsampling_444);
    slice.set_quality(quality);
    slice.push(0, 0, 0);
    coded_tile_t& tile = slice.record(0);
    tile.set_masks(keep, change);
    convert_tile(tile, quality, source, colour_kernel_table());
    pack_luma(tile, luma);
    pack_chroma(tile, chroma);
    // Deflate may hold back output until it is flushed; without this the decoder would find the
    // streams short.
    luma.flush();
    chroma.flush();
  }
  // The order of the members matters: both deflate streams are constructed on buffers of the
  // slice, so it has to be declared before them.
  encoder_slice_t slice;
  base::deflate_stream_t luma;
  base::deflate_stream_t chroma;
};

TEST(FrameDecoder, BlocksOfTheSecondOffsetAreNeitherCopiedNorUnpacked) {
  std::mt19937 engine(9);
  const image_t source = desktop(64, 64, engine);
  image_t picture = blank_picture(64, 64);
  test::fill_rect(picture, 0, 0, 64, 64, 0x123456);
  const image_t previous = copy_of(source);
  frame_decoder_t decoder;
  decoder.resize(64, 64);
  // Block 0 kept with its change bit (second offset); block 1 moved by the
  // first offset (0, 0); the rest sent.
  hand_slice_t hand(source, 0x0003, 0xFFFD);
  hand.slice.move_count = 2;
  ASSERT_TRUE(decoder.decode_slice(hand.slice, picture, previous));
  EXPECT_TRUE(decoder.end_frame());
  // The fill 0x123456 as it lies in memory, blue byte first.
  std::uint8_t untouched[3] = {0x56, 0x34, 0x12};
  EXPECT_EQ(std::memcmp(picture.pixel(5, 5), untouched, 3), 0);
  // Blocks 1 to 3 of the top row: the first came by the move, the other two through the streams.
  EXPECT_TRUE(test::same_pixels(picture, source, 16, 0, 16, 0, 48, 16));
  EXPECT_TRUE(test::same_pixels(picture, source, 0, 16, 0, 16, 64, 48));
}

TEST(FrameDecoder, RefusedSlicesDrawNothingAndEndTheFrameUnclean) {
  std::mt19937 engine(13);
  const image_t source = desktop(64, 64, engine);
  struct case_t {
    const char* what;
    std::function<void(encoder_slice_t&)> spoil;
  };
  // Every entry breaks one rule of an otherwise valid slice, so a refusal can be traced to a
  // single check.
  const case_t cases[] = {
      {"column outside", [](encoder_slice_t& s) { s.record(0).column = 2; }},
      {"row outside", [](encoder_slice_t& s) { s.record(0).row = 2; }},
      {"luma slot", [](encoder_slice_t& s) { s.record(0).luma_slot = 65536; }},
      {"chroma slot", [](encoder_slice_t& s) { s.record(0).chroma_slot = 70000; }},
      {"ybits 0", [](encoder_slice_t& s) { s.set_quality(bits(1, 0, 8)); }},
      {"ybits 9", [](encoder_slice_t& s) { s.set_quality(bits(1, 9, 8)); }},
      {"cbits 10", [](encoder_slice_t& s) { s.set_quality(bits(1, 8, 10)); }},
      {"cbits 9 at 4:2:0", [](encoder_slice_t& s) { s.set_quality(bits(0, 8, 9)); }},
      {"subsampling 2", [](encoder_slice_t& s) { s.set_quality(bits(2, 8, 8)); }},
      {"three offsets", [](encoder_slice_t& s) { s.move_count = 3; }},
      {"more tiles than the grid",
       [](encoder_slice_t& s) {
         // With the tile the slice starts with, this makes 5 tiles, still within the 8 it has room
         // for.
         for (int i = 0; i < 4; ++i) s.push(0, 0, static_cast<std::int32_t>(0xFFFF0000u));
       }},
  };
  for (const case_t& c : cases) {
    frame_decoder_t decoder;
    decoder.resize(64, 64);
    hand_slice_t hand(source, 0, 0xFFFF);
    // The slice is spoiled after packing, so its streams still hold proper data that the decoder
    // reads and throws away.
    c.spoil(hand.slice);
    image_t picture = blank_picture(64, 64);
    EXPECT_FALSE(decoder.decode_slice(hand.slice, picture, source)) << c.what;
    EXPECT_FALSE(decoder.end_frame()) << c.what;
    EXPECT_TRUE(equal_pictures(picture, blank_picture(64, 64))) << c.what;
    // The untouched tile would have stored its luma in slot 0, so an empty slot shows that nothing
    // was committed.
    EXPECT_EQ(decoder.luma_store().at(0), nullptr) << c.what;
    // The next frame is clean again.
    EXPECT_TRUE(decoder.end_frame()) << c.what;
  }
  // No resize was called, so there is no grid and even a well-formed slice is refused.
  frame_decoder_t unsized;
  hand_slice_t hand(source, 0, 0xFFFF);
  image_t picture = blank_picture(64, 64);
  EXPECT_FALSE(unsized.decode_slice(hand.slice, picture, source));
}

TEST(FrameDecoder, MalformedPacketsNeverCrash) {
  std::mt19937 engine(21);
  const std::int32_t w = 200, h = 140;
  // Packets of a few real frames to mutate.
  std::vector<app::test::bytes_t> packets;
  {
    frame_coder_t coder(2);
    coder.epoch().reconfigure({w, h, format_bgrx, w * 4}, true, true,
                              level_quality(7, subsampling_420), false);
    image_t before = blank_picture(w, h);
    // The history starts with the blank picture, so next_frame has something to pick from in its
    // first step.
    std::vector<image_t> history{copy_of(before)};
    for (int k = 0; k < 6; ++k) {
      move_offset_t offset;
      image_t frame = next_frame(before, history, engine, offset);
      // Real block comparisons are used, so the packets hold sent, moved and unchanged blocks and
      // the mutations reach each of these paths.
      const test::block_changes_t changes = test::compare_blocks(before, frame, offset);
      frame_input_t input{
          frame, changes.changed, changes.moved, changes.columns, changes.rows, offset, {}, 0};
      encoder_settings_t settings;
      settings.quality = level_quality(7, subsampling_420);
      coder.code_frame(input, settings, [&](encoder_slice_t& slice, std::uint32_t n) {
        packets.push_back(app::test::packet_bytes(
            app::frame_update_packet_t(0, static_cast<std::uint8_t>(n), 0, slice_update(slice))));
      });
      before = frame;
      history.push_back(copy_of(frame));
    }
  }
  ASSERT_FALSE(packets.empty());
  frame_decoder_t decoder;
  decoder.resize(w, h);
  image_t picture = blank_picture(w, h);
  const image_t previous = blank_picture(w, h);
  std::unique_ptr<encoder_slice_t> slice;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int decoded = 0;
  // The time limit keeps slow builds to about three seconds; fast ones stop at 20000 runs.
  for (int run = 0; run < 20000 && std::chrono::steady_clock::now() < until; ++run) {
    app::test::bytes_t bytes = packets[engine() % packets.size()];
    for (int m = 0, n = 1 + static_cast<int>(engine() % 4); m < n; ++m) {
      // Byte 0 is never changed. One to four of the other bytes are overwritten, and a new value
      // may happen to equal the old one.
      bytes[1 + engine() % (bytes.size() - 1)] = static_cast<std::uint8_t>(engine());
    }
    // About one packet in eight is also cut to a random length of at least one byte.
    if (engine() % 8 == 0) bytes.resize(1 + engine() % bytes.size());
    auto packet = app::test::read_packet_as<app::frame_update_packet_t>(bytes, false);
    if (!packet) continue;
    // The same slice object is handed in on each run, so leftovers of an earlier mutated packet
    // are part of the test.
    read_slice_update(packet->update, slice);
    decoded += decoder.decode_slice(*slice, picture, previous) ? 1 : 0;
    // Ending frames now and then frees the tile budget, which would otherwise soon refuse every
    // slice, and commits planes that later slices can refer to.
    if (run % 5 == 0) decoder.end_frame();
    // The size survives a reset, so decoding goes on at once with empty stores and new streams.
    if (run % 97 == 0) decoder.reset_decoder();
  }
  // The number of decoded slices is only reported. The test passes if the loop ends without a
  // crash or an escaping exception.
  SUCCEED() << decoded << " mutated slices decoded";
}

}  // namespace
}  // namespace imaging
