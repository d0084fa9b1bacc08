#include "protocol/service/account_packets.h"

#include <gtest/gtest.h>

#include "base/error/exception.h"
#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using test::expect_dropped;
using test::read_clean;

TEST(account_packets, requests_by_kind_with_revision) {
  EXPECT_WIRE(account_request_packet_t(account_request_packet_t::kind_logout),
              "64 00 04 00000000 00000000");
  account_request_packet_t reset(account_request_packet_t::kind_reset_password);
  reset.texts[0] = "a";
  reset.texts[1] = "b";
  EXPECT_WIRE(reset, "64 00 08 00000000 00000000 00000001 61 00000001 62");

  account_request_packet_t one(account_request_packet_t::kind_text_value);
  one.texts[0] = "x";
  one.value64 = 5;
  const std::string one_bytes = "64 00 01 00000000 00000000 00000001 78 0000000000000005";
  EXPECT_WIRE(one, one_bytes);
  read_clean<account_request_packet_t>(one_bytes);
  // Without the trailing u64 the request still reads.
  read_clean<account_request_packet_t>("64 00 01 00000000 00000000 00000001 78");

  // Flags 0x40 carry no form; flags 0x04 do.
  account_request_packet_t plain(account_request_packet_t::kind_register);
  plain.flags = 0x40;
  const auto plain_size = base::test::wire_of(plain).size();
  EXPECT_EQ(plain_size, 1u + 1 + 1 + 4 + 4 + 4 * 4 + 1 + 8 + 4 + 4 + 4);
  account_request_packet_t with_form(account_request_packet_t::kind_register);
  with_form.flags = 0x04;
  with_form.form.password = "pw";
  EXPECT_EQ(base::test::wire_of(with_form).size(), plain_size + 4 * 4 + 2);
  auto back = read_clean<account_request_packet_t>(
      "64 00 05 00000000 00000000 00000000 00000000 00000000 00000000 00"
      "0000000000000004 00000000 00000000 00000002 7077 00000000 00000000"
      "00000007 00000002 00000001 6b 00000001 31 00000001 6b 00000001 32");
  EXPECT_STREQ(back->form.password.c_str(), "pw");
  EXPECT_EQ(back->second_value, 7u);
  // A later duplicate key replaces the earlier value.
  EXPECT_STREQ(back->text_map.find("k")->c_str(), "2");

  EXPECT_THROW(base::test::read_as<account_request_packet_t>(base::test::hex("64 01 04")),
               base::prot::invalid_revision_t);
  expect_dropped<account_request_packet_t>("64 00 08 00000000 00000000 00000001 61");
}

TEST(account_packets, answer_packs_the_result_and_nests_the_request) {
  account_packet_65_t answer(3);
  answer.result = result_t::from_tqnet_code(5);
  answer.lifetime = 100;
  account::login_entry_t entry;
  entry.type = 2;
  entry.first_text = "e";
  entry.fourth_text = "never sent";
  answer.entries.push_back(entry);
  const std::string head =
      "65 00 03 0000000100000005 00000000 0000000000000000"
      "00000000 00000000 00000000 00000000 00000000 00000000 00000000"
      "00000001 02 00000001 65";
  const std::string tail = "00 00000000 00000064 00 00000000 00000000 00000000";
  EXPECT_WIRE(answer, head + "00" + tail);
  auto back = read_clean<account_packet_65_t>(head + "00" + tail);
  EXPECT_EQ(back->result, answer.result);
  EXPECT_EQ(back->refresh_after_ms(), 80000u);
  EXPECT_STREQ(back->entries[0].first_text.c_str(), "e");
  EXPECT_FALSE(back->request);

  // A kept kind-1 request is nested with its revision byte and its u64,
  // and the fields after it still line up.
  answer.request = account_request_ref_t(new account_request_packet_t(1));
  answer.request->texts[0] = "x";
  answer.request->value64 = 9;
  const std::string nested = "01 00 01 00000000 00000000 00000001 78 0000000000000009";
  EXPECT_WIRE(answer, head + nested + tail);
  auto with_request = read_clean<account_packet_65_t>(head + nested + tail);
  ASSERT_TRUE(with_request->request);
  EXPECT_EQ(with_request->request->value64, 9u);
  EXPECT_EQ(with_request->lifetime, 100u);
}

}  // namespace
}  // namespace app
