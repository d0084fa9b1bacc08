// The real executable as a per-user service registered at the loopback test
// relay: peer lookups and watches of a frontend answered through it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/ipc/ipc_role.h"
#include "base/crypto/digest.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/data_writer.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/message_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/roster_packets.h"
#include "protocol/service/service_packets.h"
#include "service/core/client_process_test_util.h"
#include "service/core/service_process_test_util.h"
#include "service/handler/relay_service_test_util.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using test::introduce;
using test::service_link_t;
using test::service_process_t;

base::upid_t self() { return base::upid_t(base::current_pid()); }

class handler_relay_test : public test::relay_service_test_t {};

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
  const std::unique_ptr<service_process_t> running = registered_service(relay);
  service_process_t& service = *running;
  std::uint32_t own_id = 0;
  for (const auto& client : relay.clients())
    if (client.online) own_id = client.id;
  ASSERT_NE(own_id, 0u);

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t link(ns, self());
    link.take<peer_answer_packet_t>();
    ASSERT_TRUE(introduce(link));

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

// The relay's message of the day reaches the user's frontends as 0x56 with
// its two values.
TEST_F(handler_relay_test, the_message_of_the_day_goes_to_the_users_frontends) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  const std::unique_ptr<service_process_t> running = registered_service(relay);
  service_process_t& service = *running;
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t link(ns, self());
    link.take<message_notice_packet_t>();
    ASSERT_TRUE(introduce(link));
    // The link's handler becomes the relay's receiver during its set-up:
    // notices sent before that find none, so the relay sends until one arrives.
    base::auto_acquire_t<message_notice_packet_t> notice;
    for (int i = 0; i < 20 && !notice; ++i) {
      relay.send_to_clients(::testing::motd_packet(0x0102030405060708ull, 77));
      notice = link.next<message_notice_packet_t>(500);
    }
    ASSERT_TRUE(notice) << service.log();
    EXPECT_EQ(notice->value, 0x0102030405060708ull);
    EXPECT_EQ(notice->channel, 77u);
    link.socket().close();
  });
  service.terminate();
  EXPECT_EQ(service.wait_exit(10000), 0) << service.log();
}

