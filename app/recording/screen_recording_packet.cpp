#include "app/recording/screen_recording_packet.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace app {

screen_recording_packet_t::screen_recording_packet_t(base::prot::data_reader_t& reader)
    : tqnet::packet_t(header_word) {
  read_revision(reader);
  // A cut frame leaves the reader failed; the registry then yields no packet
  // (a throwing reader has thrown already).
  reader.read_u8(kind_);
}

void screen_recording_packet_t::write_fields(base::prot::data_writer_t& writer) const {
  write_revision(writer);
  writer.write_u8(kind_);
}

}  // namespace app
