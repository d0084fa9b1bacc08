// The real executable as a per-user service registered at the loopback test
// relay: peer lookups and watches of a frontend answered through it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/ipc/ipc_role.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/service_packets.h"
#include "service/core/service_process_test_util.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using test::service_link_t;
using test::service_process_t;

base::upid_t self() { return base::upid_t(base::current_pid()); }

class handler_relay_test : public test::ipc_test_t {};

// A 0x1b cut short after its kind: it cannot be decoded.
class short_peer_request_t : public tqnet::fields_packet_t<short_peer_request_t, 0x1b00> {
 public:
  short_peer_request_t() = default;
  explicit short_peer_request_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind);
  }
  std::uint8_t kind = 5;
};

TEST_F(handler_relay_test, lookups_and_watches_are_answered_from_the_relay) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
  write("etc/korvane/system.conf", relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n");
  service_process_t service(root_.string(), prefix_.c_str());
  ASSERT_TRUE(service.log_shows("registered as", 20000)) << service.log();
  std::uint32_t own_id = 0;
  for (const auto& client : relay.clients())
    if (client.online) own_id = client.id;
  ASSERT_NE(own_id, 0u);

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t link(ns, self());
    link.take<peer_answer_packet_t>();
    ASSERT_TRUE(result_is_success(
        link.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0))));

    // A client id nobody has: a failed answer without peer data, for that address.
    ASSERT_TRUE(result_is_success(link.writer().send(service_packet_1b_t(5, 4242))));
    auto unknown = link.next<peer_answer_packet_t>(10000);
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(result_is_success(unknown->result));
    EXPECT_EQ(unknown->peer.client_id, 0u);
    EXPECT_TRUE(unknown->peer.alias.empty());
    EXPECT_EQ(unknown->address.client_id(), 4242u);

    ASSERT_TRUE(result_is_success(link.writer().send(service_packet_1b_t(5, own_id))));
    auto known = link.next<peer_answer_packet_t>(10000);
    ASSERT_TRUE(known);
    EXPECT_TRUE(result_is_success(known->result));
    EXPECT_EQ(known->peer.client_id, own_id);

    // A watch is answered by the watcher's first pass, and again 5 s later.
    ASSERT_TRUE(result_is_success(link.writer().send(service_packet_1b_t(1, own_id))));
    auto watched = link.next<peer_answer_packet_t>(5000);
    ASSERT_TRUE(watched);
    EXPECT_EQ(watched->peer.client_id, own_id);
    // The unwatch stops the watcher: nothing comes after its pass interval.
    ASSERT_TRUE(result_is_success(link.writer().send(service_packet_1b_t(2, own_id))));
    EXPECT_FALSE(link.next<peer_answer_packet_t>(6000));
    link.socket().close();
  });
  EXPECT_TRUE(service.log_shows("the watcher stops")) << service.log();
  service.terminate();
  EXPECT_EQ(service.wait_exit(10000), 0) << service.log();
}

TEST_F(handler_relay_test,
       packets_without_a_row_or_that_do_not_decode_are_logged_and_the_link_stays) {
  for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
  service_process_t service(root_.string(), prefix_.c_str());
  ASSERT_TRUE(service.log_shows("Service ready")) << service.log();
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t link(ns, self());
    link.take<session_packet_67_t>();
    ASSERT_TRUE(result_is_success(
        link.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0))));
    ASSERT_TRUE(result_is_success(
        link.writer().send(service_packet_37_t(1, std::vector<std::uint64_t>{1}))));
    ASSERT_TRUE(service.log_shows("Unhandled message packet_msg_t")) << service.log();
    ASSERT_TRUE(result_is_success(link.writer().send(short_peer_request_t())));
    // Still served.
    ASSERT_TRUE(result_is_success(link.writer().send(service_packet_66_t(9, 0))));
    auto answer = link.next<session_packet_67_t>();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, 9u);
    link.socket().close();
  });
  service.terminate();
  EXPECT_EQ(service.wait_exit(10000), 0) << service.log();
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST_F(handler_relay_test, trace_collection_copies_the_trace_and_the_log_and_refuses_other_files) {
  for (const char* dir : {"etc", "var/log", "dest"})
    std::filesystem::create_directories(root_ / dir);
  write("var/log/connection_trace.txt", "trace\n");
  write("etc/private.txt", "not a trace\n");
  service_process_t service(root_.string(), prefix_.c_str());
  ASSERT_TRUE(service.log_shows("Service ready")) << service.log();
  const std::string dest = (root_ / "dest").string();
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t link(ns, self());
    ASSERT_TRUE(result_is_success(
        link.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0))));
    const std::string foreign = (root_ / "etc/private.txt").string();
    ASSERT_TRUE(result_is_success(link.writer().send(
        service_packet_2e_t(base::string_t(foreign.c_str()), base::string_t(dest.c_str())))));
    const std::string source = (root_ / "var/log/connection_trace.txt").string();
    ASSERT_TRUE(result_is_success(link.writer().send(
        service_packet_2e_t(base::string_t(source.c_str()), base::string_t(dest.c_str())))));
    ASSERT_TRUE(service.log_shows("Traces collected in")) << service.log();
    link.socket().close();
  });
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(root_ / "dest")) {
    folders.push_back(entry.path());
  }
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].filename().string().rfind("Korvane_Traces_", 0), 0u);
  EXPECT_EQ(folders[0].filename().string().size(), std::string("Korvane_Traces_").size() + 17);
  EXPECT_TRUE(std::filesystem::exists(folders[0] / "connection_trace.txt"));
  EXPECT_TRUE(std::filesystem::exists(folders[0] / "korvane.trace"));
  EXPECT_FALSE(std::filesystem::exists(folders[0] / "private.txt"));
  EXPECT_NE(service.log().find("is not a log or trace file of this program"), std::string::npos);
  service.terminate();
  EXPECT_EQ(service.wait_exit(10000), 0) << service.log();
}

}  // namespace
}  // namespace app
