#include "addressbook/notification_service.h"

#include <gtest/gtest.h>

#include "addressbook/notification_directory.h"
#include "addressbook/notification_test_util.h"
#include "addressbook/user_data_provider.h"
#include "base/logging/log_test_util.h"
#include "pluginhost/register.h"
#include "rpc/apartments/calc_test_util.h"
#include "rpc/streams/stream_test_util.h"

namespace app {
namespace {

using quiver::guid_t;
using test::log_t;
using test::provider_t;
using test::subscriber_t;

const guid_t user_data_id = user_data_notification_t::interface_id;
const guid_t network_id = network_notification_t::interface_id;
const guid_t value_id = spine::i_value_t::interface_id;

spine::subscriber_ref_t subscriber(log_t& log, const char* name) {
  return spine::subscriber_ref_t(new subscriber_t(log, name));
}
spine::provider_ref_t provider(log_t& log, const char* name) {
  return spine::provider_ref_t(new provider_t(log, name));
}
spine::value_ref_t value_of(const user_data_notification_ref_t& v) {
  return spine::value_ref_t(v.get());
}

class notification_service_test : public ::testing::Test {
 protected:
  quiver::runtime_scope_t scope_;
};

TEST_F(notification_service_test, delivery_follows_the_class_list_then_the_users_in_order) {
  log_t log;
  base::auto_acquire_t<notification_service_t> root(new notification_service_t(notification_root));
  base::auto_acquire_t<notification_service_t> seven(new notification_service_t(7));
  base::auto_acquire_t<notification_service_t> three(new notification_service_t(3));
  root->attach_child(7, spine::notification_service_ref_t(seven.get()));
  root->attach_child(3, spine::notification_service_ref_t(three.get()));
  const auto both = subscriber(log, "both");
  root->notification_subscribe(value_id, subscriber(log, "root-value"));
  root->notification_subscribe(network_id, both);
  root->notification_subscribe(user_data_id, both);
  seven->notification_subscribe(user_data_id, subscriber(log, "seven"));
  three->notification_subscribe(network_id, subscriber(log, "three"));

  root->notify(value_of(test::user_data(42, "alias")));
  // Its own class first, then the bases; then users 3 and 7.
  EXPECT_EQ(log, (log_t{"both:42/alias", "both:42/alias", "root-value:42/alias", "three:42/alias",
                        "seven:42/alias"}));

  log.clear();
  seven->notify(value_of(test::user_data(43, "")));
  EXPECT_EQ(log, (log_t{"seven:43/"}));

  // A value that gives no marshal face reaches nobody, at the root or below.
  log.clear();
  root->notify(spine::value_ref_t());
  EXPECT_TRUE(log.empty());
  root->detach();
}

TEST_F(notification_service_test, one_unsubscribe_removes_one_registration) {
  log_t log;
  base::auto_acquire_t<notification_service_t> service(new notification_service_t(5));
  const auto twice = subscriber(log, "twice");
  service->notification_subscribe(user_data_id, twice);
  service->notification_subscribe(user_data_id, twice);
  service->notify(value_of(test::user_data(1, "a")));
  EXPECT_EQ(log.size(), 2u);

  service->notification_unsubscribe(user_data_id, subscriber(log, "stranger"));
  service->notification_unsubscribe(network_id, twice);
  EXPECT_EQ(service->subscriber_count(user_data_id), 2u);
  service->notification_unsubscribe(user_data_id, twice);
  EXPECT_EQ(service->subscriber_count(user_data_id), 1u);
  log.clear();
  service->notify(value_of(test::user_data(1, "a")));
  EXPECT_EQ(log, (log_t{"twice:1/a"}));

  // Looking a class up makes no entry for it.
  service->notify(value_of(test::user_data(2, "b")));
  EXPECT_EQ(service->subscribed_classes(), 1u);
  // Emptied lists and local objects: only the empty list goes.
  service->notification_unsubscribe(user_data_id, twice);
  service->notification_subscribe(network_id, twice);
  service->purge();
  EXPECT_EQ(service->subscribed_classes(), 1u);
  EXPECT_EQ(service->subscriber_count(network_id), 1u);
  service->detach();
}

TEST_F(notification_service_test, a_request_asks_the_users_providers_then_the_roots) {
  log_t log;
  base::auto_acquire_t<notification_service_t> root(new notification_service_t(notification_root));
  base::auto_acquire_t<notification_service_t> user(new notification_service_t(9));
  root->attach_child(9, spine::notification_service_ref_t(user.get()));
  // Without the root published, the user's service asks only its own.
  user->notification_register_provider(user_data_id, provider(log, "user"));
  user->request_notify(user_data_id, spine::subscriber_ref_t());
  EXPECT_EQ(log, (log_t{"user"}));

  publish_notification_service(notification_root, root.get());
  EXPECT_EQ(find_notification_service(notification_root).get(),
            static_cast<spine::i_notification_service_t*>(root.get()));
  root->notification_register_provider(user_data_id, provider(log, "root"));
  root->notification_register_provider(network_id, provider(log, "root-network"));
  const auto other = provider(log, "root-second");
  root->notification_register_provider(user_data_id, other);

  log.clear();
  user->request_notify(user_data_id, subscriber(log, "asker"));
  EXPECT_EQ(log, (log_t{"user", "asker:1/user", "root", "asker:1/root", "root-second",
                        "asker:1/root-second"}));
  // Only the exact class, and at the root only the root's.
  log.clear();
  root->notification_unregister_provider(user_data_id, other);
  root->request_notify(user_data_id, spine::subscriber_ref_t());
  EXPECT_EQ(log, (log_t{"root"}));
  root->detach();
  user->detach();
}

TEST(notification_directory, keys_add_one_and_the_user_each_word_wrapping) {
  const guid_t root = spine::i_notification_service_t::interface_id;
  EXPECT_EQ(notification_service_key(notification_root), root);
  EXPECT_EQ(notification_service_key(0), (guid_t{root.first + 1, root.second}));
  EXPECT_EQ(notification_service_key(1000),
            (guid_t{0xb4f5a01820185cf9ull, 0x06f3500249daf176ull + 1000}));
  EXPECT_EQ(notification_service_key(0xffffffffll),
            (guid_t{root.first + 1, root.second + 0xffffffffull}));
  // Without a runtime nothing is found or published.
  EXPECT_FALSE(find_notification_service(notification_root));
  EXPECT_FALSE(publish_notification_service(notification_root, nullptr));
}

TEST(user_data_values, travel_as_their_fields_and_answer_their_classes) {
  register_user_data_factories();
  const auto made = quiver::get_descriptor_registry()->create_object(user_data_id);
  auto* data = static_cast<user_data_notification_t*>(
      quiver::query<user_data_notification_t>(made.get()).get());
  ASSERT_TRUE(data);
  EXPECT_EQ(data->get_class_ids(), (quiver::guid_array_t{user_data_id, network_id, value_id}));
  EXPECT_TRUE(quiver::query<network_notification_t>(made.get()));
  EXPECT_TRUE(quiver::query<quiver::i_marshal_t>(made.get()));
  EXPECT_FALSE(quiver::query<spine::i_notification_subscriber_t>(made.get()));
  const auto base = quiver::get_descriptor_registry()->create_object(network_id);
  EXPECT_FALSE(quiver::query<user_data_notification_t>(base.get()));
  EXPECT_EQ(quiver::query<spine::i_value_t>(base.get())->get_class_ids(),
            (quiver::guid_array_t{network_id, value_id}));

  data->client_id = 0x01020304;
  data->alias = "Ab";
  const quiver::test::bytes_t bytes =
      quiver::test::net_written([&](quiver::i_stream_writer_t& w) { data->marshal(w); });
  // The stream's text form counts its terminating zero.
  EXPECT_EQ(bytes, (quiver::test::bytes_t{1, 2, 3, 4, 0, 0, 0, 3, 'A', 'b', 0}));
  struct row_t {
    quiver::test::bytes_t bytes;
    bool reads;
    std::uint32_t id;
    const char* alias;
  };
  const row_t rows[] = {
      {bytes, true, 0x01020304, "Ab"},
      {{0, 0, 0, 9, 0, 0, 0, 0}, true, 9, ""},
      {{0, 0, 0, 9, 0, 0, 0, 5, 'A'}, false, 0, ""},         // text beyond the stream
      {{0, 0, 0, 9, 0xff, 0xff, 0xff, 0xff}, false, 0, ""},  // a huge count
      {{0, 0}, false, 0, ""},
  };
  for (const row_t& row : rows) {
    user_data_notification_ref_t back(new user_data_notification_t());
    const base::auto_blob_t blob = quiver::test::blob_of(row.bytes);
    quiver::net_stream_reader_t r(blob);
    bool read = true;
    try {
      back->unmarshal(r);
    } catch (const quiver::except_t& e) {
      read = false;
      EXPECT_EQ(e.code(), quiver::rc::read_boundary_error);
    }
    EXPECT_EQ(read, row.reads);
    if (read) {
      EXPECT_EQ(back->client_id, row.id);
      EXPECT_EQ(back->alias, base::string_t(row.alias));
    }
  }
}

TEST(user_data_face, answers_only_its_own_class_once_it_has_a_value) {
  log_t log;
  base::auto_acquire_t<user_data_face_t> face(new user_data_face_t());
  const auto asker = subscriber(log, "asker");
  face->on_request_notify(user_data_id, asker);
  face->set_latest(test::user_data(77, "x"));
  face->on_request_notify(network_id, asker);
  face->on_request_notify(value_id, asker);
  EXPECT_TRUE(log.empty());
  face->on_request_notify(user_data_id, asker);
  EXPECT_EQ(log, (log_t{"asker:77/x"}));
}

class notification_invoker_test : public base::test::log_fixture {};

TEST_F(notification_invoker_test, a_call_to_an_object_without_the_interface_logs_its_method) {
  spine::register_factories();
  const guid_t key{0x6e6f746966790001ull, 1};
  quiver::test::worker_t server([&] {
    // Published as a service, but only a calculator.
    quiver::test::inproc_storage()->set_object(
        key, spine::i_notification_service_t::interface_id,
        static_cast<quiver::test::i_calc_t*>(new quiver::test::calc_t()));
  });
  {
    quiver::runtime_scope_t scope;
    const auto service = quiver::query<spine::i_notification_service_t>(
        quiver::test::inproc_storage()->get_object(key).get());
    ASSERT_TRUE(service);
    service->notify(value_of(test::user_data(1, "a")));
    service->notification_subscribe(user_data_id, spine::subscriber_ref_t());
    // A two-way call behind the posts: they have run when it returns.
    const auto calc = quiver::query<quiver::test::i_calc_t>(
        quiver::test::inproc_storage()->get_object(key).get());
    ASSERT_TRUE(calc);
    calc->add(1, 2);

    // A disconnected proxy sends nothing: quietly, or with the runtime's
    // disconnect-throws on, as rpc_e_disconnected.
    quiver::query<quiver::i_proxy_t>(service.get())->disconnect();
    service->notify(value_of(test::user_data(2, "b")));
    scope.runtime()->set_disconnect_throws(true);
    try {
      service->request_notify(user_data_id, spine::subscriber_ref_t());
      ADD_FAILURE() << "a disconnected proxy posted";
    } catch (const quiver::except_t& e) {
      EXPECT_EQ(e.code(), quiver::rc::rpc_e_disconnected);
      EXPECT_EQ(e.code(), 0x80010108u);
    }
    scope.runtime()->set_disconnect_throws(false);
  }
  server.stop();
  const std::string log = contents();
  EXPECT_NE(log.find("Invalid object during invoke of spine::i_notification_service_t::notify"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Invalid object during invoke of "
                     "spine::i_notification_service_t::notification_subscribe"),
            std::string::npos);
}

}  // namespace
}  // namespace app
