#include "protocol/records/capabilities.h"

#include "base/strings/version.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {

capabilities_t capabilities_t::legacy_peer() {
  const base::version_t& own = base::program_version();
  capabilities_t legacy;
  legacy.bits = 0x7b7;
  legacy.version_major = static_cast<std::uint16_t>(own.major);
  legacy.version_minor = static_cast<std::uint16_t>(own.minor);
  legacy.version_patch = static_cast<std::uint16_t>(own.patch);
  return legacy;
}

void capabilities_t::write_head(base::prot::data_writer_t& writer) const {
  writer.write_u64(bits);
  writer.write_u16(os_code);
}

void capabilities_t::read_head(base::prot::data_reader_t& reader) {
  reader.read_u64(bits);
  reader.read_u16(os_code);
}

void capabilities_t::write_version(base::prot::data_writer_t& writer) const {
  writer.write_u16(version_major);
  writer.write_u16(version_minor);
  writer.write_u16(version_patch);
}

void capabilities_t::read_version(base::prot::data_reader_t& reader) {
  reader.read_u16(version_major);
  reader.read_u16(version_minor);
  reader.read_u16(version_patch);
}

}  // namespace app
