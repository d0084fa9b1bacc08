#include "base/wire/packet_handler_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/packet_test_util.h"

namespace base::prot {
namespace {

using base::test::plain_packet_t;
using base::test::sample_packet_t;

// Claims the id of the sample packets, but is another class.
class mismatched_packet_t : public tqnet::packet_t {
 public:
  static constexpr uint16_t header_word = sample_packet_t::header_word;
  mismatched_packet_t() : packet_t(header_word) {}
  explicit mismatched_packet_t(data_reader_t&) : packet_t(header_word) {}
  void write_fields(data_writer_t&) const override {}
};

struct receiver_t {
  void on_sample(const auto_acquire_t<sample_packet_t>& packet) {
    samples.push_back(packet->value);
    last = packet;
  }
  void on_plain(const auto_acquire_t<plain_packet_t>& packet) { plains.push_back(packet->value); }
  void on_mismatched(const auto_acquire_t<mismatched_packet_t>&) { ++mismatched; }

  std::vector<uint32_t> samples;
  std::vector<uint32_t> plains;
  auto_acquire_t<sample_packet_t> last;
  int mismatched = 0;
};

using sample_handler_t = member_packet_handler_t<sample_packet_t, receiver_t>;
using plain_handler_t = member_packet_handler_t<plain_packet_t, receiver_t>;

TEST(packet_handler_table_test, dispatches_by_id_to_the_bound_member) {
  receiver_t receiver;
  packet_handler_table_t table;
  table.set_handler(sample_handler_t(&receiver, &receiver_t::on_sample));
  table.set_handler(plain_handler_t(&receiver, &receiver_t::on_plain));
  EXPECT_TRUE(table.has_handler(0x41));
  EXPECT_TRUE(table.has_handler(0x07));

  auto_acquire_t<tqnet::packet_t> sample(new sample_packet_t(5, "a"));
  table.dispatch(sample);
  table.dispatch(auto_acquire_t<tqnet::packet_t>(new plain_packet_t(9)));
  table.dispatch(auto_acquire_t<tqnet::packet_t>(new sample_packet_t(6, "b")));
  EXPECT_EQ(receiver.samples, (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(receiver.plains, (std::vector<uint32_t>{9}));
  // The handler got a counted reference of its own.
  EXPECT_EQ(sample->ref_count(), 1u);
  EXPECT_EQ(receiver.last->value, 6u);
}

TEST(packet_handler_table_test, packet_without_handler_is_dropped) {
  receiver_t receiver;
  packet_handler_table_t table;
  table.set_handler(sample_handler_t(&receiver, &receiver_t::on_sample));
  auto_acquire_t<tqnet::packet_t> plain(new plain_packet_t(1));
  table.dispatch(plain);
  table.dispatch(auto_acquire_t<tqnet::packet_t>());
  EXPECT_TRUE(receiver.samples.empty());
  EXPECT_TRUE(receiver.plains.empty());
  EXPECT_EQ(plain->ref_count(), 1u);
}

TEST(packet_handler_table_test, remove_handler_frees_the_slot) {
  receiver_t receiver;
  packet_handler_table_t table;
  const sample_handler_t handler(&receiver, &receiver_t::on_sample);
  table.set_handler(handler);
  table.remove_handler(handler);
  EXPECT_FALSE(table.has_handler(0x41));
  table.dispatch(auto_acquire_t<tqnet::packet_t>(new sample_packet_t(1, "")));
  EXPECT_TRUE(receiver.samples.empty());
  // The slot can take a handler again.
  table.set_handler(handler);
  table.dispatch(auto_acquire_t<tqnet::packet_t>(new sample_packet_t(2, "")));
  EXPECT_EQ(receiver.samples, (std::vector<uint32_t>{2}));
}

TEST(packet_handler_table_test, empty_holder_sets_nothing) {
  packet_handler_table_t table;
  table.set_handler(packet_handler_slot_t());
  for (uint32_t id = 0; id < packet_handler_table_t::slot_count; ++id) {
    EXPECT_FALSE(table.has_handler(id));
  }
}

TEST(packet_handler_table_test, packet_of_another_class_under_the_id_is_dropped) {
  receiver_t receiver;
  packet_handler_table_t table;
  table.set_handler(member_packet_handler_t<mismatched_packet_t, receiver_t>(
      &receiver, &receiver_t::on_mismatched));
  table.dispatch(auto_acquire_t<tqnet::packet_t>(new sample_packet_t(1, "")));
  EXPECT_EQ(receiver.mismatched, 0);
  table.dispatch(auto_acquire_t<tqnet::packet_t>(new mismatched_packet_t()));
  EXPECT_EQ(receiver.mismatched, 1);
}

TEST(packet_handler_table_death_test, second_handler_for_an_id_ends_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  receiver_t receiver;
  EXPECT_DEATH(
      {
        packet_handler_table_t table;
        table.set_handler(sample_handler_t(&receiver, &receiver_t::on_sample));
        table.set_handler(sample_handler_t(&receiver, &receiver_t::on_sample));
      },
      "");
}

TEST(packet_handler_test, registers_the_factory_of_its_class) {
  receiver_t receiver;
  packet_registry_t registry;
  packet_handler_table_t table;
  const sample_handler_t handler(&receiver, &receiver_t::on_sample);
  handler.register_factory(registry);
  table.set_handler(handler);

  byte_buffer_t buffer;
  data_writer_be_t writer(buffer);
  registry.write_packet(sample_packet_t(42, "hi"), writer);
  data_reader_be_t reader(buffer);
  table.dispatch(registry.read_packet(reader));
  EXPECT_EQ(receiver.samples, (std::vector<uint32_t>{42}));
  EXPECT_EQ(receiver.last->text, string_t("hi"));
}

TEST(packet_handler_slot_test, copies_hold_their_own_handler) {
  receiver_t receiver;
  packet_handler_slot_t slot(plain_handler_t(&receiver, &receiver_t::on_plain));
  packet_handler_slot_t copy(slot);
  slot.reset();
  EXPECT_TRUE(slot.empty());
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(copy.get()->packet_id(), 0x07u);
  copy.get()->handle(auto_acquire_t<tqnet::packet_t>(new plain_packet_t(3)));
  EXPECT_EQ(receiver.plains, (std::vector<uint32_t>{3}));
  packet_handler_slot_t assigned;
  assigned = copy;
  copy = packet_handler_slot_t();
  EXPECT_TRUE(copy.empty());
  EXPECT_FALSE(assigned.empty());
}

}  // namespace
}  // namespace base::prot
