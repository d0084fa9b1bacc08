#include "imaging/encoder/frame_coder.h"

#include <vector>

#include "imaging/kernels/colour_kernel_table.h"

namespace imaging {

namespace {

lossy_map_t lossy_map(tile_change_map_t& map) { return {map.lossy_flags(), map.tile_columns()}; }

}  // namespace

std::uint32_t frame_coder_t::plan(const frame_input_t& input, const encoder_settings_t& snapshot) {
  tile_change_map_t& map = epoch_.change_map();
  map.update(input.changed, input.columns, input.rows, snapshot.change_type);
  const bool moves = snapshot.change_type == change_incremental && snapshot.move_hints &&
                     input.offset != move_offset_t{};
  if (moves) {
    for (std::uint32_t i = 0; i < input.rows; ++i) {
      for (std::uint32_t j = 0; j < input.columns; ++j) {
        const std::size_t at = std::size_t{i} * input.columns + j;
        if (at < input.moved.size() && input.moved[at] != 0) map.mark_moved(j, i, input.offset);
      }
    }
  }
  const std::size_t tiles = map.masks().size();
  const bool rates = input.tile_rates.size() == tiles;
  if ((rates || snapshot.all_lossy) && snapshot.lossy_detection) {
    std::vector<double> none;
    if (!rates) none.assign(tiles, 0);
    map.now_ms = input.now_ms;
    adapt_lossy_tiles(
        {map.masks(), rates ? input.tile_rates : std::span<const double>(none), map.lossy_flags(),
         map.force_flags(), map.still_since_ms(), &map.last_moved_ms, map.vp8_sent_ms()},
        input.now_ms, snapshot.all_lossy, snapshot.quality.subsampling());
  }
  map.recount();
  slices_in_frame_ = distribute_tiles(map.masks(), map.force_flags(), map.tile_columns(),
                                      map.tile_rows(), epoch_.slices(), epoch_.slice_count());
  for (encoder_slice_t* slice : epoch_.slices()) {
    slice->move_count = map.offset_count();
    for (std::uint32_t i = 0; i < map.offset_count(); ++i) slice->moves[i] = map.offsets()[i];
  }
  if (slices_in_frame_ == 0) return 0;
  epoch_.apply_frame_settings(snapshot.deflate_level_changed, snapshot.deflate_level,
                              snapshot.vp8_quality_changed, snapshot.vp8_quality);
  settings_ = {snapshot.quality, snapshot.vp8_quality, snapshot.all_lossy, snapshot.grayscale,
               snapshot.change_type == change_everything};
  return slices_in_frame_;
}

std::uint64_t frame_coder_t::refinement_due_ms() {
  if (!epoch_.geometry()) return 0;
  return imaging::refinement_due_ms(epoch_.change_map().vp8_sent_ms());
}

void frame_coder_t::convert(std::uint32_t part, const image_t& image) {
  convert_slice(slice(part), image, lossy_map(epoch_.change_map()), settings_,
                colour_kernel_table());
}

void frame_coder_t::converted() { epoch_.change_map().clear(); }

void frame_coder_t::code(std::uint32_t part) {
  code_slice(slice(part), epoch_.streams(part), epoch_.caches(), epoch_.state_grid(),
             epoch_.vp8_grid(), lossy_map(epoch_.change_map()), settings_, counters_);
}

void frame_coder_t::finish() {
  const std::span<encoder_slice_t* const> slices(epoch_.slices().data(), slices_in_frame_);
  finish_frame(slices, epoch_.state_grid(), epoch_.caches(), counters_, statistics_);
}

std::uint32_t frame_coder_t::code_frame(const frame_input_t& input,
                                        const encoder_settings_t& snapshot,
                                        const slice_sink_t& sink) {
  const std::uint32_t n = plan(input, snapshot);
  if (n == 0) {
    converted();
    return 0;
  }
  for (std::uint32_t i = 0; i < n; ++i) convert(i, input.image);
  converted();
  for (std::uint32_t i = 0; i < n; ++i) {
    code(i);
    if (sink) sink(slice(i), n);
  }
  finish();
  return n;
}

}  // namespace imaging
