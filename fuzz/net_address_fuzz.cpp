// Network address texts as users, settings and discovery data write them,
// and the address record of protocol packets. A parsed address must print
// to a text that parses again (an alias or id to the same address); a record read back must not
// fail its reader.

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "fuzz/fuzz_check.h"
#include "net/address/net_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const tqnet::net_address_t address = tqnet::net_address_t::from_text(fuzz::text_of(data, size));
  if (address.is_valid()) {
    FUZZ_CHECK(address.port_count() <= 8);
    const tqnet::net_address_t again = tqnet::net_address_t::from_text(address.to_string());
    FUZZ_CHECK(again.is_valid());
    // Host names and IP texts may overlap ("8:4:...:83" with ports reads as
    // IPv6 again); aliases and client ids keep their kind.
    if (address.kind() <= tqnet::net_address_t::kind_client_id) FUZZ_CHECK(again == address);
  }

  base::prot::data_reader_be_t reader(data, static_cast<uint32_t>(size));
  tqnet::net_address_t record;
  record.read(reader);
  if (!reader.failed()) {
    FUZZ_CHECK(record.port_count() <= 8);
    base::byte_buffer_t buffer;
    base::prot::data_writer_be_t writer(buffer);
    record.write(writer);
    base::prot::data_reader_be_t back(buffer);
    tqnet::net_address_t copy;
    copy.read(back);
    FUZZ_CHECK(!back.failed());
  }
  return 0;
}
