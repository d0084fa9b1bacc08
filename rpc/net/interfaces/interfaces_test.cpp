#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "base/logging/log_test_util.h"
#include "rpc/apartments/calc_test_util.h"
#include "rpc/net/interfaces/listener.h"
#include "rpc/net/interfaces/registration.h"
#include "rpc/net/interfaces/service.h"

namespace quiver_impl {
namespace {

using quiver::guid_t;
using bytes_t = std::vector<std::uint8_t>;

template <class Write>
bytes_t bytes_of(Write&& write) {
  base::auto_blob_t blob;
  quiver::net_stream_writer_t out(blob);
  write(out);
  return bytes_t(blob.data(), blob.data() + out.get_position());
}

base::auto_blob_t blob_of(const bytes_t& bytes) {
  base::auto_blob_t blob;
  quiver::net_stream_writer_t out(blob);
  for (std::uint8_t b : bytes) out.write_u8(b);
  blob.truncate(static_cast<std::uint32_t>(bytes.size()));
  return blob;
}

void put32(bytes_t& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(bytes_t& b, std::uint64_t v) {
  put32(b, static_cast<std::uint32_t>(v >> 32));
  put32(b, static_cast<std::uint32_t>(v));
}

// Records the order of registration.
class recording_registry_t final : public quiver::static_object_t<quiver::i_factory_registry_t> {
 public:
  i_unknown_t* query_interface(const guid_t&) override { return nullptr; }
  void register_proxy_factory(const guid_t& iid, quiver::i_proxy_factory_t*) override {
    order.push_back({true, iid});
  }
  base::auto_acquire_t<quiver::i_proxy_factory_t> get_proxy_factory(const guid_t&) override {
    return {};
  }
  void register_invoker_factory(const guid_t& mid, quiver::i_invoker_factory_t*) override {
    order.push_back({false, mid});
  }
  base::auto_acquire_t<quiver::i_invoker_factory_t> get_invoker_factory(const guid_t&) override {
    return {};
  }
  std::vector<std::pair<bool, guid_t>> order;
};

TEST(transport_interfaces, registration_order) {
  recording_registry_t registry;
  register_transport_interfaces(registry);
  const std::vector<std::pair<bool, guid_t>> expected = {
      {true, {0xdc86b23736c38c86ull, 0xfa67d66285ec701dull}},
      {false, {0x04ea9072341e2683ull, 0xda7b154f9b356de8ull}},
      {false, {0x5ab8f8593e430066ull, 0x2a122331f43fbf3cull}},
      {false, {0x8c4eee4846e7d5a1ull, 0x4b1981e6253bb663ull}},
      {true, {0x880616f82aa318e6ull, 0x1b8b80a65e5c9f9bull}},
      {false, {0x6c2033788193e6e0ull, 0xb09aecb825c942fcull}},
      {false, {0xdc6bcef72c90f2a7ull, 0x42a7872d1ffa4defull}},
      {true, {0xfb4ac45f02d9aa8bull, 0x55371ceacce9903bull}},
      {false, {0xb3733d2577e0dec2ull, 0x0b58ca637328ce9eull}},
      {false, {0x1425d2e6f246c332ull, 0x6f81632049b0c2d7ull}},
      {false, {0xa308e364d60c9906ull, 0xc46caaffadded718ull}},
      {false, {0x21ef9a039c67f2b4ull, 0x7b09e4f2815cbec7ull}},
      {false, {0xf5771cb41742bf86ull, 0x9d9f7de262ff0a8full}},
      {true, {0x6e20f67aa4b58f40ull, 0x2f567549890f13f3ull}},
      {false, {0xc7058256b046ffceull, 0xe69026f911caa0e4ull}},
      {false, {0xe29542a4aeba0a69ull, 0x907f39bbbdb673c8ull}},
      {true, {0x50e9acc2a2e4389cull, 0x1a2a352cb032f9d5ull}},
      {false, {0x02c1e34775babd88ull, 0xe9d6197030d55155ull}},
      {false, {0xb0b9e5f68d0657f7ull, 0x772d37586b2d9087ull}},
      {false, {0x70c847cd7c40d68bull, 0xc8e991339973390bull}},
      {false, {0x8ff50b61117864b6ull, 0x90cac5fd48552b7cull}},
      {false, {0x52be050474d4c3e7ull, 0xd5089a099afed5baull}},
      {false, {0x3deff588ae378356ull, 0x1eafe78efd2cb325ull}},
      {false, {0x5d4e7c2a59c7e607ull, 0x5b754724c0e0d625ull}},
      {true, {0x3eb8caa16cb9b888ull, 0xaf39aa6e1498a571ull}},
      {false, {0x642dbf8f4622cd7aull, 0x02e43db961d6a15aull}},
      {true, {0x225c1bd0adec17a7ull, 0x7cb2a572c379e23aull}},
      {false, {0xd3a0cb71817b29eeull, 0xec65754e48c3c62cull}},
      {true, {0x226daa9e953e7a2cull, 0x1d833d4ff8e8c671ull}},
      {false, {0xab44f01894940ea1ull, 0x1db40231f2bfeb58ull}},
  };
  EXPECT_EQ(registry.order, expected);

  recording_registry_t listeners;
  register_listener_interfaces(listeners);
  const std::vector<std::pair<bool, guid_t>> expected_listeners = {
      {true, {0xea1c0a8de2839a53ull, 0xf267bf3442f53daeull}},
      {false, {0xed9c5452d0af0be1ull, 0x8d1bd84074e30cfdull}},
      {false, {0xcecb71ae78161a7aull, 0xdbe77f3ca80e4876ull}},
      {true, {0xf8cd72d3a7e803e6ull, 0x537b4159923ecf1eull}},
      {false, {0x87b9ab9e1d39917full, 0x05079f19769c193full}},
  };
  EXPECT_EQ(listeners.order, expected_listeners);
}

TEST(transport_records, connection_info_forms) {
  const connection_info_t empty;
  bytes_t expected;
  put32(expected, 4);
  put32(expected, 19);
  put32(expected, 0);
  expected.push_back(0);
  put32(expected, 1);
  expected.push_back(0);
  put32(expected, 1);
  expected.push_back(0);
  EXPECT_EQ(bytes_of([&](auto& out) { empty.write(out); }), expected);

  connection_info_t full{2, true, "10.0.0.1:5", "AES"};
  bytes_t written = bytes_of([&](auto& out) { full.write(out); });
  ASSERT_EQ(written.size(), 8u + 4 + 1 + 4 + 11 + 4 + 4);
  connection_info_t back;
  quiver::net_stream_reader_t in(blob_of(written));
  back.read(in);
  EXPECT_EQ(back.route, 2);
  EXPECT_TRUE(back.peer_is_local);
  EXPECT_EQ(back.peer_address, "10.0.0.1:5");
  EXPECT_EQ(back.cipher, "AES");

  // Two fields: route and flag, the texts stay empty.
  bytes_t two;
  put32(two, 2);
  put32(two, 9);
  put32(two, 1);
  two.push_back(1);
  connection_info_t partial;
  quiver::net_stream_reader_t in2(blob_of(two));
  partial.read(in2);
  EXPECT_EQ(partial.route, 1);
  EXPECT_TRUE(partial.peer_is_local);
  EXPECT_TRUE(partial.peer_address.empty());
  EXPECT_EQ(in2.remaining(), 0u);

  // A text count beyond the data.
  bytes_t overlong = expected;
  overlong[13 + 3] = 200;
  connection_info_t bad;
  quiver::net_stream_reader_t in3(blob_of(overlong));
  try {
    bad.read(in3);
    ADD_FAILURE();
  } catch (const quiver::except_t& e) {
    EXPECT_EQ(e.code(), quiver::rc::read_boundary_error);
  }
}

TEST(transport_records, address_logout_forms) {
  rpc_address_logout_t logout{{1, 2, 3, 0x0102030405060708ull}, -5};
  bytes_t expected;
  put32(expected, 2);
  put32(expected, 36);
  put32(expected, 4);
  put32(expected, 24);
  put32(expected, 1);
  put32(expected, 2);
  put32(expected, 3);
  put64(expected, 0x0102030405060708ull);
  put32(expected, static_cast<std::uint32_t>(-5));
  EXPECT_EQ(bytes_of([&](auto& out) { logout.write(out); }), expected);

  // Count 1: the address alone, result 0.
  bytes_t one(expected.begin(), expected.end() - 4);
  one[3] = 1;
  one[7] = 32;
  rpc_address_logout_t a;
  quiver::net_stream_reader_t in1(blob_of(one));
  a.read(in1);
  EXPECT_EQ(a.address, logout.address);
  EXPECT_EQ(a.result, 0);

  // Count 3 with a longer size: read up to the result, the rest skipped.
  bytes_t three = expected;
  three[3] = 3;
  three[7] = 40;
  put32(three, 0xdeadbeef);
  put32(three, 77);  // a following value
  rpc_address_logout_t b;
  quiver::net_stream_reader_t in3(blob_of(three));
  b.read(in3);
  EXPECT_EQ(b.result, -5);
  EXPECT_EQ(in3.read_u32(), 77u);
}

TEST(transport_records, listener_map_and_storage_entry) {
  connection_listener_map_t empty;
  EXPECT_EQ(bytes_of([&](auto& out) { empty.write(out); }), (bytes_t{0, 0, 0, 0}));

  // Two entries of one address collapse into one; null listeners travel as one byte.
  connection_listener_map_t two;
  two.entries[{5, 1, 0, 0}] = connection_listener_ref_t();
  two.entries[{4, 9, 0, 0}] = connection_listener_ref_t();
  bytes_t written = bytes_of([&](auto& out) { two.write(out); });
  ASSERT_EQ(written.size(), 4u + 2 * 29);
  EXPECT_EQ(written[3], 2);
  EXPECT_EQ(written[4 + 11], 4);  // ascending thread id first
  bytes_t doubled = written;
  std::copy(written.begin() + 33, written.end(), doubled.begin() + 4);
  connection_listener_map_t back;
  quiver::net_stream_reader_t in(blob_of(doubled));
  back.read(in);
  ASSERT_EQ(back.entries.size(), 1u);
  EXPECT_EQ(back.entries.begin()->first, (quiver::rpc_address_t{5, 1, 0, 0}));

  // A count far beyond the data fails without sizing anything by it.
  bytes_t huge{0xff, 0xff, 0xff, 0xff};
  connection_listener_map_t none;
  quiver::net_stream_reader_t in2(blob_of(huge));
  EXPECT_THROW(none.read(in2), quiver::except_t);

  storage_entry_t entry;
  entry.reference = {{1, 2, 3, 4}, {0x11, 0x22}, 0x33, 7};
  bytes_t form = bytes_of([&](auto& out) { entry.write(out); });
  ASSERT_EQ(form.size(), 8u + 64 + 1);
  EXPECT_EQ(form[3], 2);
  EXPECT_EQ(form[7], 69);  // counted from the size field
  EXPECT_EQ(form[11], 4);
  EXPECT_EQ(form[15], 60);
  EXPECT_EQ(form.back(), 1);  // the empty object
  storage_entry_t read_back;
  quiver::net_stream_reader_t in3(blob_of(form));
  read_back.read(in3);
  EXPECT_EQ(read_back.reference, entry.reference);
  EXPECT_FALSE(read_back.object);
}

TEST(transport_calls, argument_blocks_and_results) {
  // Without arguments: the object word alone.
  quiver::no_argument_call_t reconnect(0x0a0b0c0d01020304ull);
  EXPECT_EQ(bytes_of([&](auto& out) { reconnect.write_arguments(out); }).size(), 8u);

  const std::uint64_t peer = 9;
  const std::int32_t code = static_cast<std::int32_t>(quiver::rc::socket_closed);
  quiver::call_object_t<connection_listener_m::tqnet_connection_closed> closed(1, peer, code);
  bytes_t expected;
  put64(expected, 1);
  put32(expected, 1);
  put32(expected, 12);
  put64(expected, 9);
  put32(expected, quiver::rc::socket_closed);
  EXPECT_EQ(bytes_of([&](auto& out) { closed.write_arguments(out); }), expected);

  const base::auto_blob_t nothing;
  quiver::call_object_t<connection_m::post> post(1, nothing);
  bytes_t post_bytes = bytes_of([&](auto& out) { post.write_arguments(out); });
  EXPECT_EQ(post_bytes, (bytes_t{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));

  // register_client reads its result as a versioned u64.
  std::uint64_t id = 0;
  const quiver::rpc_address_t address;
  const service_listener_ref_t s;
  const connection_listener_ref_t c;
  quiver::call_object_t<service_m::register_client> reg(1, address, s, c);
  reg.set_result_place(&id);
  bytes_t reply;
  put32(reply, 1);
  put32(reply, 12);
  put64(reply, 0x1234);
  quiver::net_stream_reader_t in(blob_of(reply));
  reg.read_results(in);
  EXPECT_EQ(id, 0x1234u);
  EXPECT_EQ(in.remaining(), 0u);
}

class invoker_texts : public base::test::log_fixture {};

template <class D>
bytes_t invoke_without_target(const bytes_t& arguments) {
  base::auto_acquire_t<quiver::invoker_of_t<D>> invoker(new quiver::invoker_of_t<D>(nullptr));
  quiver::net_stream_reader_t in(blob_of(arguments));
  invoker->read_arguments(in);
  EXPECT_EQ(in.remaining(), 0u);
  invoker->invoke();
  return bytes_of([&](auto& out) { invoker->write_results(out); });
}

TEST_F(invoker_texts, invalid_target_lines_and_empty_results) {
  bytes_t word;
  put64(word, 1);
  bytes_t with_id = word;
  put32(with_id, 1);
  put32(with_id, 12);
  put64(with_id, 3);
  bytes_t with_guid = word;
  put64(with_guid, 1);
  put64(with_guid, 2);

  EXPECT_EQ(invoke_without_target<quiver::tqnet_listener_m::tqnet_connected>(with_id).size(), 0u);
  EXPECT_EQ(
      invoke_without_target<quiver_debug::connection_lifecycle_m::is_connection_expired>(with_id),
      (bytes_t{0}));
  const bytes_t empty_ref = invoke_without_target<connection_m::get_storage_object>(with_guid);
  ASSERT_EQ(empty_ref.size(), 64u);
  EXPECT_EQ(std::count(empty_ref.begin() + 16, empty_ref.end(), 0), 48);
  EXPECT_EQ(invoke_without_target<service_m::tqnet_reconnect>(word).size(), 0u);
  EXPECT_EQ(invoke_without_target<service_m::get_object>(with_guid), (bytes_t{1}));
  EXPECT_EQ(invoke_without_target<socket_info_m::get_connection_info>(word).size(), 23u);
  EXPECT_EQ(invoke_without_target<service_listener_m::tqnet_connected>(with_id).size(), 0u);

  const std::string log = contents();
  for (const char* line : {
           "Invalid object during invoke of quiver::i_tqnet_listener_t::tqnet_connected",
           "Invalid object during invoke of "
           "quiver_debug::i_tqnet_connection_lifecycle_t::is_connection_expired",
           "Invalid object during invoke of quiver_impl::i_tqnet_connection_t::get_storage_object",
           "Invalid object during invoke of quiver_impl::i_tqnet_service_t::tqnet_reconnect",
           "Invalid object during invoke of quiver_impl::i_tqnet_service_t::get_object",
           "Invalid object during invoke of "
           "quiver_impl::i_tqnet_socket_info_t::get_connection_info",
           "Invalid object during invoke of "
           "quiver_impl::i_tqnet_service_listener_t::tqnet_connected",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST(transport_proxies, disconnected_sends_throw_and_posts_drop) {
  quiver::runtime_scope_t scope;
  register_all_transport_interfaces();
  auto apartment = quiver::get_runtime()->get_rpc_apartment(kind_inproc);
  auto make = [&](const guid_t& iid) {
    const quiver::object_ref_t ref{quiver::rpc_address_t{0x7ffffff2u, 0, 0, 0}, iid, 0x10, 0};
    quiver::unknown_ref_t proxy = apartment->acquire_rpc_stub(ref, true);
    query<quiver::i_proxy_t>(proxy.get())->disconnect();
    return proxy;
  };
  auto service = query<i_tqnet_service_t>(make(i_tqnet_service_t::interface_id).get());
  auto connection = query<i_tqnet_connection_t>(make(i_tqnet_connection_t::interface_id).get());
  auto listener =
      query<quiver::i_tqnet_listener_t>(make(quiver::i_tqnet_listener_t::interface_id).get());
  auto control =
      query<i_tqnet_service_connection_t>(make(i_tqnet_service_connection_t::interface_id).get());
  ASSERT_TRUE(service && connection && listener && control);

  auto code_of = [](auto&& call) -> std::uint32_t {
    try {
      call();
    } catch (const quiver::except_t& e) {
      return e.code();
    }
    return 0;
  };
  EXPECT_EQ(code_of([&] { service->get_object(guid_t{1, 2}); }), quiver::rc::rpc_e_disconnected);
  EXPECT_EQ(code_of([&] {
              connection->get_storage_object(guid_t{1, 2});
            }),
            quiver::rc::rpc_e_disconnected);
  EXPECT_EQ(code_of([&] { listener->tqnet_disconnected(); }), quiver::rc::rpc_e_disconnected);
  EXPECT_EQ(code_of([&] { listener->tqnet_connected(4); }), quiver::rc::rpc_e_disconnected);
  // Posts are dropped quietly unless the runtime asks otherwise.
  EXPECT_EQ(code_of([&] { service->tqnet_reconnect(); }), 0u);
  EXPECT_EQ(code_of([&] { control->reject_close(); }), 0u);
  EXPECT_EQ(code_of([&] { connection->post(base::auto_blob_t()); }), 0u);
  quiver::get_runtime()->set_disconnect_throws(true);
  EXPECT_EQ(code_of([&] { control->close(true); }), quiver::rc::rpc_e_disconnected);
  quiver::get_runtime()->set_disconnect_throws(false);
}

}  // namespace
}  // namespace quiver_impl
