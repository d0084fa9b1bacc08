#pragma once
// The 16-byte capability record one side announces to the other: capability
// bits, operating-system code and program version. Packets carry it in two
// pieces: bits and system code early, the version triple later and only when
// a flag bit says so.

#include <cstdint>

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace app {

enum capability_bit_t : std::uint64_t {
  // Selects the key event packet instead of the translated key stroke.
  capability_keyboard2 = 0x8,
};

struct capabilities_t {
  std::uint64_t bits = 0;
  std::uint16_t os_code = 0;
  std::uint16_t version_major = 0;
  std::uint16_t version_minor = 0;
  std::uint16_t version_patch = 0;

  void clear() { *this = capabilities_t(); }
  // What a peer that sends no record is taken to have: bits 0x7b7, system
  // code 0 and this program's version.
  static capabilities_t legacy_peer();
  // The triple travels only when the major number is set.
  bool has_version() const { return version_major != 0; }

  // u64 bits, u16 system code.
  void write_head(base::prot::data_writer_t& writer) const;
  void read_head(base::prot::data_reader_t& reader);
  // 3 x u16.
  void write_version(base::prot::data_writer_t& writer) const;
  void read_version(base::prot::data_reader_t& reader);

  friend bool operator==(const capabilities_t&, const capabilities_t&) = default;
};

static_assert(sizeof(capabilities_t) == 16, "the record is 16 bytes");

}  // namespace app
