#include "config/network/tncl_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/crypto/private_key.h"
#include "base/wire/config_packet_test_util.h"
#include "config/network/network_config.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"

namespace {

using config_test::str;
using config_test::text;
using tqnet::config_packet_ref_t;
using tqnet::config_section_t;
using tqnet::test::make_packet;
using tqnet::test::make_section;
using tqnet::test::sign_section;

struct request_t {
  std::vector<uint32_t> ids;
  std::vector<uint32_t> states;
  std::vector<uint16_t> substates;
};

class fake_relay_t : public tqnet::i_main_relay_conn_t {
 public:
  void subscribe(const fiber::fiber_ref_t& actor, uint8_t packet_type) override {
    subscriptions.push_back({actor.get(), packet_type});
  }
  void unsubscribe(const fiber::fiber_ref_t& actor, uint8_t packet_type) override {
    for (auto it = subscriptions.begin(); it != subscriptions.end(); ++it) {
      if (it->first == actor.get() && it->second == packet_type) {
        subscriptions.erase(it);
        return;
      }
    }
  }
  result_t request_network_config(config_packet_ref_t& out,
                                  const tqnet::const_config_packet_ref_t& current,
                                  const base::string_t& /*custom_client_id*/) override {
    request_t request;
    for (const config_section_t& section : current->sections) {
      request.ids.push_back(section.id);
      request.states.push_back(section.state);
      request.substates.push_back(section.substate);
    }
    requests.push_back(request);
    out = reply;
    return result;
  }

  std::vector<std::pair<fiber::fiber_t*, uint8_t>> subscriptions;
  std::vector<request_t> requests;
  config_packet_ref_t reply;
  result_t result = result_t::from_tqnet_code(tqnet_success);
};

struct counter_t {
  void hit() { ++calls; }
  int calls = 0;
  config::config_callback_t callback{this, &counter_t::hit};
};

// Starts the component for its scope and stops it again, also when a test
// leaves early.
class running_t {
 public:
  running_t(config::tncl_config_provider_t& provider, const tqnet::config_relay_ref_t& relay)
      : service(&provider, relay) {
    service.start();
    service.add_listener(fiber::fiber_ref_t(fiber::current()));
  }
  ~running_t() { service.stop(); }

  // The next configuration the component announces.
  app::config_available_msg_t* next_available() {
    last_ = fiber::receive(false);
    return fiber::msg_cast<app::config_available_msg_t>(last_);
  }
  void push(const config_packet_ref_t& packet) {
    tqnet::server_notification_t notification;
    notification.kind = tqnet::server_notification_t::kind_packet;
    notification.packet = packet;
    fiber::post(service.actor().get(),
                fiber::msg_ref_t(new tqnet::config_notification_msg_t(notification)));
  }

  app::tncl_service_t service;

 private:
  fiber::msg_ref_t last_;
};

class tncl_service_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = new base::private_key_t();
    ASSERT_TRUE(key_->generate_rsa(1024));
  }
  static void TearDownTestSuite() { delete key_; }

  void SetUp() override {
    const std::string defaults = "tq.tncl.pubkey=\ntq.tncl.cached_config.v1=\ntq.a=default\n";
    provider_.add_layer(config::config_location_defaults,
                        std::make_unique<config::config_text_layer_t>(
                            defaults.data(), static_cast<uint32_t>(defaults.size())));
    provider_.add_layer(
        config::config_location_system,
        std::make_unique<config::config_file_layer_t>(text(dir_ / "system.conf"), false));
    relay_ = tqnet::config_relay_ref_t(fake_);
  }
  void TearDown() override { config_test::forget_file_mutex(dir_ / "system.conf"); }

  void set_key() {
    const base::auto_blob_t pem = key_->to_public_pem();
    ASSERT_TRUE(provider_.set(config::config_location_system, config::k_network_config_pubkey_key,
                              base::string_t(pem, base::string_t::utf8)));
  }
  void in_fiber(const std::function<void()>& body) {
    fiber::scheduler_t scheduler;
    fiber::test::hang_guard_t guard(scheduler);
    fiber::spawn(&scheduler, [&] { body(); });
    EXPECT_EQ(scheduler.run(), 0u);
  }
  static config_section_t signed_section(uint32_t id,
                                         std::initializer_list<tqnet::test::entry_spec_t> e) {
    config_section_t section = make_section(id, e, id * 10, static_cast<uint16_t>(id));
    sign_section(section, *key_);
    return section;
  }
  std::string value_of(const char* key) {
    base::string_t value = "(missing)";
    provider_.get(key, value);
    return str(value);
  }
  std::vector<uint32_t> ids_of(const tqnet::config_packet_t& config) {
    std::vector<uint32_t> ids;
    for (const config_section_t& section : config.sections) ids.push_back(section.id);
    return ids;
  }
  std::vector<uint32_t> entry_counts_of(const tqnet::config_packet_t& config) {
    std::vector<uint32_t> counts;
    for (const config_section_t& section : config.sections) {
      counts.push_back(section.entries.count());
    }
    return counts;
  }
  config_packet_ref_t stored() {
    base::string_t text_value;
    provider_.get_at(config::config_location_system, config::k_network_config_cache_key,
                     text_value);
    return config::network_config_from_stored_text(text_value);
  }

  static base::private_key_t* key_;
  config_test::temp_dir_t dir_;
  config::tncl_config_provider_t provider_;
  fake_relay_t* fake_ = new fake_relay_t();
  tqnet::config_relay_ref_t relay_;
};

