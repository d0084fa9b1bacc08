// Invitations between two real services at the loopback test relay, the
// test as the frontend of both machines: look-ups by id and alias, an
// invitation from A that B's frontend and connection trace see, B's
// rejection and A's cancel on their way back and forth, a send to an id the
// relay does not know, and B's refusal once it takes no invitations.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fiber/timer.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/role_packets.h"
#include "service/host/relay_pair_test_util.h"
#include "service/invitations/invitation_service.h"

namespace app {
namespace {

using test::service_link_t;
using test::service_process_t;
using kind_t = invitation_service_t::kind_t;

const std::vector<std::string> both_switches{"KORVANE_INVITATION_SWITCHES=send,receive"};

// One machine's frontend: a link to its service that keeps the invitation
// packets.
struct invitation_frontend_t {
  explicit invitation_frontend_t(ipc_namespace_t& ns)
      : link(ns, base::upid_t(base::current_pid())) {
    link.keep_other_messages();
    link.take<invitation_packet_t>();
    link.take<invitation_notice_packet_t>();
    link.take<alias_claim_answer_packet_t>();
  }
  bool introduce() {
    return result_is_success(
        link.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0)));
  }
  bool ask(std::uint8_t kind, const invitation_t& invitation) {
    return result_is_success(link.writer().send(invitation_packet_t(kind, invitation)));
  }
  service_link_t link;
};

