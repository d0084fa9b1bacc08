#include "supportqueue/queue_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ipc/ipc_role.h"
#include "base/error/exception.h"
#include "base/wire/data_reader.h"
#include "base/wire/wire_test_util.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/text_layer.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"

namespace app {
namespace {

using update_t = session_queue_update_packet_t;

// Records what the support queue sends.
class recording_host_t : public i_support_queue_host_t {
 public:
  bool send_to_process(const ipc_process_info_t& to, const tqnet::packet_ref_t& packet) override {
    sent.push_back({to.process.pid, packet});
    return true;
  }
  void send_to_frontends(const tqnet::packet_ref_t& packet) override {
    sent.push_back({0, packet});
  }
  bool serves_user(std::uint32_t uid) override { return uid == 1000; }
  base::auto_blob_t account_token(std::uint32_t) override { return base::auto_blob_t(); }

  struct sent_t {
    std::uint32_t to;  // 0: every frontend
    tqnet::packet_ref_t packet;
  };
  std::vector<sent_t> sent;

  // The updates sent to every frontend, in order.
  std::vector<const update_t*> broadcasts() const {
    std::vector<const update_t*> out;
    for (const sent_t& s : sent)
      if (s.to == 0) out.push_back(static_cast<const update_t*>(s.packet.get()));
    return out;
  }
};

constexpr char defaults[] =
    "tq.tqnet.id=500\ntq.features.session_queue=true\ntq.tqnet.accept_session_request_ids=\n";

// Settings with the built-in values the support queue reads, and a host.
struct setup_t {
  setup_t() {
    provider.add_layer(config::config_location_defaults,
                       std::make_unique<config::config_text_layer_t>(
                           defaults, static_cast<std::uint32_t>(sizeof defaults - 1)));
  }
  void custom(const std::string& text) {
    custom_text = text;
    provider.add_layer(config::config_location_custom_overrides,
                       std::make_unique<config::config_text_layer_t>(
                           custom_text.c_str(), static_cast<std::uint32_t>(custom_text.size())));
  }

