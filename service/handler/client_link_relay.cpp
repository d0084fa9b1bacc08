// Peer lookups and watches (0x1b), and the relay replies to the requests
// this link made, paired by their request numbers in the link's own tables.

#include "app/ipc/framed_packet_writer.h"
#include "base/strings/text_number.h"
#include "config/store/config_item.h"
#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "net/packets/relay_replies.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/service_packets.h"
#include "service/core/service_core.h"
#include "service/handler/client_link.h"

namespace app {
namespace {

class relay_lookups_t : public i_peer_relay_t {
 public:
  explicit relay_lookups_t(tqnet::main_relay_conn_ref_t relay) : relay_(std::move(relay)) {}
  result_t request_peer_info(const tqnet::net_address_t& address, tqnet::peer_info_t& peer,
                             const base::auto_blob_t& correlation) override {
    return relay_->request_peer_info(address, peer, correlation, false);
  }
  result_t request_wake(std::uint32_t client_id) override {
    return relay_->request_wox_wake(client_id);
  }

 private:
  tqnet::main_relay_conn_ref_t relay_;
};

}  // namespace

bool client_link_t::wox_enabled() const {
  return config::read_bool_setting(core_.provider(), "tq.features.wox", false);
}

void client_link_t::on_peer_request(std::uint32_t kind, std::uint32_t client_id,
                                    const base::string_t& alias,
                                    const base::auto_blob_t& correlation) {
  log_.debug("Peer request %u for %u from %s", kind, client_id, record_.text.c_str());
  switch (kind) {
    case service_packet_1b_t::kind_lookup_alias:
    case service_packet_1b_t::kind_lookup_id: {
      if (kind == service_packet_1b_t::kind_lookup_id) log_.info("Looking up client %u", client_id);
      const tqnet::net_address_t address = kind == service_packet_1b_t::kind_lookup_alias
                                               ? tqnet::net_address_t::alias_of(alias)
                                               : tqnet::net_address_t(client_id);
      if (!relay_) break;
      const std::uint32_t number = relay_->post_peer_info_request(address, correlation);
      if (number != 0) lookups_[number] = address;
      break;
    }
    case service_packet_1b_t::kind_watch:
      log_.info("Watching client %u", client_id);
      watches_.add(client_id, 0, correlation);
      break;
    case service_packet_1b_t::kind_unwatch:
      log_.info("No longer watching client %u", client_id);
      watches_.remove(client_id, 0);
      break;
    case service_packet_1b_t::kind_watch_second_form:
      if (wox_enabled()) watches_.add(client_id, 1, correlation);
      break;
    case service_packet_1b_t::kind_unwatch_second_form:
      if (wox_enabled()) watches_.remove(client_id, 1);
      break;
    default:
      break;
  }
  update_watcher();
}

void client_link_t::update_watcher() {
  if (!watches_.empty() && !watcher_ && relay_) {
    if (!peer_relay_) peer_relay_ = std::make_unique<relay_lookups_t>(relay_);
    watcher_stop_ = false;
    watcher_ = fiber::spawn_child(
        fiber::current_scheduler(),
        [this] {
          run_peer_watcher(
              watches_, *peer_relay_,
              [this](const result_t& result, const tqnet::peer_info_t& peer,
                     const tqnet::net_address_t& address) {
                send(peer_answer_packet_t(result, peer, address));
              },
              watcher_stop_, log_);
        },
        "peer_watcher");
    return;
  }
  if (watches_.empty() && watcher_) {
    log_.info("No peer is watched any more; the watcher stops");
    stop_watcher();
  }
}

void client_link_t::stop_watcher() {
  if (!watcher_) return;
  watcher_stop_ = true;
  fiber::post(watcher_.get(), fiber::msg_ref_t(new fiber::quit_msg_t()));
  watcher_->join();
  watcher_.reset();
}

void client_link_t::on_relay_reply(const tqnet::packet_conn_t::request_success_msg_t& reply) {
  if (!reply.reply) return;
  const std::uint32_t number = reply.id;
  if (components_.message_client &&
      components_.message_client->on_reply(number, reply.result, reply.reply)) {
    return;
  }
  switch (reply.reply->id()) {
    case 0x07: {
      tqnet::net_address_t address;
      if (auto found = lookups_.find(number); found != lookups_.end()) {
        address = found->second;
        lookups_.erase(found);
      }
      tqnet::peer_info_t peer;
      if (auto info = tqnet::packet_from_ref<tqnet::peer_info_reply_t>(reply.reply)) {
        peer = info->peer;
      }
      send(peer_answer_packet_t(reply.result, peer, address));
      return;
    }
    case 0x05: {
      base::string_t alias;
      if (auto claimed = tqnet::packet_from_ref<tqnet::packet_05_t>(reply.reply)) {
        alias = claimed->alias;
      }
      if (auto asked = alias_claims_.find(number); asked != alias_claims_.end()) {
        if (alias.empty()) alias = asked->second;
        alias_claims_.erase(asked);
      }
      send(alias_claim_answer_packet_t(alias, reply.result));
      return;
    }
    case 0x1c:
      state_roster_answer(number, reply);
      return;
    case 0x3f:
      // The account requests go from the user's account object's own fiber.
      return;
    case 0x26:
    case 0x28: {
      const auto tag = tags_.find(number);
      if (tag == tags_.end()) return;
      const char kind = tag->second;
      tags_.erase(tag);
      if (!result_is_success(reply.result)) {
        log_.warning("Open-session request %u: %s", number, result_to_string(reply.result).c_str());
      }
      if (reply.reply->id() == 0x26 && kind == '1') {
        service_packet_32_t answer(0, 0, reply.result);
        if (auto list = tqnet::packet_from_ref<tqnet::packet_26_t>(reply.reply)) {
          for (const auto& entry : list->entries) {
            answer.records.push_back({entry.first, entry.second, entry.third, entry.fourth,
                                      entry.fifth, entry.sixth, entry.seventh});
          }
        }
        send(answer);
      } else if (reply.reply->id() == 0x28 && kind == '3') {
        send(service_packet_34_t(0, 0, reply.result));
      }
      return;
    }
    default:
      return;
  }
}

bool client_link_t::state_roster_answer(std::uint32_t number,
                                        const tqnet::packet_conn_t::request_success_msg_t& reply) {
  i_roster_client_t* client = roster_client_;
  if (client == nullptr) return false;
  base::auto_acquire_t<roster_reply_packet_t> answer = client->answer_of(reply.reply);
  if (!answer) return false;
  try {
    if (roster_->on_answer(number, *answer) == roster_ops_t::step_t::stop_sync_timer) {
      roster_timer_.stop();
    }
  } catch (const tqnet::invalid_roster_operation_t& failure) {
    log_.warning("Roster reply %u: %s", number, failure.what());
  }
  return true;
}

}  // namespace app
