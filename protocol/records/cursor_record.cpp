#include "protocol/records/cursor_record.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {

void cursor_record_t::write_head(base::prot::data_writer_t& writer) const {
  writer.write_u32(flags);
  writer.write_i16(x);
  writer.write_i16(y);
  if (!(flags & flag_shape)) return;
  writer.write_u16(width);
  writer.write_u16(height);
  writer.write_u32(value);
  const bool has_image = image.is_valid();
  writer.write_bool(has_image);
  if (has_image) writer.write_blob(image);
}

void cursor_record_t::read_head(base::prot::data_reader_t& reader) {
  reader.read_u32(flags);
  reader.read_i16(x);
  reader.read_i16(y);
  if (!(flags & flag_shape)) return;
  reader.read_u16(width);
  reader.read_u16(height);
  reader.read_u32(value);
  bool has_image = false;
  reader.read_bool(has_image);
  if (has_image) reader.read_blob(image);
}

void cursor_record_t::write_tail(base::prot::data_writer_t& writer) const {
  if (!(flags & flag_second_image)) return;
  writer.write_bool(has_second_image);
  if (!has_second_image) return;
  writer.write_u16(second_width);
  writer.write_u16(second_height);
  if (second_width != 0 && second_height != 0) writer.write_blob(second_image);
}

void cursor_record_t::read_tail(base::prot::data_reader_t& reader) {
  if (!(flags & flag_second_image)) return;
  reader.read_bool(has_second_image);
  if (!has_second_image) return;
  reader.read_u16(second_width);
  reader.read_u16(second_height);
  if (second_width != 0 && second_height != 0) reader.read_blob(second_image);
}

}  // namespace app
