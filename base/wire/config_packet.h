#pragma once
// The network configuration that the relay network pushes (packet 0x3d,
// revision 1): signed sections of key/value entries, each entry with the
// configuration location whose rank it takes and a priority. The same
// record, written little-endian, is the stored copy of the configuration.
//
// After the revision byte: u32 request id, the result as one relay network
// code byte, and on success: u32 flags (bit 0: what follows is a zlib
// stream), u32 section count and the sections. A section is u32 flags (bit
// 0: signed), u32 id, u32 state, u16 substate, u32 entry count, the entries
// (i16 location code, u16 priority, string key, string value) and, when
// signed, u8 scheme, u8 digest algorithm and the signature as a
// length-prefixed block.

#include <cstdint>

#include "base/containers/array.h"
#include "base/error/result.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "base/wire/packet.h"

namespace base {
class private_key_t;
}  // namespace base

namespace tqnet {

struct config_entry_t {
  int16_t location_code = 0;
  uint16_t priority = 0;
  base::string_t key;
  base::string_t value;
};
using config_entry_list_t = base::data::array_t<config_entry_t>;

struct config_section_t {
  static constexpr uint32_t flag_signed = 1;

  uint32_t flags = 0;
  uint32_t id = 0;
  uint32_t state = 0;     // echoed to the relay in requests
  uint16_t substate = 0;  // echoed to the relay in requests
  config_entry_list_t entries;
  uint8_t scheme = 0;            // kept, not interpreted
  uint8_t digest_algorithm = 0;  // 0: SHA-256
  base::auto_blob_t signature;

  bool is_signed() const { return (flags & flag_signed) != 0; }
};
using config_section_list_t = base::data::array_t<config_section_t>;

class config_packet_t : public packet_t {
 public:
  static constexpr uint16_t header_word = 0x3D01;
  static constexpr uint8_t packet_type = 0x3d;
  static constexpr uint32_t flag_compressed = 1;
  // No configuration comes near this; a larger stream is refused rather
  // than inflated without end.
  static constexpr uint32_t max_inflated_size = 16u * 1024 * 1024;

  // Result unknown, no sections.
  config_packet_t();
  // Reads the revision byte (any revision; only revision 1 carries
  // sections) and the fields. A reader that runs out ends the read where it
  // is: only whole sections and entries are kept.
  explicit config_packet_t(base::prot::data_reader_t& reader);
  config_packet_t(const config_packet_t& other) = default;

  static base::auto_acquire_t<config_packet_t> from_stream(base::prot::data_reader_t& reader);

  // Revision 1 and the fields, never compressed.
  void write_fields(base::prot::data_writer_t& writer) const override;

  // The signature check of one section: false for an unsigned section or an
  // unsupported digest algorithm; otherwise SHA-256 over every entry's key
  // and value bytes in order, verified as an SHA-256 signature (PKCS #1 v1.5
  // for RSA) over those 32 bytes.
  static bool verify_section(const config_section_t& section, const base::private_key_t& key);
  static bool section_is_empty(const config_section_t& section) { return section.entries.empty(); }
  // Ascending strcmp order of the keys, in the relay's sort: equal keys may
  // end in any order.
  static void sort_entries(config_entry_list_t& entries);

  uint32_t request_id = 0;
  result_t result;
  uint32_t flags = 0;
  config_section_list_t sections;

 private:
  void read_sections(base::prot::data_reader_t& reader);
  void read_compressed(base::prot::data_reader_t& reader);
};

using config_packet_ref_t = base::auto_acquire_t<config_packet_t>;
// An installed configuration, which nobody changes any more.
using const_config_packet_ref_t = base::auto_acquire_t<const config_packet_t>;

}  // namespace tqnet