  config::config_provider_t provider;
  std::string custom_text;
  recording_host_t host;
};

class session_queue_service_test : public ::testing::Test, public setup_t {};

TEST_F(session_queue_service_test, custom_build_values_that_do_not_convert) {
  struct row_t {
    const char* text;
    bool throws;
  };
  const row_t rows[] = {
      {"tq.session_queue.init=maybe\n", true},
      {"tq.session_queue.scheduled=2\n", true},
      {"tq.session_queue.register_user_queue=abc\n", true},
      {"tq.session_queue.register_user_queue=18446744073709551615\n", true},
      {"tq.session_queue.register_user_queue=\n", false},
      {"tq.session_queue.register_user_queue=000\n", false},
      {"tq.session_queue.init=1\ntq.session_queue.register_queues=x;1\n", false},
  };
  for (const row_t& row : rows) {
    setup_t fresh;
    fresh.custom(row.text);
    bool threw = false;
    try {
      session_queue_service_t service(&fresh.provider, &fresh.host);
    } catch (const base::strconv_exception_t&) {
      threw = true;
    }
    EXPECT_EQ(threw, row.throws) << row.text;
  }
}

TEST_F(session_queue_service_test, activation_spawns_one_actor_and_announces_each_time) {
  fiber::test::run_on_fiber([&](fiber::scheduler_t&) {
    session_queue_service_t service(&provider, &host);
    service.set_active(true);
    fiber::fiber_t* actor = service.actor();
    ASSERT_NE(actor, nullptr);
    service.set_active(true);
    EXPECT_EQ(host.broadcasts().size(), 1u);
    service.set_active(false);
    service.set_active(true);
    EXPECT_EQ(service.actor(), actor);
    ASSERT_EQ(host.broadcasts().size(), 2u);
    EXPECT_EQ(host.broadcasts()[1]->kind, update_t::ready);
    // Without a relay connection the state goes to nobody.
    ipc_process_info_t frontend;
    frontend.role = ipc_role_frontend;
    frontend.user_id = 1000;
    service.send_state(frontend);
    EXPECT_EQ(host.sent.size(), 2u);
    service.stop();
  });
}

// A server notification as the relay's registry would build it.
base::auto_acquire_t<session_queue_server_update_packet_t> notice(const std::string& hex_text) {
  const auto bytes = base::test::hex(hex_text);
  base::prot::data_reader_be_t reader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  base::auto_acquire_t<session_queue_server_update_packet_t> packet(
      new session_queue_server_update_packet_t(reader));
  EXPECT_FALSE(reader.failed()) << hex_text;
  return packet;
}

// A request record whose id is the one byte `id`, in queue 5.
#define REQUEST(id)                                                         \
  "00000001 " id                                                            \
  " 0000000000000005 00 0000000000000000 0000000000000000 0000000000000000" \
  "00000000 00000000 00000000 00000000 00000000 00000000 00000000"          \
  "0000000000000000 00000000 0000000000000000 00000000"                     \
  "0000000000000000 0000000000000000 0000000000000000 0000000000000000"     \
  "00000000 00000000 00"

TEST_F(session_queue_service_test, server_notifications_change_the_picture) {
  struct step_t {
    const char* name;
    const char* packet;                // after type and revision
    std::vector<std::uint32_t> kinds;  // the broadcasts it gives
    std::vector<std::size_t> sizes;    // their list sizes
  };
  const step_t steps[] = {
      {"user queue 7 added",
       "02 00000001 0000000000000007 02 0000000000000000 00000000"
       "0000000000000001 00000001 71",
       {6, 2},
       {1, 1}},
      {"supporter queue 5 added",
       "02 00000001 0000000000000005 01 0000000000000000 00000000"
       "0000000000000002 00000001 73",
       {6, 2},
       {1, 1}},
      {"queue 5 again: both updates, no queue new",
       "02 00000001 0000000000000005 01"
       "0000000000000000 00000000"
       "0000000000000002 00000001 73",
       {6, 2},
       {1, 0}},
      {"a record", "04 00000001 " REQUEST("61"), {4}, {1}},
      {"taken here: no update", "08 " REQUEST("61"), {}, {}},
      {"names", "06 00000002 0000000000000005 00000001 6e 0000000000000005 00000001 6e", {6}, {1}},
      {"an unknown request removed: no update", "05 00000001 00000001 7a", {}, {}},
      {"the known one removed", "05 00000002 00000001 61 00000001 61", {5}, {1}},
      {"no such kind", "09", {}, {}},
      {"every queue removed", "03 00000000", {3}, {2}},
      {"dropped", "07 00000002 0000000000000009 0000000000000009", {7}, {1}},
  };
  fiber::test::run_on_fiber([&](fiber::scheduler_t&) {
    session_queue_service_t service(&provider, &host);
    service.set_active(true);
    std::size_t seen = host.broadcasts().size();
    for (const step_t& step : steps) {
      SCOPED_TRACE(step.name);
      fiber::post(
          service.actor(),
          fiber::msg_ref_t(new session_queue_upd_msg_t(notice(std::string("00 ") + step.packet))));
      for (int i = 0; i < 100 && host.broadcasts().size() < seen + step.kinds.size(); ++i)
        fiber::sleep(2);
      fiber::sleep(5);
      const auto all = host.broadcasts();
      ASSERT_EQ(all.size(), seen + step.kinds.size());
      for (std::size_t i = 0; i < step.kinds.size(); ++i) {
        const update_t* update = all[seen + i];
        EXPECT_EQ(update->kind, step.kinds[i]);
        const std::size_t size = update->refs.size() + update->names.size() +
                                 update->requests.size() + update->ids.size() +
                                 update->queueIds.size();
        EXPECT_EQ(size, step.sizes[i]) << i;
      }
      seen = all.size();
    }
    // The removal of every queue names the user queues first.
    const auto all = host.broadcasts();
    const update_t* removed = all[all.size() - 2];
    ASSERT_EQ(removed->refs.size(), 2u);
    EXPECT_EQ(removed->refs[0].queueId, 7u);
    EXPECT_EQ(removed->refs[0].role, 2);
    EXPECT_EQ(removed->refs[1].queueId, 5u);
    service.stop();
  });
}

TEST_F(session_queue_service_test, frontends_of_the_served_user_only) {
  fiber::test::run_on_fiber([&](fiber::scheduler_t&) {
    session_queue_service_t service(&provider, &host);
    ipc_process_info_t frontend;
    frontend.role = ipc_role_frontend;
    frontend.user_id = 1000;
    frontend.process.pid = 42;
    service.on_frontend_connected(frontend);
    service.on_frontend_connected(frontend);
    ipc_process_info_t control = frontend;
    control.role = ipc_role_control;
    control.process.pid = 43;
    service.on_frontend_connected(control);
    ipc_process_info_t stranger = frontend;
    stranger.user_id = 1001;
    stranger.process.pid = 44;
    service.on_frontend_connected(stranger);
    EXPECT_EQ(service.frontend_count(), 1u);
    service.on_frontend_disconnected(43);
    EXPECT_EQ(service.frontend_count(), 1u);
    service.on_frontend_disconnected(42);
    EXPECT_EQ(service.frontend_count(), 0u);
  });
}

}  // namespace
}  // namespace app
