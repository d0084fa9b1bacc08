#include "rpc/net/service/standalone_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fiber/fiber.h"
#include "net/net_test_util.h"
#include "platform/root_test_util.h"
#include "relay/link/relay_test_util.h"
#include "relay/socket/conn_manager.h"
#include "relay/socket/nyx_socket_manager_source.h"
#include "rpc/net/service/host_identity_test_util.h"

namespace quiver_impl {
namespace {

using test::recording_listener_t;

// A message of the service's own, to see that the wait keeps it.
class marker_msg_t : public fiber::message_t<marker_msg_t> {
 public:
  static constexpr const char msg_name[] = "marker_msg_t";
  explicit marker_msg_t(int n) : number(n) {}
  int number;
};

std::uint32_t mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0xFFFFFFFF;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class standalone_identity : public platform::test::test_root_t {
 protected:
  std::string directory() const { return (root_ / "conf").string(); }
  // The settings a deployment would put in "system.conf".
  void write_system_conf(const std::string& text) {
    write("conf/system.conf", text);
    std::filesystem::permissions(directory(), std::filesystem::perms::owner_all);
  }
};

TEST_F(standalone_identity, registers_with_its_own_configuration_and_reports_incoming) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  const std::string settings = test::relay_settings(relay);
  write_system_conf(settings);
  tqnet::test::run_test([&](fiber::scheduler_t&) {
    // Mail of the service that is already waiting comes back after the wait.
    fiber::post(fiber::current(), fiber::msg_ref_t(new marker_msg_t(1)));
    fiber::post(fiber::current(), fiber::msg_ref_t(new marker_msg_t(2)));

    recording_listener_t listener;
    tqnet_standalone_identity_t provider(0x80, &listener, 20000,
                                         base::string_t(directory().c_str()));
    EXPECT_TRUE(provider.is_registered());
    EXPECT_TRUE(listener.changes.empty());  // the first registration is the wait's own
    const std::uint32_t id = provider.own_client_id();
    ASSERT_NE(id, 0u);
    ASSERT_EQ(relay.clients().size(), 1u);
    EXPECT_EQ(relay.clients()[0].id, id);
    EXPECT_EQ(provider.accept_socket()->state(), tqnet::nyx_socket_t::state_listening);

    std::vector<int> markers;
    ASSERT_TRUE(test::pump(provider, [&] {
      for (auto it = tqnet::test::inbox().begin(); it != tqnet::test::inbox().end();) {
        auto* marker = fiber::msg_cast<marker_msg_t>(*it);
        if (!marker) {
          ++it;
          continue;
        }
        markers.push_back(marker->number);
        it = tqnet::test::inbox().erase(it);
      }
      return markers.size() == 2;
    }));
    EXPECT_EQ(markers, (std::vector<int>{1, 2}));

    // Its files: owner-only, in an owner-only directory; the credentials the
    // manager made are kept in "service.conf".
    EXPECT_EQ(mode_of(directory()), 0700u);
    for (const char* name : {"system.conf", "user.conf", "service.conf"})
      EXPECT_EQ(mode_of(directory() + "/" + name), 0600u) << name;
    EXPECT_NE(read_file(directory() + "/service.conf").find("tq.tqnet.pkey="), std::string::npos);

    // A peer dials the provider's id: told once, accepted through the
    // provider's own connection source.
    auto peer_store = tqnet::test::settings_store("tq.tqnet.id=0\n" + settings);
    tqnet::connection_mgr_t peer_manager(peer_store.get(), false, "", "test", "korvane",
                                         fiber::fiber_ref_t());
    tqnet::manager_conn_source_t peer_source(&peer_manager);
    ASSERT_TRUE(test::pump(provider, [&] { return relay.clients().size() == 2; }));
    test::dial_and_accept(provider, listener, &peer_source, id);

    // The relay drops the link: accepting stops while unregistered and
    // starts again with the registration.
    ASSERT_TRUE(relay.close_link(test::registration_link(relay, id)));
    ASSERT_TRUE(test::pump(provider, [&] { return listener.changes.size() >= 2; }));
    test::pump_for(provider, 300);
    EXPECT_EQ(listener.changes, (std::vector<bool>{false, true}));
    EXPECT_EQ(provider.accept_socket()->state(), tqnet::nyx_socket_t::state_listening);
    test::dial_and_accept(provider, listener, &peer_source, id);
  });
}

class standalone_wait : public standalone_identity {
 protected:
  // A relay that cannot be reached, so that only the statuses a test posts
  // can end the wait early.
  void write_unreachable_relay() {
    const std::uint16_t port = refused_.port();
    write_system_conf("tq.tqnet.boot_addrs=r1#127.0.0.1:" + std::to_string(port) +
                      "\ntq.tqnet.conn_methods=direct:" + std::to_string(port) +
                      "\ntq.tqnet.proxy.mode=0\ntq.tqnet.listen_socket=0\n");
  }

