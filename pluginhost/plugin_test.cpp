#include "pluginhost/plugin.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "base/logging/log_test_util.h"
#include "pluginhost/notification.h"
#include "pluginhost/register.h"
#include "pluginhost/value.h"
#include "rpc/apartments/calc_test_util.h"
#include "rpc/streams/stream_test_util.h"

namespace spine {
namespace {

using quiver::guid_t;
using quiver::unknown_ref_t;
using quiver::test::bytes_t;

class plugin_t final : public quiver::object_t<i_plugin_t> {
 public:
  bool on_load() override { return ++loads == 1; }
  void on_unload() override { ++unloads; }
  int loads = 0;
  int unloads = 0;
};

const guid_t plugin_key{0x706c7567696e0001ull, 1};
const guid_t stranger_key{0x706c7567696e0002ull, 2};

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class plugin_test : public base::test::log_fixture {};

TEST_F(plugin_test, a_plugin_is_driven_from_another_apartment) {
  register_factories();
  plugin_t* served = nullptr;
  quiver::test::worker_t server([&] {
    served = new plugin_t();
    quiver::test::inproc_storage()->set_object(plugin_key, i_plugin_t::interface_id,
                                               static_cast<i_plugin_t*>(served));
    // An object that does not give i_plugin_t, published under its id anyway.
    quiver::test::inproc_storage()->set_object(
        stranger_key, i_plugin_t::interface_id,
        static_cast<quiver::test::i_calc_t*>(new quiver::test::calc_t()));
  });
  quiver::runtime_scope_t scope;
  const base::auto_acquire_t<i_plugin_t> plugin =
      quiver::query<i_plugin_t>(quiver::test::inproc_storage()->get_object(plugin_key).get());
  ASSERT_TRUE(plugin);
  EXPECT_TRUE(quiver::query<quiver::i_proxy_t>(plugin.get()));
  EXPECT_FALSE(quiver::query<quiver::i_marshal_t>(plugin.get()));
  EXPECT_TRUE(plugin->on_load());
  EXPECT_FALSE(plugin->on_load());
  plugin->on_unload();
  // Two-way: the component had unloaded when the call returned.
  server.run([&] { EXPECT_EQ(served->unloads, 1); });

  const unknown_ref_t other = quiver::test::inproc_storage()->get_object(stranger_key);
  ASSERT_TRUE(other);
  auto* proxy = static_cast<plugin_proxy_t*>(quiver::query<i_plugin_t>(other.get()).get());
  ASSERT_TRUE(proxy);
  EXPECT_FALSE(proxy->on_load());
  proxy->on_unload();
  server.run([] {});
  EXPECT_EQ(count_of(contents(), "Invalid object during invoke of spine::i_plugin_t::on_load"), 1u);
  EXPECT_EQ(count_of(contents(), "Invalid object during invoke of spine::i_plugin_t::on_unload"),
            1u);

  quiver::query<quiver::i_proxy_t>(plugin.get())->disconnect();
  for (auto call : {+[](i_plugin_t& p) { p.on_load(); }, +[](i_plugin_t& p) { p.on_unload(); }}) {
    try {
      call(*plugin);
      ADD_FAILURE() << "a disconnected two-way call returned";
    } catch (const quiver::except_t& e) {
      EXPECT_EQ(e.code(), quiver::rc::rpc_e_disconnected);
    }
  }
  server.run([] {
    quiver::test::inproc_storage()->unset_object(plugin_key);
    quiver::test::inproc_storage()->unset_object(stranger_key);
  });
}

TEST(value_holder, a_bare_value_arrives_as_a_holder_and_leaves_as_it_came) {
  register_factories();
  // List [i_value_t], declared as i_value_t, no data.
  const bytes_t sent{0,    0,    0,    1,    0x32, 0x67, 0xd4, 0x00, 0x94, 0xac,
                     0xf1, 0x7b, 0x0b, 0x21, 0x6a, 0xdc, 0xd0, 0x3c, 0x21, 0xc3,
                     0x32, 0x67, 0xd4, 0x00, 0x94, 0xac, 0xf1, 0x7b, 0x0b, 0x21,
                     0x6a, 0xdc, 0xd0, 0x3c, 0x21, 0xc3, 0,    0,    0,    0};
  bytes_t framed{0, 1};  // not null, by value
  framed.insert(framed.end(), sent.begin(), sent.end());
  quiver::net_stream_reader_t r(
      base::auto_blob_t(framed.data(), static_cast<std::uint32_t>(framed.size())));
  unknown_ref_t arrived;
  r.read_interface(arrived);
  const base::auto_acquire_t<i_value_t> value = quiver::query<i_value_t>(arrived.get());
  ASSERT_TRUE(value);
  EXPECT_EQ(value->get_class_ids(), quiver::guid_array_t{i_value_t::interface_id});
  EXPECT_TRUE(quiver::query<quiver::i_marshal_info_t>(arrived.get()));
  EXPECT_EQ(quiver::test::net_written([&](quiver::i_stream_writer_t& w) {
              w.write_interface(arrived, i_value_t::interface_id);
            }),
            framed);
  EXPECT_EQ(i_value_t::iids(), quiver::guid_array_t{i_value_t::interface_id});
}

// Registries that count registrations per id.
struct counting_t final : public quiver::static_object_t<quiver::i_factory_registry_t>,
                          public quiver::static_object_t<quiver::i_class_by_iid_registry_t> {
  quiver::i_unknown_t* query_interface(const guid_t&) override { return nullptr; }
  void register_proxy_factory(const guid_t& id, quiver::i_proxy_factory_t*) override {
    ++ids[id];
    order.push_back(id);
  }
  base::auto_acquire_t<quiver::i_proxy_factory_t> get_proxy_factory(const guid_t&) override {
    return {};
  }
  void register_invoker_factory(const guid_t& id, quiver::i_invoker_factory_t*) override {
    ++ids[id];
    order.push_back(id);
  }
  base::auto_acquire_t<quiver::i_invoker_factory_t> get_invoker_factory(const guid_t&) override {
    return {};
  }
  void register_class(const guid_t& id, quiver::i_class_factory_t*) override { ++holders[id]; }
  unknown_ref_t create_object(const guid_t&) override { return {}; }
  quiver::class_factory_ref_t get_class_factory(const guid_t&) override { return {}; }
  std::map<guid_t, int> ids, holders;
  std::vector<guid_t> order;
};

TEST(register_factories, registers_its_table_once_per_id_however_often_it_runs) {
  counting_t counted;
  quiver::descriptor_registry_t classes;
  register_factories(counted, classes, counted);
  std::size_t total = 0;
  for (const auto& [id, n] : counted.ids) total += static_cast<std::size_t>(n);
  for (const auto& [id, n] : counted.holders) total += static_cast<std::size_t>(n);
  total += classes.get_class_factory(i_value_t::interface_id) ? 1 : 0;
  EXPECT_EQ(total, factory_count());
  // Each interface's proxy factory, then its invokers in slot order.
  namespace m = notification_m;
  const std::vector<guid_t> order{i_plugin_t::interface_id,
                                  plugin_m::on_load::method_id,
                                  plugin_m::on_unload::method_id,
                                  i_notification_provider_t::interface_id,
                                  m::on_request_notify::method_id,
                                  i_notification_subscriber_t::interface_id,
                                  m::on_notify::method_id,
                                  i_notification_service_t::interface_id,
                                  m::subscribe::method_id,
                                  m::unsubscribe::method_id,
                                  m::register_provider::method_id,
                                  m::unregister_provider::method_id,
                                  m::notify::method_id,
                                  m::request_notify::method_id};
  EXPECT_EQ(counted.order, order);
  EXPECT_EQ(counted.ids.size(), order.size());

  // In the real registries a second run leaves one working factory per id.
  register_factories();
  const auto proxy = quiver::get_factory_registry()->get_proxy_factory(i_plugin_t::interface_id);
  register_factories();
  EXPECT_EQ(quiver::get_factory_registry()->get_proxy_factory(i_plugin_t::interface_id).get(),
            proxy.get());
  EXPECT_TRUE(quiver::get_descriptor_registry()->create_object(i_value_t::interface_id));
}

}  // namespace
}  // namespace spine
