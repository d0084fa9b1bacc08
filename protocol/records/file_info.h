#pragma once
// One file or folder as the file manager lists and transfers it, and its
// wire form: u32 mask, u32 attributes, the name with "/" separators, then the
// optional fields the mask selects (var64 and var32 numbers, single bytes).
// Filling an entry from the file system belongs to the file-transfer code.

#include <cstdint>

#include "base/containers/array.h"
#include "base/strings/string.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace app {

class file_info_t {
 public:
  enum mask_bit_t : std::uint32_t {
    mask_aux_byte = 0x08,
    mask_created = 0x10,
    mask_accessed = 0x20,
    mask_modified = 0x40,
    mask_size = 0x80,
    mask_id = 0x100,
    mask_aux_b = 0x200,
    mask_aux_a = 0x400,
    mask_aux_value = 0x800,
  };
  enum attribute_bit_t : std::uint32_t {
    attribute_directory = 0x2,
    attribute_read_only = 0x8,
    attribute_hidden = 0x10,
    attribute_symlink = 0x40,
    attribute_block_device = 0x80,
    attribute_char_device = 0x100,
    attribute_fifo = 0x200,
    attribute_socket = 0x400,
    attribute_set_uid = 0x800,
    attribute_permissions = 0x800000,
  };
  // The id accessor's answer for an entry without one.
  static constexpr std::uint32_t no_id = 0xFFFFFFFFu;

  file_info_t() = default;
  explicit file_info_t(const base::string_t& entry_name) : name(entry_name) {}
  virtual ~file_info_t() = default;
  file_info_t(const file_info_t&) = default;
  file_info_t& operator=(const file_info_t&) = default;

  virtual void write(base::prot::data_writer_t& writer) const;
  // Starts over from a fresh entry (aux_b 9); the name is kept as it came.
  void read(base::prot::data_reader_t& reader);

  bool is_directory() const { return (attributes & attribute_directory) != 0; }
  bool is_hidden() const { return (attributes & attribute_hidden) != 0; }
  bool is_symlink() const { return (attributes & attribute_symlink) != 0; }
  std::uint32_t entry_id() const { return (mask & mask_id) != 0 ? id : no_id; }
  // The permission, sticky and set-group-id bits when the attributes carry
  // permissions, else -1; set-user-id is never given back.
  std::int32_t unix_mode() const;
  void set_id(std::uint32_t value) {
    id = value;
    mask |= mask_id;
  }

  base::string_t name;
  std::uint32_t mask = 0;
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
  std::uint8_t aux_byte = 0;
  std::uint64_t created = 0;
  std::uint64_t accessed = 0;
  std::uint64_t modified = 0;
  std::uint32_t id = 0;
  std::uint64_t aux_value = 0;
  std::uint8_t aux_a = 0;
  std::uint8_t aux_b = 0;
  bool included = true;
  // Carried with the entry, never on the wire.
  bool aux_flag = false;
  base::string_t aux_text;
};

// Attribute bit 22 - k becomes mode bit k for k = 0 (others execute) to 10
// (set-group-id).
std::uint32_t unix_mode_from_attributes(std::uint32_t attributes);

using file_info_list_t = base::data::array_t<file_info_t>;

// A var32 count, then the entries.
void write_file_info_list(base::prot::data_writer_t& writer, const file_info_list_t& list);
// Stops at the first entry the reader lacks.
void read_file_info_list(base::prot::data_reader_t& reader, file_info_list_t& list);

// A u32 length and the name's bytes as they are: a leading byte-order mark
// belongs to the name (a decoding reader would drop it, naming another
// file). The length is bounded by the bytes left.
void read_entry_name(base::prot::data_reader_t& reader, base::string_t& out);

}  // namespace app