// The frontend's client record (0x13, names included) goes to the relay
// once as a copy without the names; the stored digest is of the whole
// record, so the same record is not sent again, also not after a reconnect.
TEST_F(handler_relay_test, the_client_record_goes_to_the_relay_once_without_names) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  // Debug lines too: the service logs the record's stats report.
  extra_settings_ = "tq.trace.level=7\n";
  const std::unique_ptr<service_process_t> running = registered_service(relay);
  service_process_t& service = *running;
  tqnet::client_info_t record;
  record.filled = true;
  record.host_name = "secret-host";
  record.user_name = "secret-user";
  record.cpu_description = "cpu-7";
  const auto records_at_relay = [&] {
    int count = 0;
    for (const auto& frame : relay.frames()) {
      if (!frame.from_client || frame.type != 0x10) continue;
      ++count;
      const std::string bytes(frame.raw.begin(), frame.raw.end());
      EXPECT_EQ(bytes.find("secret"), std::string::npos);
      EXPECT_NE(bytes.find("cpu-7"), std::string::npos);
    }
    return count;
  };
  const auto online_count = [&] {
    const std::string log = service.log();
    int count = 0;
    for (std::size_t at = log.find("online at relay"); at != std::string::npos;
         at = log.find("online at relay", at + 1))
      ++count;
    return count;
  };
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t link(ns, self());
    link.take<session_packet_67_t>();
    ASSERT_TRUE(introduce(link));
    ASSERT_TRUE(result_is_success(link.writer().send(client_info_packet_t(record))));
    for (int i = 0; i < 200 && records_at_relay() == 0; ++i) fiber::sleep(50);
    ASSERT_EQ(records_at_relay(), 1) << service.log();
    const std::string log = service.log();
    const std::size_t report = log.find("stats report : ");
    ASSERT_NE(report, std::string::npos) << log;
    const std::string line = log.substr(report, log.find('\n', report) - report);
    EXPECT_NE(line.find("cpu-7"), std::string::npos) << line;
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    // A new link to the relay, then the same record again.
    const int online = online_count();
    ASSERT_TRUE(result_is_success(link.writer().send(service_packet_16_t(0))));
    for (int i = 0; i < 400 && online_count() <= online; ++i) fiber::sleep(50);
    ASSERT_GT(online_count(), online) << service.log();
    ASSERT_TRUE(result_is_success(link.writer().send(client_info_packet_t(record))));
    ASSERT_TRUE(result_is_success(link.writer().send(service_packet_66_t(9, 0))));
    ASSERT_TRUE(link.next<session_packet_67_t>(10000));  // the record was served before it
    fiber::sleep(200);
    EXPECT_EQ(records_at_relay(), 1);
    link.socket().close();
  });
  base::byte_buffer_t whole;
  {
    base::prot::data_writer_be_t writer(whole);
    record.write(writer);
  }
  base::string_t digest = base::sha1(whole.peek(0), whole.size()).to_hex();
  digest.to_lower();
  std::ifstream file(root_ / "etc/korvane/system.conf");
  const std::string settings((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  EXPECT_NE(settings.find(std::string("tq.tqnet.client_stats_hash=") + digest.c_str()),
            std::string::npos)
      << settings;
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
    ASSERT_TRUE(introduce(link));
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
    ASSERT_TRUE(introduce(link));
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

namespace app {
namespace {

// How often the service registered at the relay so far.
std::size_t registrations(const service_process_t& service) {
  const std::string log = service.log();
  std::size_t count = 0;
  for (std::size_t at = log.find("main_relay_conn - registered as"); at != std::string::npos;
       at = log.find("main_relay_conn - registered as", at + 1)) {
    ++count;
  }
  return count;
}

// Session comments through the relay: the packet's fields and token go to
// the relay, its answer (a refusal too) comes back; other kinds ask nothing.
// Proxy settings reach the connection manager.
TEST_F(handler_relay_test, comment_requests_carry_their_fields_and_the_relays_answer_returns) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  const std::unique_ptr<service_process_t> running = registered_service(relay);
  service_process_t& service = *running;
  // kind 1, value 42, "hello"
  ::testing::reply_script_t answer;
  answer.fields = {0x01, 0, 0, 0, 42, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'};
  relay.script_request(0x23, answer);
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t link(ns, self());
    link.take<service_packet_24_t>();
    ASSERT_TRUE(introduce(link));
    service_packet_23_t other(3);
    link.writer().send(other);
    service_packet_23_t fetch(1);
    fetch.data = base::auto_blob_t("tok", 3);
    fetch.value = 7;
    fetch.item = 0x0102030405060708ull;
    link.writer().send(fetch);
    auto fetched = link.next<service_packet_24_t>(10000);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->kind, 1u);
    EXPECT_TRUE(result_is_success(fetched->result));
    EXPECT_EQ(fetched->value, 42u);
    EXPECT_STREQ(fetched->text.c_str(), "hello");

    // A refusal of the relay is answered as well.
    ::testing::reply_script_t refusal;
    refusal.code = 3;
    relay.script_request(0x23, refusal);
    service_packet_23_t store(2);
    store.text = "note";
    link.writer().send(store);
    auto refused = link.next<service_packet_24_t>(10000);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, 2u);
    EXPECT_EQ(refused->result, result_t::from_tqnet_code(3));

    const std::size_t registered_before = registrations(service);
    tqnet::server_addr_t http;
    http.kind = "http";
    http.host = "proxy.invalid";
    http.port = 3128;
    link.writer().send(service_packet_6c_t(http, tqnet::server_addr_t()));
    EXPECT_TRUE(service.log_shows("proxies: http proxy.invalid:3128 (http)")) << service.log();
    // The change reconnects the relay; the service ends cleanly only once that settled.
    for (int i = 0; i < 1000 && registrations(service) == registered_before; ++i) {
      fiber::sleep(20);
    }
    EXPECT_GT(registrations(service), registered_before) << service.log();
    link.socket().close();
  });
  // Two requests reached the relay, the first with the packet's fields and token.
  std::vector<::testing::frame_record_t> asked;
  for (const auto& frame : relay.frames()) {
    if (frame.from_client && frame.type == 0x23) asked.push_back(frame);
  }
  ASSERT_EQ(asked.size(), 2u);
  const std::string first(asked[0].raw.begin(), asked[0].raw.end());
  EXPECT_NE(first.find(std::string("\x01\x00\x00\x00\x07\x01\x02\x03\x04\x05\x06\x07\x08", 13)),
            std::string::npos);
  EXPECT_EQ(std::string(asked[0].attachment.begin(), asked[0].attachment.end()), "tok");
  service.terminate();
  EXPECT_EQ(service.wait_exit(10000), 0) << service.log();
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The system-wide executable, registered at the test relay, and a frontend
// of another user, who is not at the console: the machine's relay requests
// are refused to it, a packet without a row is served to nobody, and what
// is its own is still served.
TEST_F(handler_relay_test, another_users_frontend_gets_none_of_the_machines_relay_requests) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
  write("etc/korvane/system.conf", relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n");
  service_process_t service(root_.string(), prefix_.c_str(), "--service");
  ASSERT_TRUE(service.log_shows("registered as", 20000)) << service.log();
  // The relay's threads run here: the frontend is a program of its own.
  test::client_process_t stranger(root_, prefix_, test::other_uid, {"relay-stranger"});
  ASSERT_TRUE(stranger.started());
  EXPECT_TRUE(stranger.result(60000)) << service.log();
  for (const char* refused : {"Refused 0x19", "Refused 0x1f", "Refused 0x31", "Refused 0x33",
                              "Refused 0x38", "0x37 (kind 0) from"}) {
    EXPECT_TRUE(service.log_shows(refused)) << refused << "\n" << service.log();
  }
  service.terminate();
  EXPECT_EQ(service.wait_exit(10000), 0) << service.log();
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// A process's message requests go to the relay as 0x2f with the token as
// the attachment, and the relay's answers come back as 0x36 field by field:
// a message, "not modified" for the id it holds, "not found" for a channel
// without one. Events become client events with JSON texts.
TEST_F(handler_relay_test, message_requests_replies_and_events_through_the_relay) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  ::testing::relay_message_spec_t tile;
  tile.channel = 10;
  tile.id = "m10";
  tile.title = "Hello \"there\"";
  tile.text = "Body";
  tile.title_color = 1;
  tile.text_color = 2;
  tile.background_color = 3;
  tile.refresh_seconds = 60;
  tile.report_flags = 7;
  tile.tracking_id = "trk\"1";
  relay.set_message(tile);
  const std::unique_ptr<service_process_t> running = registered_service(relay);
  service_process_t& service = *running;
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t link(ns, self());
    link.take<message_packet_t>();
    ASSERT_TRUE(introduce(link));

    const base::auto_blob_t token("tok", 3);
    ASSERT_TRUE(
        result_is_success(link.writer().send(message_request_packet_t("en", "", 96, 10, token))));
    auto reply = link.next<message_packet_t>(20000);
    ASSERT_TRUE(reply) << service.log();
    EXPECT_TRUE(result_is_success(reply->result));
    EXPECT_EQ(reply->channel, 10u);
    EXPECT_EQ(reply->message_id, base::string_t("m10"));
    EXPECT_EQ(reply->text, base::string_t("Body"));
    EXPECT_EQ(reply->language, base::string_t("en"));
    EXPECT_EQ(reply->title, base::string_t("Hello \"there\""));
    EXPECT_EQ(reply->background_color, 3u);
    EXPECT_EQ(reply->refresh_seconds, 60u);
    EXPECT_EQ(reply->report_flags, 7u);

    ASSERT_TRUE(result_is_success(
        link.writer().send(message_request_packet_t("en", "m10", 96, 10, token))));
    auto same = link.next<message_packet_t>(20000);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->result, result_t::from_tqnet_code(tqnet_not_modified));
    EXPECT_EQ(same->channel, 10u);
    EXPECT_EQ(same->refresh_seconds, 60u);

    ASSERT_TRUE(result_is_success(
        link.writer().send(message_request_packet_t("en", "", 96, 11, base::auto_blob_t()))));
    auto none = link.next<message_packet_t>(20000);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->result, result_t::from_tqnet_code(tqnet_not_found));
    EXPECT_EQ(none->channel, 11u);

    ASSERT_TRUE(result_is_success(
        link.writer().send(message_event_packet_t(0, 10, "m10", "e\"n", "trk\"1"))));
    ASSERT_TRUE(result_is_success(
        link.writer().send(message_event_packet_t(1, 10, "m10", "e\"n", "trk\"1"))));
    for (int i = 0; i < 200 && relay.client_events().size() < 2; ++i) fiber::sleep(50);
    link.socket().close();
  });
  const auto requests = relay.message_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].attachment, ::testing::bytes_t({'t', 'o', 'k'}));
  EXPECT_EQ(requests[0].language, "en");
  EXPECT_EQ(requests[0].dpi, 96u);
  EXPECT_EQ(requests[1].id, "m10");
  EXPECT_TRUE(requests[2].attachment.empty());
  const auto events = relay.client_events();
  ASSERT_EQ(events.size(), 2u) << service.log();
  EXPECT_EQ(events[0].first, 2u);
  EXPECT_EQ(events[0].second.find("{\"client_event_type\":\"cet_msg_sys\",\"event\":\"evt_show\","
                                  "\"channel\":10,\"language\":\"e\\\"n\","
                                  "\"tracking_id\":\"trk\\\"1\",\"tq_version\":\""),
            0u)
      << events[0].second;
  EXPECT_EQ(events[0].second.find("ms_since_shown"), std::string::npos);
  EXPECT_NE(events[1].second.find("\"event\":\"evt_accept\""), std::string::npos);
  EXPECT_NE(events[1].second.find(",\"ms_since_shown\":"), std::string::npos);
  // The token is never in the log.
  EXPECT_EQ(service.log().find("tok"), std::string::npos);
  service.terminate();
  EXPECT_EQ(service.wait_exit(10000), 0) << service.log();
}

