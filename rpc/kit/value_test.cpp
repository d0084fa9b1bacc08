#include "rpc/kit/value.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "rpc/streams/stream_test_util.h"

namespace quiver {
namespace {

using test::blob_of;
using test::bytes_t;
// A by-value family: a base below the framework's, and one interface on it.
class i_note_base_t : public i_marshal_t {
 public:
  static constexpr guid_t interface_id{0x6b76000000000001ull, 0x10ull};
  static const guid_array_t& iids() { return id_list<i_note_base_t>(); }
};
class i_note_t : public i_note_base_t {
 public:
  static constexpr guid_t interface_id{0x6b76000000000002ull, 0x20ull};
  static const guid_array_t& iids() { return id_list<i_note_t, i_note_base_t>(); }
};
// A class that only the writing side has.
const guid_t sender_class{0x6b76000000000003ull, 0x30ull};
class sender_note_t final : public object_t<i_note_t> {
 public:
  i_unknown_t* query_interface(const guid_t& id) override {
    if (id == i_marshal_t::interface_id) return answer(i_note_t::interface_id);
    return answer(id);
  }
  void marshal(i_stream_writer_t& out) override {
    out.write_u32(77);
    out.write_string("seventy-seven");
  }
  void unmarshal(i_stream_reader_t&) override {}
  guid_array_t get_class_ids() override {
    return {sender_class, i_note_t::interface_id, i_note_base_t::interface_id};
  }
};

using note_unit = unit_t<kits_t<>, holders_t<i_note_t, i_note_base_t>>;

TEST(value_holder, a_value_of_unknown_class_is_kept_and_written_unchanged) {
  note_unit::register_all();
  const bytes_t sent = test::net_written([](i_stream_writer_t& w) {
    w.write_interface(unknown_ref_t(static_cast<i_note_t*>(new sender_note_t())),
                      i_note_t::interface_id);
  });
  net_stream_reader_t r(blob_of(sent));
  unknown_ref_t arrived;
  r.read_interface(arrived);
  EXPECT_EQ(r.remaining(), 0u);
  ASSERT_TRUE(arrived);
  const base::auto_acquire_t<i_note_t> note = query<i_note_t>(arrived.get());
  ASSERT_TRUE(note);
  EXPECT_EQ(note->get_class_ids(),
            (guid_array_t{sender_class, i_note_t::interface_id, i_note_base_t::interface_id}));
  // Passed on, it is the same bytes: list, declared id, size, payload.
  const bytes_t forwarded = test::net_written(
      [&](i_stream_writer_t& w) { w.write_interface(arrived, i_note_t::interface_id); });
  EXPECT_EQ(forwarded, sent);

  // The holder answers the family, the framework's value ids and nothing else.
  for (const guid_t& id :
       {i_note_t::interface_id, i_note_base_t::interface_id, i_marshal_t::interface_id,
        i_marshal_info_t::interface_id, base_interface_id}) {
    EXPECT_TRUE(unknown_ref_t(adopt<i_unknown_t>(arrived->query_interface(id))));
  }
  EXPECT_FALSE(adopt<i_unknown_t>(arrived->query_interface(sender_class)));
  EXPECT_FALSE(adopt<i_unknown_t>(arrived->query_interface(i_proxy_t::interface_id)));
}

TEST(value_holder, bad_lists_and_sizes_fail_cleanly) {
  note_unit::register_all();
  // A holder that never received a list cannot be written.
  unknown_ref_t empty = static_class_entry_t<value_holder_of_t<i_note_t>>().create_instance();
  try {
    test::net_written(
        [&](i_stream_writer_t& w) { w.write_interface(empty, i_note_t::interface_id); });
    FAIL() << "an empty list was written";
  } catch (const except_t& e) {
    EXPECT_EQ(e.code(), rc::e_invalidarg);
  }
  // Its own list handed back changes nothing.
  auto* info = query<i_marshal_info_t>(empty.get()).get();
  info->set_class_ids({i_note_t::interface_id});
  info->set_class_ids(query<i_marshal_t>(empty.get())->get_class_ids());
  EXPECT_EQ(query<i_marshal_t>(empty.get())->get_class_ids(), guid_array_t{i_note_t::interface_id});

  // A payload size beyond the message, and one that would take the next
  // value's bytes too.
  const bytes_t sent = test::net_written([](i_stream_writer_t& w) {
    w.write_interface(unknown_ref_t(static_cast<i_note_t*>(new sender_note_t())),
                      i_note_t::interface_id);
  });
  const std::size_t size_at = sent.size() - 4 - 18 - 4;  // before u32 77 and "seventy-seven"
  for (std::uint32_t bad : {0xffffffffu, 27u}) {
    bytes_t b = sent;
    for (int i = 0; i < 4; ++i) b[size_at + i] = static_cast<std::uint8_t>(bad >> (24 - 8 * i));
    net_stream_reader_t r(blob_of(b));
    unknown_ref_t arrived;
    EXPECT_THROW(r.read_interface(arrived), except_t) << bad;
    EXPECT_FALSE(arrived);
  }
  {
    bytes_t b = sent;
    b[size_at + 3] = 0xff;  // 255 bytes announced
    net_stream_reader_t r(blob_of(b));
    unknown_ref_t arrived;
    try {
      r.read_interface(arrived);
      FAIL();
    } catch (const except_t& e) {
      EXPECT_EQ(e.code(), rc::read_boundary_error);
    }
  }
}

TEST(value_kit, id_lists_are_built_once_and_copied) {
  EXPECT_EQ(&i_note_t::iids(), &i_note_t::iids());
  EXPECT_EQ(i_note_t::iids(), (guid_array_t{i_note_t::interface_id, i_note_base_t::interface_id}));
}

TEST(value_kit, arrays_travel_as_count_and_elements) {
  const std::vector<std::uint8_t> methods{1, 4, 9};
  EXPECT_EQ(test::net_written([&](i_stream_writer_t& w) {
              wire_for<std::vector<std::uint8_t>>::write(w, methods);
            }),
            (bytes_t{0, 0, 0, 3, 1, 4, 9}));
  EXPECT_EQ(test::net_written([&](i_stream_writer_t& w) {
              wire_for<std::vector<std::uint8_t>>::write(w, std::vector<std::uint8_t>{});
            }),
            (bytes_t{0, 0, 0, 0}));
  const std::vector<base::string_t> names{"a", ""};
  const bytes_t text = test::net_written(
      [&](i_stream_writer_t& w) { wire_for<std::vector<base::string_t>>::write(w, names); });
  EXPECT_EQ(text, (bytes_t{0, 0, 0, 2, 0, 0, 0, 2, 'a', 0, 0, 0, 0, 1, 0}));
  net_stream_reader_t r(blob_of(text));
  std::vector<base::string_t> back;
  wire_for<std::vector<base::string_t>>::read(r, back);
  EXPECT_EQ(back, names);
  // A count far beyond the bytes fails at the stream's end.
  for (const bytes_t& bad : {bytes_t{0xff, 0xff, 0xff, 0xff, 1, 2}, bytes_t{0, 0, 0, 2, 7}}) {
    net_stream_reader_t br(blob_of(bad));
    std::vector<std::uint8_t> out;
    try {
      wire_for<std::vector<std::uint8_t>>::read(br, out);
      FAIL();
    } catch (const except_t& e) {
      EXPECT_EQ(e.code(), rc::read_boundary_error);
    }
    EXPECT_LE(out.size(), 2u);
  }
}

// Registries that count what is registered under each id.
struct counting_registry_t final : public static_object_t<i_factory_registry_t> {
  i_unknown_t* query_interface(const guid_t&) override { return nullptr; }
  void register_proxy_factory(const guid_t& iid, i_proxy_factory_t*) override { ++proxies[iid]; }
  base::auto_acquire_t<i_proxy_factory_t> get_proxy_factory(const guid_t&) override { return {}; }
  void register_invoker_factory(const guid_t& mid, i_invoker_factory_t*) override {
    ++invokers[mid];
  }
  base::auto_acquire_t<i_invoker_factory_t> get_invoker_factory(const guid_t&) override {
    return {};
  }
  std::map<guid_t, int> proxies, invokers;
};

TEST(value_kit, a_unit_registers_its_table_and_again_replaces_it) {
  counting_registry_t counted;
  descriptor_registry_t fresh;
  note_unit::register_with(counted, *fresh.by_iid());
  EXPECT_EQ(note_unit::factory_count, 2u);
  EXPECT_TRUE(counted.proxies.empty());
  const class_factory_ref_t first = fresh.by_iid()->get_class_factory(i_note_t::interface_id);
  ASSERT_TRUE(first);
  note_unit::register_with(counted, *fresh.by_iid());
  EXPECT_EQ(fresh.by_iid()->get_class_factory(i_note_t::interface_id).get(), first.get());
  EXPECT_TRUE(fresh.by_iid()->get_class_factory(i_note_base_t::interface_id));
  EXPECT_FALSE(fresh.get_class_factory(i_note_t::interface_id));  // the class map stays empty
}

}  // namespace
}  // namespace quiver