base::private_key_t* tncl_service_test::key_ = nullptr;

TEST_F(tncl_service_test, subscribes_to_configuration_packets_while_running) {
  in_fiber([&] {
    {
      running_t running(provider_, relay_);
      // The actor first runs in a later scheduler cycle.
      for (int i = 0; i < 1000 && fake_->subscriptions.empty(); ++i) fiber::sleep(1);
      ASSERT_EQ(fake_->subscriptions.size(), 1u);
      EXPECT_EQ(fake_->subscriptions[0].first, running.service.actor().get());
      EXPECT_EQ(fake_->subscriptions[0].second, 0x3d);
    }
    EXPECT_TRUE(fake_->subscriptions.empty());
  });
}

TEST_F(tncl_service_test, requests_need_a_key_and_echo_the_held_sections) {
  in_fiber([&] {
    running_t running(provider_, relay_);
    running.service.request_update();  // no key: nothing is asked
    set_key();
    fake_->reply = make_packet({signed_section(4, {{4, 1, "tq.a", "pushed"}})});
    running.service.request_update();
    app::config_available_msg_t* available = running.next_available();
    ASSERT_NE(available, nullptr);
    ASSERT_EQ(fake_->requests.size(), 1u);
    EXPECT_TRUE(fake_->requests[0].ids.empty());
    EXPECT_EQ(available->passed_sections, 1);
    EXPECT_GT(available->applied_at_us, 0u);
    EXPECT_TRUE(running.service.is_applied());
    EXPECT_EQ(value_of("tq.a"), "pushed");

    // The next request names what is held now.
    running.service.request_update();
    ASSERT_NE(running.next_available(), nullptr);
    ASSERT_EQ(fake_->requests.size(), 2u);
    EXPECT_EQ(fake_->requests[1].ids, std::vector<uint32_t>{4});
    EXPECT_EQ(fake_->requests[1].states, std::vector<uint32_t>{40});
    EXPECT_EQ(fake_->requests[1].substates, std::vector<uint16_t>{4});
  });
}

TEST_F(tncl_service_test, failed_requests_change_nothing) {
  set_key();
  in_fiber([&] {
    running_t running(provider_, relay_);
    for (const result_t& failure :
         {result_t::from_result_code(result_timeout), result_t::from_result_code(result_quit),
          result_t::from_result_code(result_protocol_error), result_t::from_tqnet_code(23)}) {
      fake_->result = failure;
      fake_->reply = make_packet({signed_section(1, {{4, 1, "tq.a", "pushed"}})});
      running.service.request_update();
    }
    // A push after them is the first thing announced.
    running.push(make_packet({signed_section(2, {{4, 1, "tq.b", "2"}})}));
    app::config_available_msg_t* available = running.next_available();
    ASSERT_NE(available, nullptr);
    EXPECT_EQ(fake_->requests.size(), 4u);
    EXPECT_EQ(ids_of(*available->config), std::vector<uint32_t>{2});
    EXPECT_EQ(value_of("tq.a"), "default");
  });
}