// A named image is taken from the relay into the link user's own image
// folder and answered with 0x3e status 1; names with "/" or "..", and
// folders that are not that user's image folders, write nothing (status 3).
TEST_F(handler_relay_test, message_images_go_only_into_the_users_folder) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  ::testing::blob_spec_t blob;
  blob.name = "a.png";
  blob.content = ::testing::bytes_t(3000, 0x5a);
  blob.chunk_size = 1024;
  relay.add_blob(blob);
  ::testing::blob_spec_t escape = blob;
  escape.name = "../x.png";
  relay.add_blob(escape);
  const std::unique_ptr<service_process_t> running = registered_service(relay);
  service_process_t& service = *running;
  const std::filesystem::path data = std::filesystem::exists(root_ / "home/.korvane")
                                         ? root_ / "home/.korvane"
                                         : root_ / "etc/korvane";
  const std::filesystem::path folder = data / "msg_thumbnails" / "0";
  std::filesystem::create_directories(folder);
  const std::filesystem::path elsewhere = root_ / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self()));
    service_link_t link(ns, self());
    link.take<notice_packet_t>();
    ASSERT_TRUE(introduce(link));
    struct case_t {
      const char* name;
      std::string directory;
      std::uint8_t status;
    };
    const case_t cases[] = {
        {"a.png", folder.string(), 1},
        {"../x.png", folder.string(), 3},
        {"a.png", elsewhere.string(), 3},
        {"a.png", (data / "msg_thumbnails" / "0" / ".." / "1").string(), 3},
        {"missing.png", folder.string(), 3},
    };
    for (const case_t& c : cases) {
      ASSERT_TRUE(result_is_success(
          link.writer().send(notice_request_packet_t(c.name, c.directory.c_str()))));
      auto answer = link.next<notice_packet_t>(30000);
      ASSERT_TRUE(answer) << c.name << " " << c.directory << service.log();
      EXPECT_EQ(answer->first, base::string_t(c.name));
      EXPECT_EQ(answer->second, base::string_t(c.directory.c_str()));
      EXPECT_EQ(answer->kind, c.status) << c.name << " " << c.directory;
    }
    link.socket().close();
  });
  EXPECT_EQ(std::filesystem::file_size(folder / "a.png"), 3000u);
  EXPECT_FALSE(std::filesystem::exists(data / "msg_thumbnails" / "x.png"));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  service.terminate();
  EXPECT_EQ(service.wait_exit(10000), 0) << service.log();
}

}  // namespace
}  // namespace app
