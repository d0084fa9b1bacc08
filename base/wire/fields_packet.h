#pragma once
// Packet classes whose fields() (base/wire/wire.h) serves both directions
// need no writer or reader of their own:
//
//   class ping_t : public tqnet::fields_packet_t<ping_t, 0x0d00> {
//    public:
//     ping_t() = default;
//     explicit ping_t(base::prot::data_reader_t& reader) { read_from(reader); }
//     template <class io_t> void fields(io_t& io) { io.revision(*this).u16(value); }
//     uint16_t value = 0;
//   };
//
// receive_only_packet_t is the same for classes that are only read: writing
// one ends the process.

#include <cstdint>

#include "base/wire/packet.h"
#include "base/wire/wire.h"

namespace tqnet {

template <class self_t, std::uint16_t header_value>
class fields_packet_t : public packet_t {
 public:
  static constexpr std::uint16_t header_word = header_value;
  static constexpr std::uint8_t type_id = header_value >> 8;

  fields_packet_t() : packet_t(header_value) {}

  void write_fields(base::prot::data_writer_t& writer) const override {
    base::prot::write_fields_of(static_cast<const self_t&>(*this), writer);
  }

 protected:
  // The reader constructor's body (members are initialised by then).
  void read_from(base::prot::data_reader_t& reader) {
    base::prot::read_fields_of(static_cast<self_t&>(*this), reader);
  }
};

template <class self_t, std::uint16_t header_value>
class receive_only_packet_t : public fields_packet_t<self_t, header_value> {
 public:
  void write_fields(base::prot::data_writer_t& writer) const override {
    this->write_unsupported(writer);
  }
  void write_image(base::prot::data_writer_t& writer) const override {
    base::prot::write_fields_of(static_cast<const self_t&>(*this), writer);
  }
};

}  // namespace tqnet
