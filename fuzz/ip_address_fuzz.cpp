// IP address texts: dotted IPv4, IPv6 groups, the settings key form and the
// wire form. What parses prints in a form that parses to the same address.

#include <cstring>

#include "base/error/exception.h"
#include "base/memory/byte_buffer.h"
#include "base/net/ip_address.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  const base::string_t text = fuzz::text_of(data, size);

  base::ipv4_address_t v4;
  if (v4.parse(text)) {
    base::ipv4_address_t again;
    FUZZ_CHECK(again.parse(v4.to_string()));
    FUZZ_CHECK(again.to_host_order() == v4.to_host_order());
  }
  base::ipv6_address_t v6;
  if (v6.parse(text)) {
    base::ipv6_address_t again;
    FUZZ_CHECK(again.parse(v6.to_string()));
    FUZZ_CHECK(std::memcmp(again.bytes, v6.bytes, 16) == 0);
  }

  base::ip_address_t address;
  if (address.parse(text)) {
    base::ip_address_t again;
    FUZZ_CHECK(again.parse(address.to_string()));
    FUZZ_CHECK(again == address);
    base::ip_address_t from_key;
    FUZZ_CHECK(from_key.parse_key_text(address.key_text()));
    FUZZ_CHECK(from_key == address);
  }
  // The key form of any text: the inverse of key_text, or refused.
  base::ip_address_t keyed;
  if (keyed.parse_key_text(text)) {
    base::ip_address_t again;
    FUZZ_CHECK(again.parse_key_text(keyed.key_text()));
    FUZZ_CHECK(again == keyed);
  }
  try {
    base::ip_address_t::from_key_text(text);
  } catch (const base::strconv_exception_t&) {
  }

  // The wire form in both byte orders: what reads writes the same bytes.
  for (bool little : {true, false}) {
    base::ip_address_t wire;
    base::byte_buffer_t out;
    uint32_t consumed = 0;
    if (little) {
      base::prot::data_reader_le_t reader(data, static_cast<uint32_t>(size));
      wire.read(reader);
      if (reader.failed()) continue;
      consumed = reader.position();
      base::prot::data_writer_le_t writer(out);
      wire.write(writer);
    } else {
      base::prot::data_reader_be_t reader(data, static_cast<uint32_t>(size));
      wire.read(reader);
      if (reader.failed()) continue;
      consumed = reader.position();
      base::prot::data_writer_be_t writer(out);
      wire.write(writer);
    }
    FUZZ_CHECK(out.size() == consumed);
    FUZZ_CHECK(std::memcmp(out.peek(consumed), data, consumed) == 0);
  }
  return 0;
}
