#include "base/error/result.h"

#include <gtest/gtest.h>

#include <string>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace {

TEST(result, success_needs_category_at_most_one_and_code_one) {
  const struct {
    result_t result;
    bool success;
  } cases[] = {
      {{0, 1}, true},  {{1, 1}, true},  {{2, 1}, false}, {{-1, 1}, true},
      {{0, 0}, false}, {{1, 2}, false}, {{6, 1}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(result_is_success(c.result), c.success) << c.result.category << "." << c.result.code;
  }
}

TEST(result, names_and_text_forms) {
  const struct {
    result_t result;
    const char* name;
    const char* text;
  } cases[] = {
      {{}, "result_unknown", "0.0"},
      {result_t::from_result_code(result_protocol_error), "result_protocol_error", "0.9"},
      {result_t::from_result_code(result_timeout), "result_timeout", "0.4"},
      {result_t::from_result_code(11), "result_11", "0.11"},
      {result_t::from_tqnet_code(tqnet_not_modified), "tqnet_not_modified", "1.29"},
      {result_t::from_category_code(3, 0x1408F10B), "ssl_1408f10b", "3.336130315"},
      {result_t::from_category_code(4, 404), "http_404", "4.404"},
      {result_t::from_category_code(5, 9), "desk_rt_switched_sides", "5.9"},
      {result_t::from_category_code(6, 13), "errno_13", "6.13"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(result_to_string(c.result).c_str(), c.name);
    EXPECT_STREQ(c.result.to_text().c_str(), c.text);
  }
}

TEST(result, wire_forms) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  result_t::from_category_code(4, 0x01020304).write(writer);
  result_t::from_tqnet_code(23).write_tqnet_code(writer);
  result_t::from_result_code(result_success).write_tqnet_code(writer);  // not a relay code
  ASSERT_EQ(buffer.size(), 7u);
  const uint8_t expected[] = {4, 1, 2, 3, 4, 23, 0};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.peek(0)), 7),
            std::string(reinterpret_cast<const char*>(expected), 7));

  base::prot::data_reader_be_t reader(buffer);
  result_t full;
  full.read(reader);
  result_t relay;
  relay.read_tqnet_code(reader);
  result_t zero{6, 6};
  zero.read_tqnet_code(reader);
  EXPECT_EQ(full, result_t::from_category_code(4, 0x01020304));
  EXPECT_EQ(relay, result_t::from_tqnet_code(23));
  EXPECT_EQ(zero, result_t::from_tqnet_code(0));
  result_t untouched{6, 6};
  untouched.read_tqnet_code(reader);  // nothing left
  EXPECT_EQ(untouched, result_t::from_category_code(6, 6));
}

}  // namespace
