#include "base/wire/packet_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/error/exception.h"
#include "base/logging/log_test_util.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/packet_test_util.h"

namespace base::prot {
namespace {

using base::test::live_packets;
using base::test::plain_packet_t;
using base::test::sample_packet_t;

class packet_registry_test : public ::testing::Test {
 protected:
  void SetUp() override {
    live_packets = 0;
    registry_.add_factory(0x41, make_packet_factory<sample_packet_t>());
    registry_.add_factory(0x07, make_packet_factory<plain_packet_t>());
  }
  void TearDown() override { EXPECT_EQ(live_packets, 0) << "a packet was not freed"; }

  // The wire form of a packet, written by the registry.
  std::vector<uint8_t> wire(const tqnet::packet_t& packet) {
    byte_buffer_t buffer;
    data_writer_be_t writer(buffer);
    registry_.write_packet(packet, writer);
    data_reader_be_t reader(buffer);
    return std::vector<uint8_t>(reader.current(), reader.current() + reader.remaining());
  }

  packet_registry_t registry_;
};

TEST_F(packet_registry_test, write_packet_puts_the_id_first) {
  byte_buffer_t buffer;
  data_writer_be_t writer(buffer);
  sample_packet_t packet(0x01020304, "ab");
  EXPECT_EQ(registry_.write_packet(packet, writer), 12u);
  EXPECT_EQ(wire(packet), (std::vector<uint8_t>{0x41, 0x02, 1, 2, 3, 4, 0, 0, 0, 2, 'a', 'b'}));
  // Counted from the writer's size before, not from the buffer's start.
  plain_packet_t plain(0xBEEF);
  EXPECT_EQ(registry_.write_packet(plain, writer), 3u);
  EXPECT_EQ(wire(plain), (std::vector<uint8_t>{0x07, 0xBE, 0xEF}));
}

TEST_F(packet_registry_test, round_trip_in_both_byte_orders) {
  {
    const std::vector<uint8_t> bytes = wire(sample_packet_t(77, "text"));
    data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    auto_acquire_t<tqnet::packet_t> packet = registry_.read_packet(reader);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->ref_count(), 1u);  // the holder's reference only
    EXPECT_EQ(packet->header(), 0x4102);
    auto* sample = dynamic_cast<sample_packet_t*>(packet.get());
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->value, 77u);
    EXPECT_EQ(sample->text, string_t("text"));
    EXPECT_EQ(reader.remaining(), 0u);
  }
  byte_buffer_t buffer;
  data_writer_le_t writer(buffer);
  registry_.write_packet(plain_packet_t(0x1234), writer);
  data_reader_le_t reader(buffer);
  auto_acquire_t<tqnet::packet_t> packet = registry_.read_packet(reader);
  ASSERT_TRUE(packet);
  EXPECT_EQ(dynamic_cast<plain_packet_t&>(*packet).value, 0x1234);
}

