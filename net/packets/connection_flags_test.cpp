#include "net/packets/connection_flags.h"

#include <gtest/gtest.h>

#include "base/wire/wire.h"
#include "base/wire/wire_test_util.h"

namespace tqnet {
namespace {

TEST(connection_flags, text_names_bits_in_order) {
  const struct {
    uint8_t bits;
    const char* text;
  } cases[] = {
      {0x00, "none"},     {0x01, "direct "},   {0x13, "direct scam 4 "},
      {0xE8, "3 5 6 7 "}, {0x04, "reserved "}, {0xFF, "direct scam reserved 3 4 5 6 7 "},
  };
  for (const auto& c : cases) EXPECT_EQ(connection_flags_t(c.bits).to_string(), c.text);
}

TEST(connection_flags, set_add_has_clear) {
  connection_flags_t flags;
  flags.set(connection_flags_t::direct);
  flags.add(connection_flags_t::has_feature_word);
  EXPECT_EQ(flags.value(), 0x11);
  EXPECT_TRUE(flags.has(0x11));
  EXPECT_FALSE(flags.has(0x03));  // every bit of the mask
  flags.clear();
  EXPECT_EQ(flags.value(), 0);
}

struct carrier_t {
  uint32_t flags = connection_flags_t::has_feature_word;
  feature_word_t word;
  template <class io_t>
  void fields(io_t& io) {
    io.u32(flags);
    if (flags & connection_flags_t::has_feature_word) io.rec(word);
  }
};

TEST(feature_word, zero_word_still_travels) {
  carrier_t value;
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  base::prot::write_fields_of(value, writer);
  EXPECT_EQ(base::test::bytes_of(buffer), base::test::hex("00000010 0000000000000000"));

  const auto bytes = base::test::hex("00000010 0102030405060708");
  base::prot::data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  carrier_t read;
  base::prot::read_fields_of(read, reader);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(read.word.value(), 0x0102030405060708u);
}

}  // namespace
}  // namespace tqnet