TEST_F(tncl_service_test, a_flipped_byte_drops_that_section_only) {
  set_key();
  in_fiber([&] {
    running_t running(provider_, relay_);
    config_section_t damaged = signed_section(1, {{4, 1, "tq.a", "evil"}});
    damaged.entries[0].value = "evik";
    config_section_t bad_signature = signed_section(3, {{4, 1, "tq.c", "3"}});
    bad_signature.signature = bad_signature.signature.clone();
    bad_signature.signature.data()[0] ^= 0x80;
    config_section_t unsigned_section = make_section(5, {{4, 1, "tq.e", "5"}});
    config_section_t other_digest = signed_section(6, {{4, 1, "tq.f", "6"}});
    other_digest.digest_algorithm = 1;
    running.push(make_packet({damaged, signed_section(2, {{4, 1, "tq.b", "2"}}), bad_signature,
                              unsigned_section, other_digest}));
    app::config_available_msg_t* available = running.next_available();
    ASSERT_NE(available, nullptr);
    EXPECT_EQ(available->passed_sections, 1);
    EXPECT_EQ(entry_counts_of(*available->config), (std::vector<uint32_t>{0, 1, 0, 0, 0}));
    EXPECT_EQ(value_of("tq.a"), "default");
    EXPECT_EQ(value_of("tq.b"), "2");
    EXPECT_EQ(value_of("tq.c"), "(missing)");
    EXPECT_EQ(value_of("tq.e"), "(missing)");
    EXPECT_EQ(value_of("tq.f"), "(missing)");
  });
}

TEST_F(tncl_service_test, merging_keeps_replaces_and_removes_sections_by_id) {
  set_key();
  in_fiber([&] {
    running_t running(provider_, relay_);
    running.push(make_packet({signed_section(1, {{4, 1, "tq.one", "old"}}),
                              signed_section(2, {{4, 1, "tq.two", "old"}}),
                              signed_section(3, {{4, 1, "tq.three", "old"}})}));
    ASSERT_NE(running.next_available(), nullptr);

    // 1 replaced, 2 emptied by a signed empty section, 4 new and empty, 3
    // not named.
    running.push(make_packet({signed_section(1, {{4, 1, "tq.one", "new"}}), signed_section(2, {}),
                              signed_section(4, {})}));
    app::config_available_msg_t* available = running.next_available();
    ASSERT_NE(available, nullptr);
    EXPECT_EQ(available->passed_sections, 1);
    EXPECT_EQ(ids_of(*available->config), (std::vector<uint32_t>{1, 4, 3}));
    EXPECT_EQ(entry_counts_of(*available->config), (std::vector<uint32_t>{1, 0, 1}));
    EXPECT_EQ(value_of("tq.one"), "new");
    EXPECT_EQ(value_of("tq.two"), "(missing)");
    EXPECT_EQ(value_of("tq.three"), "old");

    // The stored copy is the merged configuration.
    config_packet_ref_t copy = stored();
    EXPECT_EQ(ids_of(*copy), (std::vector<uint32_t>{1, 4, 3}));
    EXPECT_EQ(config::network_config_to_stored_text(*copy),
              config::network_config_to_stored_text(*available->config));
    EXPECT_EQ(ids_of(*provider_.network_config()), (std::vector<uint32_t>{1, 4, 3}));
  });
}

