// The network configuration record (packet 0x3d): as the relay sends it
// (big-endian, plain or with its sections in a zlib stream) and as the
// stored copy in the settings (Base64 of the little-endian record). Whatever
// is read, written again and read back, gives the same configuration.
//
// Input: one byte for the form, then the bytes.
//   0: the packet after its id byte, big-endian
//   1: the same, little-endian
//   2: the bytes are the sections, sent compressed in a packet of revision 1
//   3: the bytes as stored text
//   4: the bytes as the stored record, in Base64

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/strings/base64.h"
#include "base/wire/config_packet.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/deflate_stream.h"
#include "config/network/network_config.h"
#include "fuzz/fuzz_check.h"

namespace {

using tqnet::config_packet_t;

// A text as reading it again gives it: a leading byte-order mark and one
// trailing NUL are not part of a text on the wire.
std::string reread(const base::string_t& text) {
  const base::string_t again(base::string_t::utf8, text.c_str(), text.length());
  return std::string(again.c_str(), again.length());
}

// Equal keys may end in any order after sorting, so entries compare as a
// sorted list.
using entry_list_t = std::vector<std::tuple<std::string, std::string, int16_t, uint16_t>>;

entry_list_t entries_of(const tqnet::config_section_t& section, bool as_reread) {
  entry_list_t out;
  for (const tqnet::config_entry_t& entry : section.entries) {
    out.emplace_back(
        as_reread ? reread(entry.key) : std::string(entry.key.c_str(), entry.key.length()),
        as_reread ? reread(entry.value) : std::string(entry.value.c_str(), entry.value.length()),
        entry.location_code, entry.priority);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// `b` is `a` written and read again.
bool same_configuration(const config_packet_t& a, const config_packet_t& b) {
  if (a.request_id != b.request_id || a.sections.count() != b.sections.count()) return false;
  for (uint32_t i = 0; i < a.sections.count(); ++i) {
    const tqnet::config_section_t& x = a.sections[i];
    const tqnet::config_section_t& y = b.sections[i];
    if (x.flags != y.flags || x.id != y.id || x.state != y.state || x.substate != y.substate ||
        entries_of(x, true) != entries_of(y, false)) {
      return false;
    }
    if (x.is_signed() && (x.scheme != y.scheme || x.digest_algorithm != y.digest_algorithm ||
                          x.signature != y.signature)) {
      return false;
    }
  }
  return true;
}

// Entries of a section are sorted by key.
void check_sorted(const config_packet_t& packet) {
  for (const tqnet::config_section_t& section : packet.sections) {
    for (uint32_t i = 1; i < section.entries.count(); ++i) {
      FUZZ_CHECK(std::strcmp(section.entries[i - 1].key.c_str(), section.entries[i].key.c_str()) <=
                 0);
    }
  }
}

// Written (uncompressed, big-endian) and read back.
void check_round_trip(const config_packet_t& packet) {
  check_sorted(packet);
  if (!result_is_success(packet.result)) return;
  base::byte_buffer_t bytes;
  base::prot::data_writer_be_t writer(bytes);
  packet.write_fields(writer);
  base::prot::data_reader_be_t reader(bytes);
  const config_packet_t again(reader);
  FUZZ_CHECK(!reader.failed());
  FUZZ_CHECK(reader.remaining() == 0);
  FUZZ_CHECK(same_configuration(packet, again));

  // And through the stored text.
  const base::string_t stored = config::network_config_to_stored_text(packet);
  const tqnet::config_packet_ref_t restored = config::network_config_from_stored_text(stored);
  FUZZ_CHECK(restored);
  if (!packet.sections.empty()) FUZZ_CHECK(same_configuration(packet, *restored));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  const uint8_t form = data[0] % 5;
  ++data;
  --size;
  const uint32_t n = static_cast<uint32_t>(size);
  switch (form) {
    case 0: {
      base::prot::data_reader_be_t reader(data, n);
      check_round_trip(config_packet_t(reader));
      break;
    }
    case 1: {
      base::prot::data_reader_le_t reader(data, n);
      check_round_trip(config_packet_t(reader));
      break;
    }
    case 2: {
      base::byte_buffer_t stream;
      {
        base::deflate_stream_t deflate(stream);
        deflate.write(data, n);
        deflate.flush();
      }
      base::byte_buffer_t frame;
      base::prot::data_writer_be_t writer(frame);
      writer.write_u8(1);   // revision
      writer.write_u32(7);  // request id
      result_t::from_tqnet_code(result_success).write_tqnet_code(writer);
      writer.write_u32(config_packet_t::flag_compressed);
      writer.write_buffer(stream);
      base::prot::data_reader_be_t reader(frame);
      const config_packet_t packet(reader);
      FUZZ_CHECK(!reader.failed());
      check_round_trip(packet);
      break;
    }
    case 3:
      check_round_trip(*config::network_config_from_stored_text(fuzz::text_of(data, size)));
      break;
    case 4:
      check_round_trip(
          *config::network_config_from_stored_text(base::base64_encode(data, n, false)));
      break;
  }
  return 0;
}
