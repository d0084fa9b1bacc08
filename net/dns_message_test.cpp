#include "net/dns_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/dns_test_util.h"

namespace tqnet {
namespace {

using test::bytes_t;
using test::dns_answer;
using test::dns_record_t;

bytes_t bytes_of(const base::byte_buffer_t& buffer) {
  const std::uint8_t* p = buffer.peek(buffer.size());
  return bytes_t(p, p + buffer.size());
}

TEST(dns_message, query_bytes_are_exact) {
  base::byte_buffer_t query;
  ASSERT_TRUE(result_is_success(build_dns_query("relay.Example..net.", 0xBEEF, false, query)));
  const bytes_t expected = {0xBE, 0xEF, 0x01, 0x00, 0,   1,   0, 0,   0,   0,   0,   0,
                            5,    'r',  'e',  'l',  'a', 'y', 7, 'E', 'x', 'a', 'm', 'p',
                            'l',  'e',  3,    'n',  'e', 't', 0, 0,   1,   0,   1};
  EXPECT_EQ(bytes_of(query), expected);
  ASSERT_TRUE(result_is_success(build_dns_query("a", 1, true, query)));
  EXPECT_EQ(bytes_of(query), (bytes_t{0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 'a', 0, 0, 28, 0, 1}));

  EXPECT_EQ(build_dns_query(std::string(64, 'x').c_str(), 1, false, query),
            result_t::from_result_code(result_invalid_argument));
  EXPECT_EQ(build_dns_query("..", 1, false, query),
            result_t::from_result_code(result_invalid_argument));
  EXPECT_TRUE(result_is_success(build_dns_query(std::string(63, 'x').c_str(), 1, false, query)));

  // 255 bytes on the wire at most: four 63-byte labels take 4 * 64 + 1.
  const std::string label(63, 'x');
  const std::string longest = label + "." + label + "." + label + "." + std::string(61, 'x');
  EXPECT_TRUE(result_is_success(build_dns_query(longest.c_str(), 1, false, query)));
  EXPECT_EQ(build_dns_query((longest + "x").c_str(), 1, false, query),
            result_t::from_result_code(result_invalid_argument));
  EXPECT_EQ(query.size(), 0u);
  EXPECT_EQ(
      build_dns_query((label + "." + label + "." + label + "." + label).c_str(), 1, false, query),
      result_t::from_result_code(result_invalid_argument));
}

TEST(dns_message, canned_answers) {
  const std::string host = "host.test";
  const bytes_t v4 = {10, 1, 2, 3};
  const bytes_t v4b = {10, 1, 2, 4};
  const bytes_t v6 = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  const bytes_t cname = {4, 'h', 'o', 's', 't', 0xC0, 17};
  const dns_record_t a{1, 1, v4};
  struct case_t {
    const char* what;
    bool aaaa;
    bytes_t answer;
    result_t result;
    const char* address;  // "" when none is stored
  };
  const result_t ok = result_t::from_result_code(result_success);
  const result_t protocol = result_t::from_result_code(result_protocol_error);
  const result_t no_entry = result_t::from_tqnet_code(tqnet_no_dns_entry);
  const std::uint16_t id = 0x4242;
  bytes_t truncated = dns_answer(id, host, 1, {a});
  truncated.resize(truncated.size() - 2);
  bytes_t tc_cut = dns_answer(id, host, 1, {a}, 0x8380);
  tc_cut.resize(tc_cut.size() - 2);
  bytes_t tc_whole = dns_answer(id, host, 1, {a, {1, 1, v4b}}, 0x8380);
  tc_whole.resize(tc_whole.size() - 3);
  bytes_t loop = dns_answer(id, host, 1, {});
  loop[7] = 1;  // one answer whose name points at itself
  const std::size_t at = loop.size();
  loop.insert(loop.end(),
              {0xC0, static_cast<std::uint8_t>(at), 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4});
  bytes_t long_label = dns_answer(id, host, 1, {});
  long_label[7] = 1;
  long_label.push_back(64);
  long_label.insert(long_label.end(), 64, 'x');
  long_label.insert(long_label.end(), {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4});

  const case_t cases[] = {
      {"A", false, dns_answer(id, host, 1, {a}), ok, "10.1.2.3"},
      {"AAAA", true, dns_answer(id, host, 28, {{28, 1, v6}}), ok, "fd00:0:0:0:0:0:0:7"},
      {"last address wins", false, dns_answer(id, host, 1, {a, {1, 1, v4b}}), ok, "10.1.2.4"},
      {"plain name", false, dns_answer(id, host, 1, {{1, 1, v4, false}}), ok, "10.1.2.3"},
      {"CNAME before A is skipped", false, dns_answer(id, host, 1, {{5, 1, cname}, a}), ok,
       "10.1.2.3"},
      {"other class skipped", false, dns_answer(id, host, 1, {{1, 3, v4}}), no_entry, ""},
      {"wrong id", false, dns_answer(id + 1, host, 1, {a}), protocol, ""},
      {"not a response", false, dns_answer(id, host, 1, {a}, 0x0100), protocol, ""},
      {"several questions", false, dns_answer(id, host, 1, {a}, 0x8180, 2), protocol, ""},
      {"no question", false, dns_answer(id, host, 1, {a}, 0x8180, 0), protocol, ""},
      {"other question", false, dns_answer(id, "other.test", 1, {a}), protocol, ""},
      {"other question type", false, dns_answer(id, host, 28, {a}), protocol, ""},
      {"wrong data length", false, dns_answer(id, host, 1, {{1, 1, v6}}), protocol, ""},
      {"wrong length after a good one", false, dns_answer(id, host, 1, {a, {1, 1, {1, 2}}}),
       protocol, "10.1.2.3"},
      {"error rcode", false, dns_answer(id, host, 1, {}, 0x8183),
       result_t::from_result_code(result_invalid_address), ""},
      {"zero answers", false, dns_answer(id, host, 1, {}), no_entry, ""},
      {"cut short", false, truncated, protocol, ""},
      {"TC without records", false, dns_answer(id, host, 1, {}, 0x8380),
       result_t::from_result_code(result_limit_exceeded), ""},
      {"TC, cut inside its record", false, tc_cut,
       result_t::from_result_code(result_limit_exceeded), ""},
      {"TC with a whole record", false, tc_whole, ok, "10.1.2.3"},
      {"pointer loop", false, loop, protocol, ""},
      {"label over 63", false, long_label, protocol, ""},
      {"empty", false, {}, protocol, ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    base::byte_buffer_t query;
    ASSERT_TRUE(result_is_success(build_dns_query("HOST.test", id, c.aaaa, query)));
    base::ip_address_t address(c.aaaa ? base::ip_address_t::family_v6
                                      : base::ip_address_t::family_v4);
    EXPECT_EQ(parse_dns_answer(c.answer.data(), static_cast<std::uint32_t>(c.answer.size()), query,
                               address),
              c.result);
    if (*c.address)
      EXPECT_STREQ(address.to_string().c_str(), c.address);
    else
      EXPECT_FALSE(address.is_set());
  }
}

}  // namespace
}  // namespace tqnet
