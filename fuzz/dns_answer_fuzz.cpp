// Answers of the fallback DNS resolver. The query is built for a fixed name
// with the answer's own id, so that the reader gets past the id check; the
// answer may only give one of the documented results, never read outside it.

#include "base/memory/byte_buffer.h"
#include "fuzz/fuzz_check.h"
#include "net/dns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const uint16_t id = size >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
  for (bool aaaa : {false, true}) {
    base::byte_buffer_t query;
    FUZZ_CHECK(result_is_success(tqnet::build_dns_query("relay.example", id, aaaa, query)));
    base::ip_address_t address(aaaa ? base::ip_address_t::family_v6
                                    : base::ip_address_t::family_v4);
    const result_t result =
        tqnet::parse_dns_answer(data, static_cast<uint32_t>(size), query, address);
    FUZZ_CHECK(result.category <= result_category_tqnet);
    FUZZ_CHECK(address.is_v6() == aaaa);
  }
  return 0;
}