std::string trace_text(const std::filesystem::path& root) {
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied)) {
    if (entry.path().filename() != "connection_trace.txt") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

class invitation_process_test : public test::relay_pair_test_t {
 protected:
  // Both machines with the switches `env` names, the connection trace on.
  void start_machines() {
    relay_ = std::make_unique<::testing::test_relay_t>(
        std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
    ASSERT_TRUE(relay_->running());
    peer_ = start_peer(*relay_, "--local-service", "tq.features.trace.connection=true\n",
                       both_switches);
    for (const auto& client : relay_->clients())
      if (client.online && client.id != 0) peer_id_ = client.id;
    ASSERT_NE(peer_id_, 0u);
    for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
    write("etc/korvane/system.conf",
          relay_->client_settings_text("r1") + "tq.tqnet.listen_socket=0\n");
    caller_ = std::make_unique<service_process_t>(root_.string(), prefix_.c_str(),
                                                  "--local-service", both_switches);
    ASSERT_TRUE(caller_->log_shows("registered as", 20000)) << caller_->log();
    for (const auto& client : relay_->clients())
      if (client.online && client.id != 0 && client.id != peer_id_) caller_id_ = client.id;
    ASSERT_NE(caller_id_, 0u);
  }

  std::uint32_t caller_id_ = 0;
};

TEST_F(invitation_process_test, invitations_travel_between_two_services) {
  ASSERT_NO_FATAL_FAILURE(start_machines());
  const base::auto_blob_t token = base::auto_blob_t::from_hex("00112233445566778899aabbccddeeff");
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns_a, ns_b;
    ASSERT_TRUE(join_as_frontend(ns_a));
    ASSERT_TRUE(join_peer_as_frontend(ns_b));
    invitation_frontend_t a(ns_a), b(ns_b);
    ASSERT_TRUE(a.introduce() && b.introduce());

    // B takes an alias, so that A can find it by that.
    ASSERT_TRUE(result_is_success(b.link.writer().send(claim_alias_packet_t("bee-machine"))));
    auto claimed = b.link.next<alias_claim_answer_packet_t>(15000);
    ASSERT_TRUE(claimed) << peer_->log();
    const base::string_t alias = claimed->alias;
    ASSERT_FALSE(alias.empty());

    struct lookup_t {
      const char* what;
      std::uint32_t client;
      base::string_t alias;
      std::uint8_t code;
      std::uint32_t client_after;
      base::string_t alias_after;
    } const lookups[] = {
        {"by id", peer_id_, "", 0, peer_id_, alias},
        {"by alias", 0, alias, 0, peer_id_, alias},
        {"an unknown alias", 0, "nobody-has-this", 5, 0, "nobody-has-this"},
        {"nothing to look up", 0, "", 6, 0, ""},
    };
    for (const lookup_t& l : lookups) {
      SCOPED_TRACE(l.what);
      invitation_t wanted(l.client, token, 0);
      wanted.alias = l.alias;
      ASSERT_TRUE(a.ask(kind_t::prepare_invite, wanted));
      auto found = a.link.next<invitation_notice_packet_t>(15000);
      ASSERT_TRUE(found) << caller_->log();
      EXPECT_EQ(found->kind, 0u);
      EXPECT_EQ(found->code(), l.code);
      EXPECT_EQ(found->invitation.client_id, l.client_after);
      EXPECT_STREQ(found->invitation.alias.c_str(), l.alias_after.c_str());
    }

    // A invites B: A hears it went out, B's frontend gets it from A's id. The
    // alias A knows B by stays on A's side.
    invitation_t invitation(peer_id_, token, 0);
    invitation.alias = "b-as-a-knows-it";
    ASSERT_TRUE(a.ask(kind_t::send_invite, invitation));
    auto sent = a.link.next<invitation_packet_t>(15000);
    ASSERT_TRUE(sent) << caller_->log();
    EXPECT_EQ(sent->event, kind_t::invite_sent);
    auto received = b.link.next<invitation_packet_t>(15000);
    ASSERT_TRUE(received) << peer_->log();
    EXPECT_EQ(received->event, kind_t::invite_received);
    EXPECT_EQ(received->invitation.client_id, caller_id_);
    EXPECT_EQ(received->invitation.token.to_hex(), token.to_hex());
    EXPECT_STREQ(received->invitation.alias.c_str(), "");
    ASSERT_TRUE(test::log_shows_on_fiber(*peer_, "An invitation of")) << peer_->log();
    const std::string traced = trace_text(root_ / "peer");
    EXPECT_NE(traced.find(std::to_string(caller_id_)), std::string::npos) << traced;
    EXPECT_EQ(traced.find("b-as-a-knows-it"), std::string::npos) << traced;
    // Neither log shows the token.
    for (const service_process_t* service : {caller_.get(), peer_.get()})
      EXPECT_EQ(service->log().find(token.to_hex().c_str()), std::string::npos);

    // B rejects: B's processes hear it was sent, A's that it was rejected.
    invitation_t at_b = received->invitation;
    at_b.time = 1234;
    ASSERT_TRUE(b.ask(kind_t::reject_invite, at_b));
    auto rejected_sent = b.link.next<invitation_packet_t>(15000);
    ASSERT_TRUE(rejected_sent) << peer_->log();
    EXPECT_EQ(rejected_sent->event, kind_t::received_rejected);
    auto rejected = a.link.next<invitation_packet_t>(15000);
    ASSERT_TRUE(rejected) << caller_->log();
    EXPECT_EQ(rejected->event, kind_t::created_rejected);
    EXPECT_EQ(rejected->invitation.client_id, peer_id_);
    EXPECT_EQ(rejected->invitation.token.to_hex(), token.to_hex());

    // A cancels: B hears of it.
    ASSERT_TRUE(a.ask(kind_t::cancel_invite, invitation));
    auto canceled_sent = a.link.next<invitation_packet_t>(15000);
    ASSERT_TRUE(canceled_sent) << caller_->log();
    EXPECT_EQ(canceled_sent->event, kind_t::created_canceled);
    auto canceled = b.link.next<invitation_packet_t>(15000);
    ASSERT_TRUE(canceled) << peer_->log();
    EXPECT_EQ(canceled->event, kind_t::received_canceled);
    EXPECT_EQ(canceled->invitation.client_id, caller_id_);

    // An id the relay does not know: the asker hears why.
    invitation_t nowhere(peer_id_ + caller_id_ + 1000, token, 0);
    ASSERT_TRUE(a.ask(kind_t::send_invite, nowhere));
    auto failed = a.link.next<invitation_notice_packet_t>(15000);
    ASSERT_TRUE(failed) << caller_->log();
    EXPECT_EQ(failed->kind, 1u);
    EXPECT_EQ(failed->code(), 1u);
    ns_a.unregister_self();
    ns_b.unregister_self();
  });

  // B again, now taking no invitations: A's processes hear B's refusal.
  peer_->terminate();
  ASSERT_EQ(peer_->wait_exit(10000), 0) << peer_->log();
  peer_ = launch_peer("--local-service", {"KORVANE_INVITATION_SWITCHES=send"});
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns_a;
    ASSERT_TRUE(join_as_frontend(ns_a));
    invitation_frontend_t a(ns_a);
    ASSERT_TRUE(a.introduce());
    ASSERT_TRUE(a.ask(kind_t::send_invite, invitation_t(peer_id_, token, 0)));
    auto refused = a.link.next<invitation_notice_packet_t>(15000);
    ASSERT_TRUE(refused) << caller_->log() << peer_->log();
    EXPECT_EQ(refused->kind, 1u);
    EXPECT_EQ(refused->code(), 4u);
    EXPECT_EQ(refused->invitation.client_id, peer_id_);
    ns_a.unregister_self();
  });
  EXPECT_TRUE(peer_->log_shows("is refused (code 4)")) << peer_->log();
}

}  // namespace
}  // namespace app
