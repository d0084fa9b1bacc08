/*
 * Reads and checks a packet's revision byte, writes it, and ends the process when a receive-only
 * packet is written.
 */
#include "base/wire/packet.h"

#include "base/error/exception.h"
#include "base/logging/logger.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace tqnet {

std::uint8_t packet_t::read_revision(base::prot::data_reader_t& reader, bool check) const {
  std::uint8_t read = revision();
  reader.read_u8(read);
  if (!check) return read;
  // A failed read leaves the own revision in `read`, which would compare as equal, so failed() is
  // needed too.
  if (reader.failed() || read != revision()) {
    throw base::prot::invalid_revision_t(revision(), read);
  }
  return read;
}

void packet_t::write_revision(base::prot::data_writer_t& writer) const {
  writer.write_u8(revision());
}

void packet_t::write_unsupported(base::prot::data_writer_t&) const {
  base::logger_t("packet").explode("packet 0x%02x is receive-only and cannot be written", id());
}

}  // namespace tqnet
