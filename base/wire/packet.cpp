#include "base/wire/packet.h"

#include "base/error/exception.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace tqnet {

void packet_t::read_revision(base::prot::data_reader_t& reader) const {
  std::uint8_t read = 0;
  reader.read_u8(read);
  if (reader.failed() || read != revision()) {
    throw base::prot::invalid_revision_t(revision(), read);
  }
}

void packet_t::write_revision(base::prot::data_writer_t& writer) const {
  writer.write_u8(revision());
}

}  // namespace tqnet
