#include "imaging/wire/slice_wire.h"

namespace imaging {

app::frame_update_t slice_update(const encoder_slice_t& slice) {
  app::frame_update_t update(slice.count());
  update.format_byte = slice.index;
  const image_quality_t quality = slice.quality();
  update.format = {quality.subsampling(), quality.ybits(), quality.cbits()};
  update.pair_count = std::min<std::uint32_t>(slice.move_count, app::frame_update_t::max_pairs);
  for (std::uint32_t i = 0; i < update.pair_count; ++i) {
    update.pairs[i] = {slice.moves[i].dx, slice.moves[i].dy};
  }
  for (std::uint32_t i = 0; i < slice.count(); ++i) {
    const coded_tile_t& tile = slice.record(i);
    app::frame_tile_t out;
    out.kind = tile.flags & 7;
    out.column = tile.column;
    out.row = tile.row;
    out.value1 = tile.luma_slot;
    out.value2 = tile.chroma_slot;
    out.reference_a = tile.keep_mask();
    out.reference_b = tile.change_mask();
    update.tiles.append(out);
  }
  for (std::size_t i = 0; i < 3; ++i) update.planes[i] = slice.out(i);
  return update;
}

void read_slice_update(app::frame_update_t& update, std::unique_ptr<encoder_slice_t>& slice) {
  const std::uint32_t count = update.tiles.size();
  if (!slice || slice->capacity() < count) slice = std::make_unique<encoder_slice_t>(count);
  slice->reset();
  slice->index = update.format_byte;
  image_quality_t quality;
  quality.set_bits(update.format.code, update.format.byte_a, update.format.byte_b);
  slice->set_quality(quality);
  slice->move_count = update.pair_count;
  for (std::uint32_t i = 0; i < update.pair_count && i < slice->moves.size(); ++i) {
    slice->moves[i] = {update.pairs[i].first, update.pairs[i].second};
  }
  for (const app::frame_tile_t& in : update.tiles) {
    slice->push(in.column, in.row, 0);
    coded_tile_t& tile = slice->record(slice->count() - 1);
    tile.flags = in.kind & 7;
    tile.set_masks(in.reference_a, in.reference_b);
    tile.luma_slot = in.value1;
    tile.chroma_slot = in.value2;
    tile.luma_key = 0;
    tile.chroma_key = 0;
  }
  for (std::size_t i = 0; i < 3; ++i) slice->out(i) = std::move(update.planes[i]);
}

}  // namespace imaging