TEST_F(packet_registry_test, bad_input_gives_no_packet) {
  struct case_t {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t position_after;
  };
  const case_t cases[] = {
      {"empty", {}, 0},
      {"unknown id", {0x42, 0x02, 0, 0, 0, 1}, 1},
      {"wrong revision", {0x41, 0x03, 0, 0, 0, 1, 0, 0, 0, 0}, 2},
      {"no revision byte", {0x41}, 1},
      {"truncated field", {0x41, 0x02, 0, 0}, 2},
      {"string longer than the rest", {0x41, 0x02, 0, 0, 0, 1, 0, 0, 0, 9, 'a'}, 10},
      {"huge string length", {0x41, 0x02, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, 10},
      {"plain packet truncated", {0x07, 0x01}, 1},
  };
  for (const case_t& c : cases) {
    data_reader_be_t reader(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    EXPECT_FALSE(registry_.read_packet(reader)) << c.what;
    EXPECT_EQ(reader.position(), c.position_after) << c.what;
    EXPECT_EQ(live_packets, 0) << c.what;
  }
}

// The failures that the registry reports and the one it keeps quiet about.
class packet_registry_log_test : public base::test::log_fixture {
 protected:
  void SetUp() override {
    log_fixture::SetUp();
    live_packets = 0;
    registry_.add_factory(0x41, make_packet_factory<sample_packet_t>());
  }
  void TearDown() override {
    EXPECT_EQ(live_packets, 0);
    log_fixture::TearDown();
  }
  packet_registry_t registry_;
};

TEST_F(packet_registry_log_test, failures_are_logged_except_an_empty_reader) {
  struct case_t {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* logged;  // null: nothing may be logged
  };
  const case_t cases[] = {
      {"empty", {}, nullptr},
      {"unknown id", {0x42, 0x02}, "0x42"},
      {"wrong revision", {0x41, 0x03, 0, 0, 0, 1, 0, 0, 0, 0}, "Invalid packet revision"},
      {"truncated field", {0x41, 0x02, 0, 0}, "0x41"},
  };
  for (const case_t& c : cases) {
    const size_t before = contents().size();
    data_reader_be_t reader(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    EXPECT_FALSE(registry_.read_packet(reader)) << c.what;
    const std::string added = contents().substr(before);
    if (c.logged == nullptr) {
      EXPECT_EQ(added, "") << c.what;
    } else {
      EXPECT_NE(added.find(c.logged), std::string::npos) << c.what << ": " << added;
      EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << c.what << ": " << added;
    }
  }
}

TEST_F(packet_registry_test, stream_exception_of_throwing_reader_reaches_caller) {
  const std::vector<uint8_t> bytes = {0x41, 0x02, 0, 0, 0, 1, 0, 0};
  data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  reader.set_throw_on_error(true);
  EXPECT_THROW(registry_.read_packet(reader), data_stream_exception_t);
  EXPECT_EQ(live_packets, 0);
}

TEST_F(packet_registry_test, first_factory_of_an_id_stays) {
  registry_.add_factory(0x41, make_packet_factory<plain_packet_t>());
  const std::vector<uint8_t> bytes = wire(sample_packet_t(1, "x"));
  data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  auto_acquire_t<tqnet::packet_t> packet = registry_.read_packet(reader);
  ASSERT_TRUE(packet);
  EXPECT_NE(dynamic_cast<sample_packet_t*>(packet.get()), nullptr);
}

TEST_F(packet_registry_test, remove_factory) {
  registry_.remove_factory(256);  // out of range: logged, nothing changes
  registry_.remove_factory(0xFFFFFFFF);
  registry_.remove_factory(0x99);  // empty slot
  EXPECT_TRUE(registry_.has_factory(0x41));
  EXPECT_TRUE(registry_.has_factory(0x07));
  registry_.remove_factory(0x41);
  EXPECT_FALSE(registry_.has_factory(0x41));
  const std::vector<uint8_t> bytes = wire(sample_packet_t(1, "x"));
  data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_FALSE(registry_.read_packet(reader));
  // The slot can be filled again.
  registry_.add_factory(0x41, make_packet_factory<sample_packet_t>());
  data_reader_be_t again(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_TRUE(registry_.read_packet(again));
}

TEST_F(packet_registry_test, add_factory_outside_the_slots_is_ignored) {
  registry_.add_factory(0x141, make_packet_factory<plain_packet_t>());
  registry_.add_factory(0x42,
                        packet_factory_t());  // an empty factory fills nothing
  EXPECT_FALSE(registry_.has_factory(0x42));
}

TEST_F(packet_registry_test, factory_that_builds_nothing_gives_no_packet) {
  registry_.add_factory(0x50, packet_factory_t([](packet_factory_call_t&) {}));
  const uint8_t bytes[] = {0x50};
  data_reader_be_t reader(bytes, sizeof bytes);
  EXPECT_FALSE(registry_.read_packet(reader));
}

TEST_F(packet_registry_test, create_reads_after_a_known_id) {
  const uint8_t bytes[] = {0x12, 0x34};
  data_reader_be_t reader(bytes, sizeof bytes);
  auto_acquire_t<tqnet::packet_t> packet = registry_.create(reader, 0x07);
  ASSERT_TRUE(packet);
  EXPECT_EQ(dynamic_cast<plain_packet_t&>(*packet).value, 0x1234);
  data_reader_be_t other(bytes, sizeof bytes);
  EXPECT_FALSE(registry_.create(other, 0x99));
  EXPECT_EQ(other.position(), 0u);
}

TEST_F(packet_registry_test, peeking_leaves_the_reader_alone) {
  const uint8_t bytes[] = {0x00, 0x41, 0x99};
  data_reader_be_t reader(bytes, sizeof bytes);
  ASSERT_TRUE(reader.seek(1));
  EXPECT_EQ(registry_.peek_id(reader), 0x41);
  EXPECT_TRUE(registry_.is_registered(reader));
  EXPECT_EQ(reader.position(), 1u);
  ASSERT_TRUE(reader.seek(2));
  EXPECT_EQ(registry_.peek_id(reader), 0x99);
  EXPECT_FALSE(registry_.is_registered(reader));
  EXPECT_EQ(reader.position(), 2u);
  // At the end there is nothing to peek, and the reader is not failed by it.
  ASSERT_TRUE(reader.seek(3));
  EXPECT_EQ(registry_.peek_id(reader), -1);
  EXPECT_FALSE(registry_.is_registered(reader));
  EXPECT_FALSE(reader.failed());
  reader.set_throw_on_error(true);
  EXPECT_EQ(registry_.peek_id(reader), -1);  // does not throw either
}

TEST_F(packet_registry_test, peek_id_of_bytes) {
  const uint8_t bytes[] = {0xFE, 0x01};
  EXPECT_EQ(packet_registry_t::peek_id(bytes, 2), 0xFE);
  EXPECT_EQ(packet_registry_t::peek_id(bytes, 0), -1);
}

TEST(invalid_revision_test, carries_both_revisions) {
  const invalid_revision_t e(3, 5);
  EXPECT_STREQ(e.what(), "Invalid packet revision");
  EXPECT_EQ(e.expected(), 3);
  EXPECT_EQ(e.read(), 5);
}

}  // namespace
}  // namespace base::prot
