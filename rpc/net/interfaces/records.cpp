#include "rpc/net/interfaces/service.h"
#include "rpc/streams/versioned.h"

namespace quiver_impl {

void connection_listener_map_t::write(quiver::i_stream_writer_t& out) const {
  out.write_u32(static_cast<std::uint32_t>(entries.size()));
  for (const auto& [address, listener] : entries) {
    address.write(out);
    quiver::wire_for<connection_listener_ref_t>::write(out, listener);
  }
}

void connection_listener_map_t::read(quiver::i_stream_reader_t& in) {
  entries.clear();
  // Each entry fails on short input before anything is kept, so the count
  // alone never sizes anything.
  const std::uint32_t count = in.read_u32();
  for (std::uint32_t i = 0; i < count; ++i) {
    quiver::rpc_address_t address;
    address.read(in);
    connection_listener_ref_t listener;
    quiver::wire_for<connection_listener_ref_t>::read(in, listener);
    entries[address] = std::move(listener);
  }
}

void storage_entry_t::write(quiver::i_stream_writer_t& out) const {
  quiver::write_versioned(out, 2, [&] {
    reference.write(out);
    quiver::wire_for<quiver::unknown_ref_t>::write(out, object);
  });
}

void storage_entry_t::read(quiver::i_stream_reader_t& in) {
  quiver::read_versioned(in, 2, [&](std::uint32_t count) {
    reference.read(in);
    if (count >= 2) quiver::wire_for<quiver::unknown_ref_t>::read(in, object);
  });
}

}  // namespace quiver_impl
