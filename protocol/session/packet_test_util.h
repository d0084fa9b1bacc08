#pragma once
// Shared checks of the session and service packet tests: the bytes a packet
// writes, and a packet read back from bytes written by hand.

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "base/wire/wire_test_util.h"

namespace app::test {

using base::test::bytes_t;
using base::test::hex;

// The packet's wire form equals the hex text and, for a class with a
// reader, the hex text reads back cleanly into a packet that writes the
// same bytes again.
template <class packet_class_t>
void expect_wire(const packet_class_t& packet, const std::string& hex_text) {
  const bytes_t expected = hex(hex_text);
  EXPECT_EQ(base::test::wire_of(packet), expected) << hex_text;
  if constexpr (std::is_constructible_v<packet_class_t, base::prot::data_reader_t&>) {
    auto back = base::test::read_as<packet_class_t>(expected);
    EXPECT_FALSE(back.failed) << hex_text;
    EXPECT_EQ(back.left, 0u) << hex_text;
    EXPECT_EQ(base::test::wire_of(*back.packet), expected) << "read back: " << hex_text;
  }
}

#define EXPECT_WIRE(packet, hex_text) ::app::test::expect_wire(packet, hex_text)

// Reads the hex text as the class and expects it to end cleanly, every
// byte used.
template <class packet_class_t>
std::unique_ptr<packet_class_t> read_clean(const std::string& hex_text) {
  auto back = base::test::read_as<packet_class_t>(base::test::hex(hex_text));
  EXPECT_FALSE(back.failed) << hex_text;
  EXPECT_EQ(back.left, 0u) << hex_text;
  return std::move(back.packet);
}

// Reads the hex text as the class and expects the reader to fail.
template <class packet_class_t>
void expect_dropped(const std::string& hex_text) {
  auto back = base::test::read_as<packet_class_t>(base::test::hex(hex_text));
  EXPECT_TRUE(back.failed) << hex_text;
}

}  // namespace app::test