  tqnet::test::refused_port_t refused_;
};

TEST_F(standalone_wait, an_unreachable_relay_ends_it_unregistered_in_bounded_time) {
  std::signal(SIGPIPE, SIG_IGN);
  tqnet::test::run_test([&](fiber::scheduler_t&) {
    write_unreachable_relay();
    recording_listener_t listener;
    const auto start = std::chrono::steady_clock::now();
    tqnet_standalone_identity_t provider(0, &listener, 0, base::string_t(directory().c_str()));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(provider.is_registered());
    // The wait's own bound is the retry timer's first second (option 0);
    // what this separates is a wait that lasts until the relay answers,
    // which an unreachable relay never does. Building the provider takes
    // seconds of its own on a loaded machine under the thread sanitizer.
    EXPECT_LT(waited, std::chrono::seconds(20));
    EXPECT_EQ(provider.own_client_id(), 0u);  // the built-in "0": no file holds an id
    EXPECT_NE(provider.accept_socket()->state(), tqnet::nyx_socket_t::state_listening);
    provider.poke();  // asks for another attempt; nothing to see but no harm
    test::pump_for(provider, 100);
    EXPECT_TRUE(listener.changes.empty());
  });
}

// Statuses waiting in the fiber's mailbox before the provider is built are
// the first the wait sees: 0 to 2 are consumed, 3 and 4 end it, and the
// service's own mail comes back in the order it arrived, also mail the
// wait did not reach.
TEST_F(standalone_wait, statuses_end_it_or_are_consumed_and_other_mail_is_kept) {
  std::signal(SIGPIPE, SIG_IGN);
  struct row_t {
    std::vector<int> mail;  // >= 0: a status; < 0: marker -n
    bool registered;
  };
  const row_t rows[] = {
      {{2, -1, 0, -2, 4, -3}, true},
      {{-1, 1, 3, -2}, false},
  };
  tqnet::test::run_test([&](fiber::scheduler_t&) {
    write_unreachable_relay();
    for (const row_t& row : rows) {
      fiber::drop_all_messages(fiber::current());
      for (int item : row.mail) {
        fiber::msg_ref_t msg;
        if (item >= 0) {
          tqnet::connect_state_t state;
          state.state = static_cast<std::uint32_t>(item);
          state.status_text = "posted by the test";
          msg = fiber::msg_ref_t(new tqnet::connect_state_changed_msg_t(nullptr, state));
        } else {
          msg = fiber::msg_ref_t(new marker_msg_t(-item));
        }
        fiber::post(fiber::current(), msg);
      }
      recording_listener_t listener;
      const auto start = std::chrono::steady_clock::now();
      // The option is long: only a status can end the wait this soon.
      tqnet_standalone_identity_t provider(0, &listener, 60000,
                                           base::string_t(directory().c_str()));
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
      EXPECT_EQ(provider.is_registered(), row.registered);
      EXPECT_EQ(provider.accept_socket()->state() == tqnet::nyx_socket_t::state_listening,
                row.registered);

      // What the wait left: the markers in order, and the statuses after the
      // one that ended it (the provider takes those as changes).
      std::vector<int> markers;
      std::vector<std::uint32_t> statuses;
      for (fiber::msg_ref_t msg = fiber::current()->pop_message(true); msg;
           msg = fiber::current()->pop_message(true)) {
        if (auto* marker = fiber::msg_cast<marker_msg_t>(msg)) markers.push_back(marker->number);
        auto* state = fiber::msg_cast<tqnet::connect_state_changed_msg_t>(msg);
        if (state && state->state.status_text == "posted by the test")
          statuses.push_back(state->state.state);
      }
      std::vector<int> expected_markers;
      for (int item : row.mail)
        if (item < 0) expected_markers.push_back(-item);
      EXPECT_EQ(markers, expected_markers);
      EXPECT_TRUE(statuses.empty());
      EXPECT_TRUE(listener.changes.empty());
    }
  });
}

}  // namespace
}  // namespace quiver_impl
