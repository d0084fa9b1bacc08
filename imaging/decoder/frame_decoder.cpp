/*
 * Decodes slices of 64 x 64 tiles into a picture and keeps the planes and slots that later slices
 * may refer to. decode_slice checks a slice, inflates its streams, fills the planes of its tiles,
 * copies moved blocks from the previous picture and then draws. New planes and tile states stay
 * pending until end_frame, so the slices of one frame all build on the frame before. slices_mutex_
 * guards the per-frame counters and the decoded list, streams_mutex_ the list of stream pairs.
 * resize has to come first, since without a grid slices are refused.
 */
#include "imaging/decoder/frame_decoder.h"

#include <array>

#include "imaging/encoder/tile_codec.h"
#include "imaging/kernels/colour_kernel_table.h"

namespace imaging {

namespace {

// Larger pictures than this are refused: a slice's tiles hold their planes
// until it is drawn, so the grid bounds what one slice may allocate.
constexpr std::uint32_t max_picture_side = 16384;

// One bit for each 16 x 16 block of a tile, numbered 4 * row + column, so bit 5 is the second
// block of the second row.
constexpr std::uint16_t all_blocks = 0xFFFF;

// Drawn once everything the luma plane holds; v = 1 << ybits, 0 at 8 bits.
std::uint8_t invert_value(const coded_tile_t& tile) {
  // At 7 bits the shift gives 128; at 8 bits it gives 256, which the mask turns into 0.
  return static_cast<std::uint8_t>((1u << tile.luma->quality.ybits()) & 0xFF);
}

// The sum is taken in 64 bits so that a value near the 32-bit limit cannot wrap. 150 gives 165 /
// 16 = 10, and 0 gives 0.
std::uint32_t ceil16(std::uint32_t value) {
  return static_cast<std::uint32_t>((std::uint64_t{value} + 15) / 16);
}

}  // namespace

bool valid_slice_quality(const image_quality_t& quality) {
  const std::uint32_t subsampling = quality.subsampling();
  if (subsampling != subsampling_420 && subsampling != subsampling_444) return false;
  if (quality.ybits() < 1 || quality.ybits() > 8) return false;
  const std::uint8_t max_cbits = subsampling == subsampling_420 ? 8 : 9;
  return quality.cbits() >= 1 && quality.cbits() <= max_cbits;
}

frame_decoder_t::frame_decoder_t() : logger_("frame_decoder") {}

frame_decoder_t::~frame_decoder_t() = default;

bool frame_decoder_t::check_slice(const decoder_slice_t& slice) {
  // This test has to stay first, as the checks after it dereference grid_.
  if (!grid_) {
    logger_.warning("Slice before the picture size is known.");
    return false;
  }
  if (!valid_slice_quality(slice.quality())) {
    logger_.warning("Slice with %s refused.", slice.quality().describe().c_str());
    return false;
  }
  if (slice.count() > std::size_t{grid_->columns()} * grid_->rows()) {
    logger_.warning("Slice of %u tiles for a grid of %ux%u refused.", slice.count(),
                    grid_->columns(), grid_->rows());
    return false;
  }
  if (slice.move_count > slice.moves.size()) {
    logger_.warning("Slice with %u move offsets refused.", slice.move_count);
    return false;
  }
  // Later steps index the grid, the VP8 decoders and the stores with these numbers and do not test
  // them again.
  for (std::uint32_t i = 0; i < slice.count(); ++i) {
    const coded_tile_t& tile = slice.record(i);
    if (tile.column >= grid_->columns() || tile.row >= grid_->rows()) {
      logger_.warning("Tile (%u, %u) outside the %ux%u tile grid.", tile.column, tile.row,
                      grid_->columns(), grid_->rows());
      return false;
    }
    if (tile.luma_slot >= luma_store_t::slot_count ||
        tile.chroma_slot >= chroma_store_t::slot_count) {
      logger_.warning("Tile slots %u/%u beyond the stores.", tile.luma_slot, tile.chroma_slot);
      return false;
    }
  }
  return true;
}

// The list holds pointers, so a returned reference stays valid while another thread makes the list
// grow. The lock covers the lookup only: slices that decode at the same time need different
// indices, or they would share one inflate state.
frame_decoder_t::stream_pair_t& frame_decoder_t::stream_pair(std::uint8_t index) {
  std::lock_guard lock(streams_mutex_);
  while (streams_.size() <= index) streams_.push_back(std::make_unique<stream_pair_t>());
  return *streams_[index];
}

void frame_decoder_t::count_mismatch(const image_quality_t& stored, const image_quality_t& tile) {
  // The atomic increment gives each caller a count of its own, so one thread alone logs a given
  // step. Warnings come at counts 1, 51, 101 and so on.
  const std::int32_t count = ++mismatches_;
  if ((count - 1) % 50 != 0) return;
  if (count == 1) {
    logger_.warning("Stored plane of %s under a tile of %s.", stored.describe().c_str(),
                    tile.describe().c_str());
  } else {
    logger_.warning("%i stored planes of another quality so far (%s under %s).", count,
                    stored.describe().c_str(), tile.describe().c_str());
  }
}

// The tile's previous planes for the blocks that are neither sent nor moved.
void frame_decoder_t::base_planes(coded_tile_t& tile) {
  // The grid still describes the last finished frame, because the slices of this frame enter it
  // only in end_frame.
  const std::size_t at = grid_->index(tile.column, tile.row);
  const bool known = grid_->changed(at);
  const auto take = [&](const auto& store, std::uint32_t slot, auto& plane, bool held) {
    // A plane that came whole from a slot is complete already and must not be overwritten with the
    // older one.
    if (held) return;
    const auto* stored = known ? store.at(slot) : nullptr;
    if (stored == nullptr || plane_bytes(*stored) != plane_bytes(plane)) {
      logger_.error("No stored plane in slot %u for tile (%u, %u).", slot, tile.column, tile.row);
      return;
    }
    // Planes of equal size but other bit depths are still used; the mismatch is only counted.
    if (stored->quality.differs(plane.quality)) count_mismatch(stored->quality, plane.quality);
    plane = *stored;
  };
  take(luma_store_, grid_->third(at), *tile.luma, (tile.flags & tile_flag_luma_slot) != 0);
  take(chroma_store_, grid_->fourth(at), *tile.chroma, (tile.flags & tile_flag_chroma_slot) != 0);
}

// The order matters: whole planes from slots first, then the older planes as a base, then the sent
// blocks unpacked over that base. The spans are shared by all tiles of the slice, so tiles must be
// decoded in slice order.
void frame_decoder_t::decode_planes(coded_tile_t& tile, std::span<const std::uint8_t>& luma,
                                    std::span<const std::uint8_t>& chroma) {
  if ((tile.flags & tile_flag_luma_slot) != 0 && !luma_store_.copy_to(tile.luma_slot, *tile.luma)) {
    logger_.error("No stored luma plane in slot %u.", tile.luma_slot);
  }
  if ((tile.flags & tile_flag_chroma_slot) != 0) {
    const chroma_planes_t* stored = chroma_store_.at(tile.chroma_slot);
    if (stored == nullptr || plane_bytes(*stored) != plane_bytes(*tile.chroma)) {
      logger_.error("No stored chroma plane of this size in slot %u.", tile.chroma_slot);
    } else {
      *tile.chroma = *stored;
    }
  }
  // Both masks together leave out exactly the blocks that are neither sent nor moved. With keep
  // 0x0003 and change 0xFFFC nothing is left out and no base is needed.
  if ((tile.keep_mask() | tile.change_mask()) != all_blocks) base_planes(tile);
  if ((tile.flags & tile_flag_luma_slot) == 0) unpack_luma(tile, luma);
  if ((tile.flags & tile_flag_chroma_slot) == 0) unpack_chroma(tile, chroma);
}

// One read per stream instead of one per plane: each read costs zlib a copy
// of its output into the window, and small reads cost the call overhead.
void frame_decoder_t::inflate_slice(const decoder_slice_t& slice, stream_pair_t& streams,
                                    std::vector<std::uint8_t>& luma_bytes,
                                    std::vector<std::uint8_t>& chroma_bytes) {
  // The packed sizes follow from the masks alone, so both totals are known before a byte is
  // inflated.
  std::size_t luma = 0;
  std::size_t chroma = 0;
  const std::uint32_t subsampling = slice.quality().subsampling();
  for (std::uint32_t i = 0; i < slice.count(); ++i) {
    const coded_tile_t& tile = slice.record(i);
    // VP8 tiles take their data from the slice's third buffer and add nothing to these two
    // streams.
    if (tile.vp8()) continue;
    if ((tile.flags & tile_flag_luma_slot) == 0) luma += packed_luma_bytes(tile.sent_mask());
    if ((tile.flags & tile_flag_chroma_slot) == 0) {
      chroma += 2 * std::size_t{packed_chroma_plane_bytes(tile.sent_mask(), subsampling)};
    }
  }
  const auto read = [](base::inflate_stream_t& stream, std::vector<std::uint8_t>& out,
                       std::size_t n) {
    out.resize(n);
    if (n == 0) return;
    stream.read(out.data(), static_cast<std::uint32_t>(n));
    // Space left in the output means the input ran out early. Throwing here, before a tile is
    // unpacked, keeps a short stream from giving half-filled planes.
    if (stream.output_left() != 0) throw tile_stream_exception_t("slice stream ends inside a tile");
  };
  read(streams.luma, luma_bytes, luma);
  read(streams.chroma, chroma_bytes, chroma);
}

// Reads what the slice's streams hold beyond its tiles (the end of the
// sender's flush), so the next slice of this index starts where the
// sender's next one does. A slice decodes to at most a whole plane per tile.
void frame_decoder_t::drain(stream_pair_t& streams, const decoder_slice_t& slice) {
  std::array<std::uint8_t, 16384> scratch;
  // For a slice of one tile the limit is 2 * 16384 = 32768 bytes per stream. It has to cover whole
  // tiles and not just a flush tail, because a refused slice is read through here from its start.
  const std::uint64_t limit = (std::uint64_t{slice.count()} + 1) * 2 * 8192;
  const auto drain_one = [&](base::inflate_stream_t& stream, base::byte_buffer_t& input) {
    std::uint64_t produced = 0;
    while (!input.empty()) {
      const std::uint32_t before = input.size();
      stream.read(scratch.data(), scratch.size());
      produced += scratch.size() - stream.output_left();
      if (produced > limit) throw tile_stream_exception_t("slice stream holds more than its tiles");
      // No input taken and output space left over means that another read would not get further,
      // so the loop has to end here.
      if (input.size() == before && stream.output_left() != 0) break;
    }
  };
  drain_one(streams.luma, const_cast<decoder_slice_t&>(slice).out(0));
  drain_one(streams.chroma, const_cast<decoder_slice_t&>(slice).out(1));
}

void frame_decoder_t::apply_moves(const decoder_slice_t& slice, image_t& picture,
                                  const image_t& previous) {
  // Neighbouring moved blocks are joined into strips 16 pixels high, to make fewer copies. A tile
  // at column 0, row 0 with its first four bits set gives a single rectangle of 64 x 16.
  std::vector<base::rect_t> moved;
  moved.reserve(std::size_t{slice.count()} * 16);
  for (std::uint32_t i = 0; i < slice.count(); ++i) {
    const coded_tile_t& tile = slice.record(i);
    if (tile.vp8()) continue;
    // Keep set, change clear: moved by the first offset.
    const std::uint16_t first = static_cast<std::uint16_t>(tile.keep_mask() & ~tile.change_mask());
    for (std::int32_t r = 0; r < 4; ++r) {
      for (std::int32_t c = 0; c < 4; ++c) {
        if (((first >> (4 * r + c)) & 1) == 0) continue;
        const std::int32_t x = 64 * tile.column + 16 * c;
        const std::int32_t y = 64 * tile.row + 16 * r;
        // The strip may run on into the next tile, if that tile's first moved block lies right
        // behind the last one on the same pixel row.
        if (!moved.empty() && moved.back().right == x && moved.back().top == y) {
          moved.back().right = x + 16;
        } else {
          moved.push_back({x, y, x + 16, y + 16});
        }
      }
    }
  }
  if (moved.empty()) return;
  // Without an offset the blocks are copied from the same place in the previous picture. A second
  // offset is not applied here.
  const move_offset_t offset = slice.move_count > 0 ? slice.moves[0] : move_offset_t{};
  for (const base::rect_t& to : moved) {
    // Offsets near the int32 limits must not wrap: such sources lie outside anyway.
    const std::int64_t left = std::int64_t{to.left} - offset.dx;
    const std::int64_t top = std::int64_t{to.top} - offset.dy;
    constexpr std::int64_t far = max_picture_side;
    if (left < -far || left > far || top < -far || top > far) {
      continue;
    }
    const base::rect_t from{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                            static_cast<std::int32_t>(left + (to.right - to.left)),
                            static_cast<std::int32_t>(top + 16)};
    // Source and target are different pictures, so no copy can overwrite what a later one still
    // has to read.
    picture.copy_rect_from(previous, from, {to.left, to.top});
  }
}

void frame_decoder_t::draw_tiles(decoder_slice_t& slice, image_t& picture) {
  const colour_kernels_t& table = colour_kernel_table();
  end_simd_guard_t simd;
  for (std::uint32_t i = 0; i < slice.count(); ++i) {
    coded_tile_t& tile = slice.record(i);
    if (!tile.luma || !tile.chroma) continue;
    // Taken before drawing, because convert_tile may refill the planes below and both inversions
    // have to use the same value.
    const std::uint8_t v = invert_value(tile);
    if (night_mode_) invert_luma(tile, v);
    convert_tile_back(tile, picture, table);
    if (tile.vp8()) {
      // Inverting twice with the same value restores the luma. At 8 bits 20 becomes 235 and then
      // 20 again. VP8 planes are restored but do not go into the stores.
      if (night_mode_) invert_luma(tile, v);
      continue;
    }
    if (tile.keep_mask() != 0) {
      // Moved blocks are only in the picture: take the tile's planes from it
      // (drawn inverted in night mode, so stored after inverting them back).
      convert_tile(tile, slice.quality(), picture, table);
    }
    if (night_mode_) invert_luma(tile, v);
    // A plane that was read from a slot is in the store already, so only new planes are queued.
    if ((tile.flags & tile_flag_luma_slot) == 0)
      luma_store_.add_pending(tile.luma_slot, *tile.luma);
    if ((tile.flags & tile_flag_chroma_slot) == 0) {
      chroma_store_.add_pending(tile.chroma_slot, *tile.chroma);
    }
  }
}

bool frame_decoder_t::reserve_tiles(const decoder_slice_t& slice) {
  std::lock_guard lock(slices_mutex_);
  const std::size_t positions = std::size_t{grid_->columns()} * grid_->rows();
  // The tiles of all accepted slices of a frame share one budget. On a grid of 12 positions,
  // slices of 4 and 8 tiles fit and any further tile is refused. A refused slice takes nothing
  // from the budget.
  if (frame_tiles_ + slice.count() > positions) {
    logger_.warning("Slice of %u tiles after %zu of this frame, for a grid of %ux%u, refused.",
                    slice.count(), frame_tiles_, grid_->columns(), grid_->rows());
    return false;
  }
  frame_tiles_ += slice.count();
  return true;
}

bool frame_decoder_t::decode_slice(decoder_slice_t& slice, image_t& picture,
                                   const image_t& previous) {
  // The input is attached before the checks, so that the bytes of a refused slice can still be
  // read through its streams.
  stream_pair_t& streams = stream_pair(slice.index);
  streams.luma.set_input(slice.out(0));
  streams.chroma.set_input(slice.out(1));
  const auto drop = [&]() {
    std::lock_guard lock(slices_mutex_);
    dropped_ = true;
    return false;
  };
  // check_slice must run first: reserve_tiles dereferences the grid and counts the tiles for good
  // until the frame ends.
  if (!check_slice(slice) || !reserve_tiles(slice)) {
    try {
      drain(streams, slice);
    } catch (const base::exception_t& e) {
      // The slice is lost either way, so an error while draining is logged and goes no further.
      logger_.warning("Streams of a refused slice: %s", e.what());
    }
    return drop();
  }
  try {
    // A slice's sent blocks, inflated in one read per stream.
    std::vector<std::uint8_t> luma_bytes;
    std::vector<std::uint8_t> chroma_bytes;
    inflate_slice(slice, streams, luma_bytes, chroma_bytes);
    std::span<const std::uint8_t> luma(luma_bytes);
    std::span<const std::uint8_t> chroma(chroma_bytes);
    // Every tile is decoded before the first one is drawn, so an exception in a late tile leaves
    // the picture untouched.
    for (std::uint32_t i = 0; i < slice.count(); ++i) {
      coded_tile_t& tile = slice.record(i);
      tile.assign_quality(slice.quality());
      if (tile.vp8()) {
        const std::size_t at = std::size_t{tile.row} * vp8_columns_ + tile.column;
        // Decoders are made at the first VP8 tile of a position and kept, since later frames there
        // build on the earlier ones.
        if (!vp8_[at]) vp8_[at] = std::make_unique<vp8_decoder_t>();
        decode_tile_vp8(tile, *vp8_[at], slice.out(2));
        continue;
      }
      decode_planes(tile, luma, chroma);
    }
    drain(streams, slice);
  } catch (const base::exception_t& e) {
    logger_.warning("Slice %u dropped: %s", slice.index, e.what());
    return drop();
  }
  // Moves go first, because draw_tiles reads the moved blocks back from the picture to complete
  // the planes it stores.
  apply_moves(slice, picture, previous);
  draw_tiles(slice, picture);
  std::lock_guard lock(slices_mutex_);
  for (std::uint32_t i = 0; i < slice.count(); ++i) {
    const coded_tile_t& tile = slice.record(i);
    decoded_.push_back({tile.vp8(), tile.column, tile.row, tile.luma_key, tile.chroma_key,
                        tile.luma_slot, tile.chroma_slot});
  }
  return true;
}

bool frame_decoder_t::end_frame() {
  bool dropped = false;
  {
    std::lock_guard lock(slices_mutex_);
    // The slices that did decode are recorded even if another slice of the frame was dropped.
    if (grid_) {
      for (const tile_state_t& entry : decoded_) grid_->set(entry);
    }
    decoded_.clear();
    frame_tiles_ = 0;
    dropped = dropped_;
    dropped_ = false;
  }
  // If either store was resized, both commit with the reset, so the two are always handled alike.
  const bool reset = luma_store_.resized() || chroma_store_.resized();
  // Both results are fetched before they are combined; a short-circuit would skip the chroma
  // commit after a luma failure.
  const bool luma = luma_store_.commit_pending(reset);
  const bool chroma = chroma_store_.commit_pending(reset);
  return luma && chroma && !dropped;
}

// No slice may be decoding during this call, as it replaces the grid and frees stream pairs that
// decode_slice holds by reference.
void frame_decoder_t::resize(std::uint32_t width, std::uint32_t height) {
  if (width > max_picture_side || height > max_picture_side) {
    // A refused size is treated as 0 x 0, so the old grid does not stay in use.
    logger_.warning("Picture of %ux%u refused.", width, height);
    width = 0;
    height = 0;
  }
  block_extent_ = base::extent_t(static_cast<std::int32_t>(ceil16(width) + 1),
                                 static_cast<std::int32_t>(ceil16(height) + 1));
  // Rounded down plus one, which always covers a partial last tile: 150 pixels give 3 columns, and
  // 128 give 3 as well.
  vp8_columns_ = width / 64 + 1;
  vp8_rows_ = height / 64 + 1;
  vp8_.clear();
  vp8_.resize(std::size_t{vp8_columns_} * vp8_rows_);
  grid_ = std::make_unique<tile_state_grid_t>(width, height);
  {
    std::lock_guard lock(slices_mutex_);
    frame_tiles_ = 0;
  }
  std::lock_guard lock(streams_mutex_);
  streams_.clear();
}

void frame_decoder_t::redraw(image_t& picture) {
  if (!grid_) return;
  const colour_kernels_t& table = colour_kernel_table();
  end_simd_guard_t simd;
  coded_tile_t tile;
  tile.luma = std::make_unique<luma_plane_t>();
  tile.chroma = std::make_unique<chroma_planes_t>();
  // Nothing kept and everything changed makes convert_tile_back draw all 16 blocks.
  tile.set_masks(0, all_blocks);
  for (std::uint32_t row = 0; row < grid_->rows(); ++row) {
    for (std::uint32_t column = 0; column < grid_->columns(); ++column) {
      const std::size_t at = grid_->index(column, row);
      if (!grid_->changed(at)) continue;
      if (!luma_store_.copy_to(grid_->third(at), *tile.luma) ||
          !chroma_store_.copy_to(grid_->fourth(at), *tile.chroma)) {
        continue;
      }
      tile.column = static_cast<std::uint16_t>(column);
      tile.row = static_cast<std::uint16_t>(row);
      // The value is worked out per tile, as stored planes may differ in bit depth. Only the copy
      // in this tile is inverted, not the store.
      if (night_mode_) invert_luma(tile, invert_value(tile));
      convert_tile_back(tile, picture, table);
    }
  }
}

// The picture size, night mode and the mismatch count survive, so slices can follow without
// another resize. The two locks are taken one after the other, never together.
void frame_decoder_t::reset_decoder() {
  {
    std::lock_guard lock(streams_mutex_);
    streams_.clear();
  }
  luma_store_.clear_store();
  chroma_store_.clear_store();
  // Frees the decoders but keeps the list at its length, which decode_slice indexes by tile
  // position.
  for (auto& decoder : vp8_) decoder.reset();
  if (grid_) grid_->clear_changed();
  std::lock_guard lock(slices_mutex_);
  decoded_.clear();
  frame_tiles_ = 0;
  dropped_ = false;
}

void frame_decoder_t::set_night_mode(bool on) { night_mode_ = on; }

}  // namespace imaging
