#include "rpc/kit/kit.h"

#include <gtest/gtest.h>

#include <cstring>

#include "rpc/apartments/calc_test_util.h"
#include "rpc/core/event.h"
#include "rpc/kit/class_registry.h"
#include "rpc/streams/marshal.h"

namespace quiver {
namespace {

// The worked member: one interface, one send method whose argument travels
// as the one-field versioned structure.
class i_tqnet_listener_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0xea1c0a8de2839a53ull, 0xf267bf3442f53daeull};
  static constexpr const char interface_name[] = "quiver::i_tqnet_listener_t";
  virtual void tqnet_connected(const std::uint64_t& client_id) = 0;
};
using tqnet_connected_m = method_t<&i_tqnet_listener_t::tqnet_connected, kind_send,
                                   guid_t{0xed9c5452d0af0be1ull, 0x8d1bd84074e30cfdull},
                                   "tqnet_connected", versioned_u64_w>;
class i_tqnet_listener_proxy_t final : public proxy_of_t<i_tqnet_listener_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void tqnet_connected(const std::uint64_t& id) override { call<tqnet_connected_m>(id); }
};
using listener_kit = interface_kit_t<i_tqnet_listener_proxy_t, tqnet_connected_m>;

TEST(kit, worked_member_argument_block_and_invoker) {
  const std::uint64_t client = 7;
  call_object_t<tqnet_connected_m> call(0x1122334455667788ull, client);
  base::auto_blob_t blob;
  net_stream_writer_t w(blob);
  call.write_arguments(w);
  ASSERT_EQ(w.get_position(), 24u);
  const std::uint8_t expected[24] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0, 0, 1,
                                     0,    0,    0,    0x0c, 0,    0,    0,    0,    0, 0, 0, 7};
  EXPECT_EQ(0, std::memcmp(blob.data(), expected, 24));

  // Read back by the invoker; without an exported target nothing is called.
  blob.truncate(24);
  net_stream_reader_t r(blob);
  base::auto_acquire_t<invoker_of_t<tqnet_connected_m>> invoker(
      new invoker_of_t<tqnet_connected_m>(nullptr));
  invoker->read_arguments(r);
  EXPECT_EQ(r.remaining(), 0u);
  invoker->invoke();  // logs "Invalid object during invoke of
                      // quiver::i_tqnet_listener_t::tqnet_connected"
}

TEST(kit, registration_and_registries) {
  factory_registry_t fresh;
  for (const guid_t& mid :
       {mid_rpc_acquire, mid_rpc_release, mid_rpc_query_interface, mid_rpc_addr_logout}) {
    EXPECT_TRUE(fresh.get_invoker_factory(mid));
  }
  EXPECT_TRUE(fresh.get_proxy_factory(base_interface_id));
  EXPECT_FALSE(fresh.get_proxy_factory(i_tqnet_listener_t::interface_id));
  listener_kit::register_with(fresh);
  EXPECT_TRUE(fresh.get_proxy_factory(i_tqnet_listener_t::interface_id));
  EXPECT_TRUE(fresh.get_invoker_factory(tqnet_connected_m::method_id));
  // A second registration under one id replaces the first.
  static proxy_factory_of_t<base_proxy_t> other;
  fresh.register_proxy_factory(i_tqnet_listener_t::interface_id, &other);
  EXPECT_EQ(fresh.get_proxy_factory(i_tqnet_listener_t::interface_id).get(), &other);

  object_factory_ref_t factory(new object_factory_t());
  EXPECT_TRUE(query<i_event_t>(factory->create_object(i_event_t::interface_id).get()));
  EXPECT_TRUE(query<i_named_event_t>(factory->create_object(i_named_event_t::interface_id).get()));
  // Event classes are not made from stream input.
  EXPECT_FALSE(factory->get_class_factory(i_event_t::interface_id)->from_stream());
  const guid_t id{0x51, 0x52};
  EXPECT_FALSE(factory->get_class_factory(id));
  get_descriptor_registry()->register_class(id, new class_entry_t<object_factory_t>());
  EXPECT_TRUE(factory->get_class_factory(id));  // falls back to the process-wide map
  EXPECT_TRUE(get_descriptor_registry()->unregister_class(id));
  EXPECT_FALSE(get_descriptor_registry()->unregister_class(id));
}

}  // namespace
}  // namespace quiver

namespace quiver {
namespace {

TEST(kit, disconnected_proxies_drop_posts_or_throw) {
  test::worker_t server([] {});
  runtime_scope_t scope;
  register_interface<test::calc_kit>();
  auto apartment = get_runtime()->get_rpc_apartment(quiver_impl::kind_inproc);
  const object_ref_t ref{rpc_address_t{0x7ffffff1u, 0, 0, 0}, test::i_calc_t::interface_id, 0x10,
                         0};
  test::calc_ref_t proxy = query<test::i_calc_t>(apartment->acquire_rpc_stub(ref, true).get());
  ASSERT_TRUE(proxy);
  query<i_proxy_t>(proxy.get())->disconnect();
  // Local ids still answer; anything else is empty, without a message.
  EXPECT_TRUE(query<i_proxy_t>(proxy.get()));
  EXPECT_TRUE(query<test::i_calc_t>(proxy.get()));
  EXPECT_FALSE(query<i_marshal_t>(proxy.get()));
  EXPECT_FALSE(query<i_event_t>(proxy.get()));
  EXPECT_THROW(proxy->add(1, 2), except_t);
  proxy->note("dropped quietly");
  get_runtime()->set_disconnect_throws(true);
  EXPECT_THROW(proxy->note("now it throws"), except_t);
  get_runtime()->set_disconnect_throws(false);
  // Without a runtime a post throws too.
  std::thread([&] {
    try {
      proxy->note("no runtime");
      ADD_FAILURE();
    } catch (const except_t& e) {
      EXPECT_EQ(e.code(), rc::rpc_e_disconnected);
    }
  }).join();
}

}  // namespace
}  // namespace quiver
