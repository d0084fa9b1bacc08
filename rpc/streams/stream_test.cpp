#include "rpc/streams/stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "rpc/apartments/connection_info.h"
#include "rpc/core/event.h"
#include "rpc/core/except.h"
#include "rpc/core/object_ref.h"
#include "rpc/core/rpc_apartment.h"
#include "rpc/kit/class_registry.h"
#include "rpc/streams/versioned.h"

namespace quiver {
namespace {

using bytes_t = std::vector<std::uint8_t>;

bytes_t bytes_of(const base::auto_blob_t& blob) {
  return bytes_t(blob.data(), blob.data() + blob.size());
}
base::auto_blob_t blob_of(const bytes_t& bytes) {
  return base::auto_blob_t(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

template <class Write>
bytes_t written(bool network, Write&& write) {
  base::auto_blob_t blob;
  std::uint32_t size;
  if (network) {
    net_stream_writer_t w(blob);
    write(w);
    size = w.get_position();
  } else {
    stream_writer_t w(blob);
    write(w);
    size = w.get_position();
  }
  blob.truncate(size);
  return bytes_of(blob);
}

template <class Read>
void read_back(bool network, const bytes_t& bytes, Read&& read) {
  if (network) {
    net_stream_reader_t r(blob_of(bytes));
    read(r);
  } else {
    stream_reader_t r(blob_of(bytes));
    read(r);
  }
}

// Little-endian and big-endian forms of a list of fields.
struct field_t {
  std::uint64_t value;
  int width;
};
bytes_t encode(bool network, std::initializer_list<field_t> fields) {
  bytes_t out;
  for (const field_t& f : fields) {
    for (int i = 0; i < f.width; ++i) {
      const int shift = 8 * (network ? f.width - 1 - i : i);
      out.push_back(static_cast<std::uint8_t>(f.value >> shift));
    }
  }
  return out;
}

class both_orders : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(stream, both_orders, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "network" : "native"; });

TEST_P(both_orders, records_have_their_exact_forms) {
  const bool net = GetParam();
  const rpc_address_t address{1234, 812, 3, 0x0102030405060708ull};
  const bytes_t address_bytes =
      encode(net, {{4, 4}, {24, 4}, {1234, 4}, {812, 4}, {3, 4}, {0x0102030405060708ull, 8}});
  EXPECT_EQ(written(net, [&](auto& w) { address.write(w); }), address_bytes);

  object_ref_t ref{address, guid_t{1, 2}, 0xabcdef, -8};
  bytes_t ref_bytes = encode(net, {{4, 4}, {60, 4}});
  ref_bytes.insert(ref_bytes.end(), address_bytes.begin(), address_bytes.end());
  const bytes_t tail = encode(net, {{1, 8}, {2, 8}, {0xabcdef, 8}, {0xfffffff8u, 4}});
  ref_bytes.insert(ref_bytes.end(), tail.begin(), tail.end());
  EXPECT_EQ(ref_bytes.size(), 64u);
  EXPECT_EQ(written(net, [&](auto& w) { ref.write(w); }), ref_bytes);

  EXPECT_EQ(written(net, [&](auto& w) { write_versioned_u64(7, w); }),
            encode(net, {{1, 4}, {12, 4}, {7, 8}}));

  const rpc_ref_t counted{guid_t{5, 6}, 0x77, address};
  bytes_t counted_bytes = encode(net, {{3, 4}, {56, 4}, {5, 8}, {6, 8}, {0x77, 8}});
  counted_bytes.insert(counted_bytes.end(), address_bytes.begin(), address_bytes.end());
  EXPECT_EQ(written(net, [&](auto& w) { counted.write(w); }), counted_bytes);

  // Read back.
  read_back(net, ref_bytes, [&](auto& r) {
    object_ref_t back;
    back.read(r);
    EXPECT_EQ(back, ref);
    EXPECT_EQ(r.remaining(), 0u);
  });
  read_back(net, counted_bytes, [&](auto& r) {
    rpc_ref_t back;
    back.read(r);
    EXPECT_EQ(back, counted);
  });
}

TEST_P(both_orders, values_have_their_exact_forms) {
  const bool net = GetParam();
  EXPECT_EQ(written(net, [](auto& w) { w.write_string(""); }), encode(net, {{1, 4}, {0, 1}}));
  EXPECT_EQ(written(net, [](auto& w) { w.write_string("abc"); }),
            encode(net, {{4, 4}, {'a', 1}, {'b', 1}, {'c', 1}, {0, 1}}));
  EXPECT_EQ(written(net, [](auto& w) { w.write_blob(base::auto_blob_t()); }),
            encode(net, {{0, 4}}));
  EXPECT_EQ(written(net,
                    [](auto& w) {
                      w.write_guid(guid_t{1, 2});
                    }),
            encode(net, {{1, 8}, {2, 8}}));
  EXPECT_EQ(written(net,
                    [](auto& w) {
                      w.write_i32_pair({-1, 2});
                    }),
            encode(net, {{0xffffffffu, 4}, {2, 4}}));
  EXPECT_EQ(written(net, [](auto& w) { w.write_interface(unknown_ref_t(), base_interface_id); }),
            bytes_t{1});

  struct text_case_t {
    bytes_t bytes;
    const char* text;
  } texts[] = {
      {encode(net, {{3, 4}, {'a', 1}, {'b', 1}, {'c', 1}}), "abc"},
      {encode(net, {{6, 4}, {0xef, 1}, {0xbb, 1}, {0xbf, 1}, {'a', 1}, {'b', 1}, {0, 1}}), "ab"},
      {encode(net, {{0, 4}}), ""},
  };
  for (const text_case_t& c : texts) {
    read_back(net, c.bytes, [&](auto& r) {
      base::string_t text("old");
      r.read_string(text);
      EXPECT_EQ(text, base::string_t(c.text));
    });
  }
  // A text that begins with a byte-order mark goes with one more, which the
  // reader drops: it reads back as it was written (a fuzz finding).
  const std::string marked =
      "\xEF\xBB\xBF\xEF\xBB\xBF"
      "ab";
  EXPECT_EQ(written(net, [&](auto& w) { w.write_string(base::string_t(marked.c_str())); }),
            encode(net, {{12, 4},
                         {0xef, 1},
                         {0xbb, 1},
                         {0xbf, 1},
                         {0xef, 1},
                         {0xbb, 1},
                         {0xbf, 1},
                         {0xef, 1},
                         {0xbb, 1},
                         {0xbf, 1},
                         {'a', 1},
                         {'b', 1},
                         {0, 1}}));
  read_back(net, written(net, [&](auto& w) { w.write_string(base::string_t(marked.c_str())); }),
            [&](auto& r) {
              base::string_t text;
              r.read_string(text);
              EXPECT_EQ(std::string(text.c_str()), marked);
            });
  read_back(net, bytes_t{2}, [](auto& r) { EXPECT_TRUE(r.read_bool()); });
  read_back(net, encode(net, {{0, 4}}), [](auto& r) {
    base::auto_blob_t blob;
    r.read_blob(blob);
    EXPECT_EQ(blob.size(), 0u);
  });
}

TEST_P(both_orders, boundary_errors_leave_the_position) {
  const bool net = GetParam();
  struct case_t {
    bytes_t bytes;
    std::function<void(i_stream_reader_t&)> read;
  } cases[] = {
      {bytes_t{1, 2, 3}, [](i_stream_reader_t& r) { r.read_u32(); }},
      {encode(net, {{5, 4}, {'a', 1}}),
       [](i_stream_reader_t& r) {
         base::string_t t;
         r.read_string(t);
       }},
      {encode(net, {{9, 4}, {1, 1}}),
       [](i_stream_reader_t& r) {
         base::auto_blob_t b;
         r.read_blob(b);
       }},
      {encode(net, {{0x10000000u, 4}}),
       [](i_stream_reader_t& r) {
         guid_array_t ids;
         r.read_guid_array(ids);
       }},
      {bytes_t(15, 0),
       [](i_stream_reader_t& r) {
         guid_t id;
         r.read_guid(id);
       }},
      {bytes_t{1}, [](i_stream_reader_t& r) { r.skip(2); }},
  };
  for (case_t& c : cases) {
    read_back(net, c.bytes, [&](auto& r) {
      try {
        c.read(r);
        ADD_FAILURE() << "no error";
      } catch (const except_t& e) {
        EXPECT_EQ(e.code(), rc::read_boundary_error);
      }
      EXPECT_EQ(r.get_position(), 0u);
    });
  }
}

TEST_P(both_orders, only_allowed_classes_are_made_from_a_stream) {
  const bool net = GetParam();
  object_factory_ref_t factory(new object_factory_t());
  const guid_t allowed{0x5151, 0x5252};
  get_descriptor_registry()->register_class(allowed, new class_entry_t<object_factory_t>());
  // Not null, by value, one class id, the interface id, no object bytes.
  auto by_value = [&](const guid_t& id) {
    return encode(net, {{0, 1},
                        {1, 1},
                        {1, 4},
                        {id.first, 8},
                        {id.second, 8},
                        {base_interface_id.first, 8},
                        {base_interface_id.second, 8},
                        {0, 4}});
  };
  struct case_t {
    const char* what;
    guid_t id;
    bool made;
  } cases[] = {
      {"registered for streams", allowed, true},
      {"an event class", i_event_t::interface_id, false},
      {"a named event class", i_named_event_t::interface_id, false},
      {"unknown", guid_t{0x99, 0x98}, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    read_back(net, by_value(c.id), [&](auto& r) {
      r.class_source = factory.get();
      unknown_ref_t object;
      try {
        r.read_interface(object);
        EXPECT_TRUE(c.made);
        EXPECT_TRUE(object);
      } catch (const except_t& e) {
        EXPECT_FALSE(c.made);
        EXPECT_EQ(e.code(), rc::deserialize_error);
      }
    });
  }
  EXPECT_TRUE(get_descriptor_registry()->unregister_class(allowed));
}

TEST_P(both_orders, versioned_reads_take_fewer_and_skip_more_fields) {
  const bool net = GetParam();
  // Count 2 of an address: thread and process; the rest keeps its value.
  read_back(net, encode(net, {{2, 4}, {24, 4}, {5, 4}, {6, 4}, {0xee, 1}}), [](auto& r) {
    rpc_address_t a{0, 0, 77, 88};
    a.read(r);
    EXPECT_EQ(a, (rpc_address_t{5, 6, 77, 88}));
    EXPECT_EQ(r.get_position(), 16u);
  });
  // Count 6, size 40: four fields, then 16 skipped bytes.
  {
    bytes_t b = encode(net, {{6, 4}, {40, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 8}});
    b.resize(b.size() + 16, 0xcc);
    b.push_back(0x42);
    read_back(net, b, [](auto& r) {
      rpc_address_t a;
      a.read(r);
      EXPECT_EQ(a, (rpc_address_t{1, 2, 3, 4}));
      EXPECT_EQ(r.read_u8(), 0x42);
    });
  }
  // Exactly the known count reads everything and skips nothing.
  read_back(net, encode(net, {{1, 4}, {99, 4}, {7, 8}, {0x42, 1}}), [](auto& r) {
    std::uint64_t v = 0;
    read_versioned_u64(v, r);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(r.read_u8(), 0x42);
  });
  // An object reference of count 2 sets owner and iid only.
  {
    bytes_t b = encode(
        net, {{2, 4}, {44, 4}, {4, 4}, {24, 4}, {9, 4}, {0, 4}, {0, 4}, {0, 8}, {1, 8}, {2, 8}});
    read_back(net, b, [](auto& r) {
      object_ref_t ref;
      ref.read(r);
      EXPECT_EQ(ref.owner.thread_id, 9u);
      EXPECT_EQ(ref.iid, (guid_t{1, 2}));
      EXPECT_EQ(ref.object, 0u);
      EXPECT_EQ(ref.offset, 0);
    });
  }
  // A connection record from an older writer keeps its missing texts.
  read_back(net, encode(net, {{2, 4}, {9, 4}, {1, 4}, {1, 1}}), [](auto& r) {
    quiver_impl::connection_info_t info;
    info.cipher = "kept";
    info.read(r);
    EXPECT_EQ(info.route, 1);
    EXPECT_TRUE(info.peer_is_local);
    EXPECT_EQ(info.cipher, base::string_t("kept"));
  });
}

TEST(blob_buffer, grows_by_the_request_and_slack) {
  base::auto_blob_t blob;
  stream_writer_t w(blob);
  EXPECT_EQ(blob.size(), 512u);
  for (int i = 0; i < 510; ++i) w.write_u8(static_cast<std::uint8_t>(i));
  w.write_u64(0x1122334455667788ull);
  EXPECT_EQ(blob.size(), 1032u);
  EXPECT_EQ(blob.data()[509], static_cast<std::uint8_t>(509));
  base::auto_blob_t small;
  stream_writer_t s(small);
  for (int i = 0; i < 37; ++i) s.write_u8(1);
  small.truncate(s.get_position());
  EXPECT_EQ(small.size(), 37u);
}

}  // namespace
}  // namespace quiver
