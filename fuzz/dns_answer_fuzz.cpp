// Answers of the fallback DNS resolver. The query is built for a fixed name
// with the answer's own id, so that the reader gets past the id check; the
// answer may only give one of the documented results, never read outside it.
// Round trip: a name made of the input's letters, queried, answered with one
// record of the input's address, reads back as that address.

#include <string>
#include <vector>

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

  std::string name;
  for (size_t i = 0; i < size && name.size() < 300; ++i)
    name += data[i] % 9 == 0 ? '.' : static_cast<char>('a' + data[i] % 26);
  for (bool aaaa : {false, true}) {
    base::byte_buffer_t query;
    if (!result_is_success(tqnet::build_dns_query(name.c_str(), id, aaaa, query))) continue;
    FUZZ_CHECK(query.size() <= 12 + 255 + 4);
    std::vector<uint8_t> answer(query.peek(query.size()), query.peek(query.size()) + query.size());
    answer[2] = 0x81;
    answer[3] = 0x80;
    answer[7] = 1;
    const uint8_t record[] = {0xC0, 12, 0, static_cast<uint8_t>(aaaa ? 28 : 1), 0, 1, 0, 0,
                              0,    60, 0, static_cast<uint8_t>(aaaa ? 16 : 4)};
    answer.insert(answer.end(), record, record + sizeof record);
    uint8_t raw[16] = {};
    for (size_t i = 0; i < 16; ++i)
      raw[i] = size > i ? data[size - 1 - i] : static_cast<uint8_t>(i);
    answer.insert(answer.end(), raw, raw + (aaaa ? 16 : 4));
    base::ip_address_t address(aaaa ? base::ip_address_t::family_v6
                                    : base::ip_address_t::family_v4);
    FUZZ_CHECK(result_is_success(tqnet::parse_dns_answer(
        answer.data(), static_cast<uint32_t>(answer.size()), query, address)));
    const base::ip_address_t expected = aaaa ? base::ip_address_t(base::ipv6_address_t(raw))
                                             : base::ip_address_t(base::ipv4_address_t(raw));
    FUZZ_CHECK(address == expected);
  }
  return 0;
}
