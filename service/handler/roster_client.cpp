#include "service/handler/roster_client.h"

#include "base/logging/logger.h"
#include "net/packet_msg.h"
#include "net/packet_registration.h"
#include "protocol/service/roster_names.h"

namespace app {
namespace {

// Reads 0x1c on every link of the connection and hands it back as a
// reply, which the connection pairs with its request by number.
class roster_reply_filter_t : public tqnet::relay_packet_filter_t {
 public:
  tqnet::packet_ref_t convert(tqnet::packet_channel_t& channel,
                              const fiber::msg_ref_t& msg) override {
    if (auto reply = tqnet::packet_from<roster_response_packet_t>(msg, &channel))
      return tqnet::packet_ref_t(reply);
    return tqnet::packet_ref_t();
  }
  void attach(tqnet::packet_channel_t& channel) override {
    const tqnet::network_packet_type_t type =
        tqnet::network_packet_type<roster_response_packet_t>();
    if (channel.factory(type.id) == nullptr)
      channel.register_packet_type(type.id, type.decoder(), type.factory);
  }
};

class relay_roster_client_t : public i_roster_client_t {
 public:
  explicit relay_roster_client_t(std::function<tqnet::main_relay_conn_ref_t()> relay)
      : relay_(std::move(relay)) {}

  std::uint32_t send_request(const roster_items_packet_t& operation) override {
    return post(roster_request_of(operation));
  }
  std::uint32_t send_change(const roster_change_t& change) override {
    return post(roster_request_of(change));
  }
  base::auto_acquire_t<roster_reply_packet_t> answer_of(const tqnet::packet_ref_t& reply) override {
    return roster_answer_of(reply);
  }

 private:
  std::uint32_t post(const roster_request_packet_t& request) {
    if (request.request_type == req_invalid) return 0;
    const tqnet::main_relay_conn_ref_t relay = relay_ ? relay_() : tqnet::main_relay_conn_ref_t();
    if (!relay) {
      log_.warning("Roster request %s: no relay connection",
                   roster_req_type_name(request.request_type));
      return 0;
    }
    // One filter per connection: registering before every request would
    // grow the connection's filter list for as long as it lives.
    if (registered_.get() != relay.get()) {
      register_roster_reply(relay);
      registered_ = relay;
    }
    return post_roster_request(
        relay, base::auto_acquire_t<roster_request_packet_t>(new roster_request_packet_t(request)));
  }

  std::function<tqnet::main_relay_conn_ref_t()> relay_;
  tqnet::main_relay_conn_ref_t registered_;
  base::logger_t log_{"roster_client"};
};

}  // namespace

void register_roster_reply(const tqnet::main_relay_conn_ref_t& relay) {
  if (!relay) return;
  relay->events().add_filter(std::make_unique<roster_reply_filter_t>(), relay->actor());
}

roster_request_packet_t roster_request_of(const roster_items_packet_t& operation) {
  const std::uint8_t type = operation.req_type;
  if (type == req_invalid || type > req_rename_multiple_roster_tags)
    return roster_request_packet_t();
  roster_request_packet_t request(type);
  request.roster.id = operation.roster_id;
  request.roster.name = operation.name;
  request.item = operation.item;
  if (type == req_delete_roster_item || type == req_tag_roster_item ||
      type == req_untag_roster_item) {
    request.item.id = operation.item_id;
  }
  request.query = operation.query;
  request.tag.name = operation.tag;
  request.value = operation.value;
  request.new_tag_name = operation.new_tag;
  request.items = operation.items;
  request.item_ids = operation.item_ids;
  request.tag_names = operation.tags;
  request.first_roster_id = operation.roster_id;
  request.second_roster_id = operation.target_roster_id;
  request.text_1 = operation.tag;
  request.text_2 = operation.new_tag;
  return request;
}

roster_request_packet_t roster_request_of(const roster_change_t& change) {
  switch (change.kind) {
    case 2: {
      roster_request_packet_t request(req_add_roster);
      request.roster = change.second;
      return request;
    }
    case 3: {
      roster_request_packet_t request(req_delete_roster);
      request.roster = change.second;
      return request;
    }
    case 4: {
      roster_request_packet_t request(req_update_roster);
      request.roster = change.second;
      return request;
    }
    default:
      return roster_request_packet_t();
  }
}

std::uint32_t post_roster_request(const tqnet::main_relay_conn_ref_t& relay,
                                  const base::auto_acquire_t<roster_request_packet_t>& request,
                                  const base::auto_blob_t& context) {
  return relay->post_request(request, context);
}

base::auto_acquire_t<roster_reply_packet_t> roster_answer_of(const tqnet::packet_ref_t& reply) {
  auto response = tqnet::packet_from_ref<roster_response_packet_t>(reply);
  if (!response) return {};
  if (response->undecodable) {
    base::logger_t("roster_client")
        .warning("Roster reply %u dropped: %s", response->request_id, response->fault.c_str());
  }
  base::auto_acquire_t<roster_reply_packet_t> answer(
      new roster_reply_packet_t(static_cast<std::uint8_t>(
          response->request_type <= req_roster_batch_o ? response->request_type : 0u)));
  answer->result = response->result;
  answer->rosters = response->rosters;
  answer->item_flags = response->list_flags;
  answer->second_value = response->total;
  for (const roster_item_t& item : response->items) answer->entries.push_back({item, item.tags});
  answer->roster_tags = response->tags;
  if (response->request_type == req_get_roster_tags) answer->value = response->tag_value;
  answer->item_results = response->results;
  return answer;
}

std::shared_ptr<i_roster_client_t> make_relay_roster_client(
    std::function<tqnet::main_relay_conn_ref_t()> relay) {
  return std::make_shared<relay_roster_client_t>(std::move(relay));
}

}  // namespace app