TEST_F(tncl_service_test, without_a_key_every_pushed_section_is_emptied) {
  in_fiber([&] {
    running_t running(provider_, relay_);
    // Held sections 1 and 2, installed as if loaded from the stored copy.
    provider_.set_network_config(make_packet({signed_section(1, {{4, 1, "tq.one", "old"}}),
                                              signed_section(2, {{4, 1, "tq.two", "old"}})}));
    running.push(make_packet({signed_section(2, {{4, 1, "tq.two", "new"}}),
                              signed_section(7, {{4, 1, "tq.seven", "new"}})}));
    app::config_available_msg_t* available = running.next_available();
    ASSERT_NE(available, nullptr);
    EXPECT_EQ(available->passed_sections, 0);
    EXPECT_EQ(ids_of(*stored()), (std::vector<uint32_t>{7, 1}));
    EXPECT_EQ(entry_counts_of(*stored()), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(value_of("tq.two"), "(missing)");
    EXPECT_EQ(value_of("tq.seven"), "(missing)");
    EXPECT_EQ(value_of("tq.one"), "old");

    // A key that does not load counts as none.
    ASSERT_TRUE(provider_.set(config::config_location_system, config::k_network_config_pubkey_key,
                              "garbage"));
    running.push(make_packet({signed_section(1, {{4, 1, "tq.one", "new"}})}));
    available = running.next_available();
    ASSERT_NE(available, nullptr);
    EXPECT_EQ(ids_of(*available->config), std::vector<uint32_t>{7});
  });
}

TEST_F(tncl_service_test, a_push_cannot_replace_the_key_or_the_stored_copy) {
  set_key();
  const std::string key_before = value_of(config::k_network_config_pubkey_key);
  in_fiber([&] {
    running_t running(provider_, relay_);
    running.push(make_packet({signed_section(1, {{9, 9, "tq.tncl.pubkey", "mine"},
                                                 {9, 9, " tq.tncl.cached_config.v1\r\n", "x"},
                                                 {9, 9, "\ttq.tncl.pubkey", "mine"},
                                                 {9, 9, "tq.tncl.pubkey.other", "kept"},
                                                 {4, 1, "tq.a", "pushed"}})}));
    app::config_available_msg_t* available = running.next_available();
    ASSERT_NE(available, nullptr);
    EXPECT_EQ(entry_counts_of(*available->config), std::vector<uint32_t>{2});
    EXPECT_EQ(value_of("tq.a"), "pushed");
    EXPECT_EQ(value_of("tq.tncl.pubkey.other"), "kept");
  });
  EXPECT_EQ(value_of(config::k_network_config_pubkey_key), key_before);
}

TEST_F(tncl_service_test, identical_pushes_notify_no_setting_listener) {
  set_key();
  counter_t heard;
  provider_.add_listener("tq.a", &heard.callback);
  in_fiber([&] {
    running_t running(provider_, relay_);
    config_packet_ref_t packet = make_packet({signed_section(1, {{4, 1, "tq.a", "pushed"}})});
    running.push(packet);
    ASSERT_NE(running.next_available(), nullptr);
    EXPECT_EQ(heard.calls, 1);
    running.push(make_packet({signed_section(1, {{4, 1, "tq.a", "pushed"}})}));
    ASSERT_NE(running.next_available(), nullptr);
    EXPECT_EQ(heard.calls, 1);
  });
  provider_.remove_listener_everywhere(&heard.callback);
}

TEST_F(tncl_service_test, other_notifications_are_ignored) {
  set_key();
  in_fiber([&] {
    running_t running(provider_, relay_);
    // Another packet type, another kind, a failed configuration.
    struct other_packet_t : tqnet::packet_t {
      other_packet_t() : packet_t(0x3e01) {}
      void write_fields(base::prot::data_writer_t&) const override {}
    };
    tqnet::server_notification_t other;
    other.kind = tqnet::server_notification_t::kind_packet;
    other.packet = base::auto_acquire_t<tqnet::packet_t>(new other_packet_t());
    fiber::post(running.service.actor().get(),
                fiber::msg_ref_t(new tqnet::config_notification_msg_t(other)));
    tqnet::server_notification_t wrong_kind;
    wrong_kind.kind = 1;
    wrong_kind.packet = make_packet({signed_section(1, {{4, 1, "tq.a", "kind"}})});
    fiber::post(running.service.actor().get(),
                fiber::msg_ref_t(new tqnet::config_notification_msg_t(wrong_kind)));
    config_packet_ref_t failed = make_packet({});
    failed->result = result_t::from_tqnet_code(23);
    running.push(failed);
    fiber::post(running.service.actor().get(), fiber::msg_ref_t(new tqnet::connect_msg_t()));

    running.push(make_packet({signed_section(2, {{4, 1, "tq.b", "2"}})}));
    app::config_available_msg_t* available = running.next_available();
    ASSERT_NE(available, nullptr);
    EXPECT_EQ(ids_of(*available->config), std::vector<uint32_t>{2});
    EXPECT_EQ(value_of("tq.a"), "default");
  });
}

}  // namespace
