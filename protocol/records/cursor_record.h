#pragma once
// The remote cursor's shape and position, shared between the cursor model
// and the packets that carry it. The cursor packet puts its channel byte
// between the record's head and tail, so the record writes them separately.

#include <cstdint>

#include "base/memory/acquirable.h"
#include "base/memory/blob.h"
#include "base/sync/mutex.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace app {

class cursor_record_t : public base::acquirable_t {
 public:
  enum flag_t : std::uint32_t {
    flag_shape = 1u << 1,         // size, value and image follow
    flag_second_image = 1u << 3,  // a second image group follows the channel byte
  };

  // u32 flags, i16 x, i16 y; with flag_shape u16 width, u16 height, u32
  // value, bool has image, buf image when it has one.
  void write_head(base::prot::data_writer_t& writer) const;
  void read_head(base::prot::data_reader_t& reader);
  // With flag_second_image: bool, then when true u16 width, u16 height and,
  // unless a dimension is 0, buf image.
  void write_tail(base::prot::data_writer_t& writer) const;
  void read_tail(base::prot::data_reader_t& reader);

  // Held by whoever changes the record while packets may read it.
  mutable base::mutex_t lock;

  std::uint32_t flags = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t value = 0;
  base::auto_blob_t image;
  bool has_second_image = false;
  std::uint16_t second_width = 0;
  std::uint16_t second_height = 0;
  base::auto_blob_t second_image;
};

}  // namespace app
