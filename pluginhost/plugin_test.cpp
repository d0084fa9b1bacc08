#include "pluginhost/plugin.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "base/logging/log_test_util.h"
#include "pluginhost/menu.h"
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
  void register_class(const guid_t& id, quiver::i_class_factory_t*) override {
    ++holders[id];
    order.push_back(id);
  }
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
  for (const guid_t& id : {i_value_t::interface_id, i_derived_value_t::interface_id})
    total += classes.get_class_factory(id) ? 1 : 0;
  EXPECT_EQ(total, factory_count());
  // The order against the interface tables is checked in register_test.cpp.
  EXPECT_EQ(counted.ids.size(), counted.order.size() - holder_count());

  // In the real registries a second run leaves one working factory per id.
  register_factories();
  const auto proxy = quiver::get_factory_registry()->get_proxy_factory(i_plugin_t::interface_id);
  register_factories();
  EXPECT_EQ(quiver::get_factory_registry()->get_proxy_factory(i_plugin_t::interface_id).get(),
            proxy.get());
  EXPECT_TRUE(quiver::get_descriptor_registry()->create_object(i_value_t::interface_id));
}

// Every registration in order, as the interface tables give it: each
// interface's proxy factory, then the invokers of the methods it declares in
// slot order; the two value classes at their places.
struct table_row_t {
  const char* what;
  guid_t id;
};
const table_row_t registration_table[] = {
    {"interface i_plugin_t", {0x1709ba3a6edb162eull, 0xc248d86de15b0962ull}},
    {"i_plugin_t::on_load", {0x5ef048d8f2a702cdull, 0x5adf9730c2a876f5ull}},
    {"i_plugin_t::on_unload", {0x621e6de3159a55edull, 0x1d6c1553de4549dfull}},
    {"class i_value_t", {0x3267d40094acf17bull, 0x0b216adcd03c21c3ull}},
    {"interface i_notification_provider_t", {0x1ce678d5b3bdf754ull, 0x29f8136a025b71a2ull}},
    {"i_notification_provider_t::on_request_notify",
     {0xb1c47a41aec38c66ull, 0x25a4e43166736a3full}},
    {"interface i_notification_subscriber_t", {0x08ec7721c17e08fbull, 0x45e4bb56b6b0570eull}},
    {"i_notification_subscriber_t::on_notify", {0x1e605133003b3144ull, 0xc29a67140b993f76ull}},
    {"interface i_notification_service_t", {0xb4f5a01820185cf8ull, 0x06f3500249daf176ull}},
    {"i_notification_service_t::notification_subscribe",
     {0xb299edef2fc3ab42ull, 0x9f6f75fe0f74add7ull}},
    {"i_notification_service_t::notification_unsubscribe",
     {0x231048369b646376ull, 0xac7e8f2fba721a3bull}},
    {"i_notification_service_t::notification_register_provider",
     {0x743813074f95db18ull, 0xab0e521580922523ull}},
    {"i_notification_service_t::notification_unregister_provider",
     {0xbccbb87d0963dc76ull, 0x3257d5866f0bdb15ull}},
    {"i_notification_service_t::notify", {0x24ceaa86295710f1ull, 0xee51c2a4044b0b9cull}},
    {"i_notification_service_t::request_notify", {0x5a0bd305e0dae9f9ull, 0x1ba5806625ccec91ull}},
    {"interface i_navigation_target_t", {0xf8afad226c3f7197ull, 0x1204826c4d0da6b3ull}},
    {"i_navigation_target_t::navigation_target_get_layout",
     {0x902faa662ab97146ull, 0xe36615dd9749f66cull}},
    {"i_navigation_target_t::navigate_from", {0x499da20d5a40bc99ull, 0xbfbe7b2cf427b216ull}},
    {"interface i_simple_navigation_service_t", {0x5ddac78b13db0375ull, 0x9b11a663b99fe55bull}},
    {"i_simple_navigation_service_t::navigate_to", {0x1c6899eb087e16d2ull, 0x6fb80025cffcf62cull}},
    {"interface i_navigation_service_listener_t", {0x0fd153267a43ee7dull, 0x999814c80c583812ull}},
    {"i_navigation_service_listener_t::on_navigation_target_registered",
     {0xf3d2e9765e11f588ull, 0x81dd899700ed9a54ull}},
    {"interface i_navigation_service_t", {0x8d08a3a696485759ull, 0x00f8339de728c066ull}},
    {"i_navigation_service_t::navigate_back", {0x1c2682edd204a2cdull, 0xd82d76e5e3274411ull}},
    {"i_navigation_service_t::register_navigation_target",
     {0x7ba52a58e4fb73dfull, 0xa4fcc6960ee48f4dull}},
    {"i_navigation_service_t::get_all_navigation_targets",
     {0x71314ca48160b88cull, 0x9ebd83496c0edcd6ull}},
    {"i_navigation_service_t::register_listener", {0x56513397090a98e4ull, 0x00d2193d4a1d429eull}},
    {"i_navigation_service_t::unregister_listener", {0x8c60901f46ef5d42ull, 0x2dc8160c4996071bull}},
    {"class i_derived_value_t", {0x407f1232ec75e9feull, 0x44d3268ba8da616eull}},
    {"interface i_menu_entry_t", {0x26ae822fd3ba1d4cull, 0x00f925ec3a1a88d1ull}},
    {"i_menu_entry_t::menu_entry_invoke", {0xe6b29663bd92649aull, 0xfa623650c59a35e3ull}},
    {"i_menu_entry_t::get_title", {0x2a331eca3dd5ebb9ull, 0x902963a4019ec145ull}},
    {"i_menu_entry_t::get_icon", {0x0c78f93e7ee4477bull, 0xa2d4bc5d30a05c2full}},
    {"i_menu_entry_t::get_hint", {0x243175960710d7f1ull, 0xd8b81e4991a89085ull}},
    {"interface i_menu_service_t", {0x9233247864d72c47ull, 0x2aec367197d4b284ull}},
    {"i_menu_service_t::register_menu_entry", {0xe6df9dd70fcb2652ull, 0x5acc4a7291b31e8aull}},
    {"i_menu_service_t::get_menu_entries", {0x692788a79f2c7ddbull, 0x6a4c5aa464212b71ull}},
    {"interface i_dialog_t", {0x7d11fb42ef00f34full, 0x0359d9e5a426b1a1ull}},
    {"i_dialog_t::dialog_get_layout", {0x735ac43415a4b616ull, 0x34c466d2e1f9a44bull}},
    {"interface i_dialog_service_t", {0x45a40cb0f435132bull, 0x569e48870a5fe534ull}},
    {"i_dialog_service_t::show_dialog", {0x01099c845dce07e9ull, 0xe3efb0767fb031c5ull}},
    {"i_dialog_service_t::close_dialog", {0xa8772d021c657861ull, 0x30ba0c70fd673049ull}},
    {"i_dialog_service_t::show_message_dialog", {0x09fa84e2fb67a119ull, 0x755fe0f5216481edull}},
    {"interface i_config_service_t", {0x1a136bc5bbfa5ac6ull, 0x4c9a0d3742ce2d54ull}},
    {"i_config_service_t::config_get", {0xc361f8d740c0aa44ull, 0xbaa2ddacece2bfc3ull}},
    {"i_config_service_t::config_set", {0x34d1e6d92538337bull, 0xcbdb16946d393ac6ull}},
    {"interface i_remote_desk_service_t", {0xb1cef0d85040f8b8ull, 0x8178eae01f9e6ea6ull}},
    {"i_remote_desk_service_t::remote_connect", {0x81eda81eaaf45998ull, 0xd3169d73fd139290ull}},
    {"i_remote_desk_service_t::remote_get_recent_sessions",
     {0x62330c50e17124d4ull, 0x08043a1d43adfee1ull}},
    {"interface i_version_service_t", {0xc193c1d2a3fb2dbeull, 0xd0836f9e2bf66bafull}},
    {"i_version_service_t::version_get_current", {0x8921e723cffce8f2ull, 0xbe05b2f3f5802c25ull}},
    {"i_version_service_t::version_set_current", {0x8535393878f3d955ull, 0xe48c70dd222b68f9ull}},
    {"i_version_service_t::get_all_components", {0x0055c99674e33565ull, 0xae4bd0a95e8b91a3ull}},
    {"interface i_meeting_callback_t", {0xe5c5950915eadcfbull, 0x7b4069828a455aa3ull}},
    {"i_meeting_callback_t::meeting_join_callback", {0x5b84b43842c7a9d8ull, 0x0e0600fd45073a0dull}},
    {"i_meeting_callback_t::meeting_leave_callback",
     {0x666d799c8484ac5full, 0x3b98eb555a248e63ull}},
    {"i_meeting_callback_t::meeting_show_callback", {0xd484a90cb8010237ull, 0x4acdaa0d5e1968f8ull}},
    {"interface i_meeting_t", {0x53504b1888da4c7cull, 0x1a04d7e74418c1d5ull}},
    {"i_meeting_t::meeting_get_id", {0xa400663c56dcad45ull, 0x71ed0e95fd3d0a26ull}},
    {"i_meeting_t::meeting_get_title", {0x9d433919ac6aec3eull, 0xe7d7fe4d388ab860ull}},
    {"i_meeting_t::meeting_join", {0x058694de962236acull, 0x8d9d6eff391a46b6ull}},
    {"i_meeting_t::meeting_leave", {0x4f9dad339334e033ull, 0x1433dff933edd177ull}},
    {"i_meeting_t::meeting_show", {0x9a581d8e1301b8e2ull, 0xad5fa427a6c6c964ull}},
    {"interface i_meeting_service_callback_t", {0x1c6a6e369038eaa0ull, 0x7f2617d5cae8f7a8ull}},
    {"i_meeting_service_callback_t::meeting_create_callback",
     {0xd77c22b0c67ea1fdull, 0xda41d1016d516f09ull}},
    {"i_meeting_service_callback_t::meeting_get_callback",
     {0xe220487b76fb2ce4ull, 0x2155ef1bb731e734ull}},
    {"interface i_meeting_service_t", {0xc396936828a6a3bdull, 0x4f62edb88033dd1dull}},
    {"i_meeting_service_t::meeting_create", {0x50cc586466a4168aull, 0x3e1d7f829b65346aull}},
    {"i_meeting_service_t::meeting_get", {0x83490f343ab35d63ull, 0xa3740086e743e17cull}},
    {"interface i_cache_t", {0x7615aa3965cbca87ull, 0x501ea98e496f437dull}},
    {"i_cache_t::cache_get_type", {0x535a5ceab582556bull, 0x0aca7fc00d99ade5ull}},
    {"i_cache_t::cache_get_name", {0x1ea9d0cd37adc3d9ull, 0x8f5793b9606a32c9ull}},
    {"i_cache_t::cache_read", {0x30a96fe8f69d7619ull, 0x80c1d10ea6d10182ull}},
    {"i_cache_t::cache_write", {0x9681bf506fb0f80cull, 0xdf4b9061d74508d3ull}},
    {"i_cache_t::cache_clear", {0x988ada4763dff432ull, 0x36946f22ebcef2f9ull}},
    {"interface i_cache_service_t", {0xfa3d8345946510a3ull, 0xafac0f0bde24657cull}},
    {"i_cache_service_t::cache_open", {0xe6ed7644832e2744ull, 0x06260f558888400full}},
    {"interface i_chat_widget_t", {0x73e86c7ce2435f67ull, 0x8e171e272e2fe0f8ull}},
    {"i_chat_widget_t::chat_widget_get_layout", {0x8ed5a124de9329aeull, 0x2eb7d4b4c76947b7ull}},
    {"i_chat_widget_t::chat_widget_set_channel", {0xfb6c4cba218f21d8ull, 0xdb96f39ee2f2ce7aull}},
    {"interface i_chat_service_t", {0x34be02146c01439full, 0xb200c1c2ba229582ull}},
    {"i_chat_service_t::chat_reconnect_server", {0xaca721c0cd1ab056ull, 0x3a32857c0a08c6a1ull}},
    {"i_chat_service_t::chat_create_channel", {0xda28200f69e03494ull, 0x49c2bc381224c9ccull}},
    {"i_chat_service_t::chat_join_channel", {0xe5bddf580f0e0f14ull, 0xbfa71189f8257037ull}},
    {"i_chat_service_t::chat_update_server_settings",
     {0x0a6ce9a0397677beull, 0xa39570c8103bd371ull}},
    {"i_chat_service_t::get_server_settings", {0xc6a29dc14ad78045ull, 0x376e7124aed168a6ull}},
    {"i_chat_service_t::get_current_server_role", {0x379b9d0fbac0a056ull, 0x312ca4c00312e2eaull}},
    {"i_chat_service_t::chat_create_widget", {0x3def0bcd1816db07ull, 0x860f54fe766c3628ull}},
    {"i_chat_service_t::chat_open_create_chats_dialog",
     {0xb4a233494774045dull, 0xf31eb4cd964c21e2ull}},
    {"i_chat_service_t::chat_open_create_community_dialog",
     {0xfd9c8a289cf6c213ull, 0x8ae2fbbc40d0d86bull}},
    {"interface i_chat_service_callback_t", {0xf3e5f15d12e374e3ull, 0x603f22b488149749ull}},
    {"i_chat_service_callback_t::chat_callback_reconnect",
     {0x5b3244af275ca8ceull, 0xba4cf99e186518e4ull}},
    {"i_chat_service_callback_t::chat_callback_created_channel",
     {0x0a09be161d9bb45bull, 0x3b903a962901cd50ull}},
    {"i_chat_service_callback_t::chat_callback_joined_channel",
     {0x633f472001a40a76ull, 0x4709fa3bfb6f866bull}},
    {"interface i_user_info_service_t", {0x4141dc6067dabfd0ull, 0xc054fb4317819fabull}},
    {"i_user_info_service_t::user_info_register", {0x0f85b9177cf014b9ull, 0xcb071f8fbb90355eull}},
    {"i_user_info_service_t::user_info_get", {0x9f7bc94fef3dc73cull, 0xefe74e04ba54a214ull}},
    {"i_user_info_service_t::user_info_get", {0x3cd12bbc591b04d2ull, 0x2ea9c9025bbbc1ebull}},
    {"i_user_info_service_t::user_info_update", {0x4c0e0ca86a4befa1ull, 0x4f79f260f2f00720ull}},
    {"i_user_info_service_t::user_info_remove_callback",
     {0x052a50dcbdc38a00ull, 0xc5c38a475433b53bull}},
    {"interface i_user_info_service_callback_t", {0xe64911d8c7a6d0b2ull, 0x32c18ce59e1960adull}},
    {"i_user_info_service_callback_t::user_info_callback_register",
     {0x1e54f91e5da0e868ull, 0x83ae23006ce14a19ull}},
    {"i_user_info_service_callback_t::user_info_callback_receive",
     {0x1fd2069ffe2924bcull, 0x356a1a2386fcef2bull}},
    {"i_user_info_service_callback_t::user_info_callback_update",
     {0x1ef74b55206589e3ull, 0xc68d6ba43e204627ull}},
    {"interface i_localization_provider_t", {0x557d0c281086e6bbull, 0x6ba2cbe7ea175abfull}},
    {"i_localization_provider_t::tq_loc", {0x05ff3c29e08c26e5ull, 0x4aedb55e53b3ca6aull}},
    {"interface i_localization_service_t", {0x9f231591bdb88dbdull, 0xb593e69ba3b4bcdeull}},
    {"i_localization_service_t::localization_register_provider",
     {0x437d47a64cf2a238ull, 0x6f7ff065bb5da4f0ull}},
    {"i_localization_service_t::localization_unregister_provider",
     {0x42919e211271a57dull, 0x183666d24d94e40dull}},
    {"interface i_toast_service_t", {0xe8f6542c01285f5aull, 0xa3d81b04b9759b73ull}},
    {"i_toast_service_t::add_toast", {0xfd5b0d04d66d6d2bull, 0xb391d5448713a46bull}},
    {"i_toast_service_t::remove_toast", {0xc4162681233d13b9ull, 0x4cf07643c6da235bull}},
};

TEST(register_factories, registers_the_tables_in_their_order) {
  counting_t counted;
  quiver::descriptor_registry_t classes;
  register_factories(counted, classes, counted);
  ASSERT_EQ(counted.order.size(), std::size(registration_table));
  std::size_t proxies = 0, invokers = 0, values = 0;
  for (std::size_t i = 0; i < counted.order.size(); ++i) {
    const table_row_t& row = registration_table[i];
    EXPECT_EQ(counted.order[i], row.id) << i << ": " << row.what;
    const std::string what = row.what;
    if (what.starts_with("interface ")) {
      ++proxies;
    } else if (what.starts_with("class ")) {
      ++values;
      EXPECT_TRUE(classes.get_class_factory(row.id)) << row.what;
    } else {
      ++invokers;
    }
    EXPECT_EQ(counted.ids.count(row.id) + counted.holders.count(row.id), 1u) << row.what;
  }
  EXPECT_EQ(proxies, 29u);
  EXPECT_EQ(invokers, 81u);
  EXPECT_EQ(values, holder_count());
  EXPECT_EQ(factory_count(), proxies + invokers + 2 * values);
}

}  // namespace
}  // namespace spine
