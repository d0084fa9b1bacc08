#include "supportqueue/queue_service.h"

#include <algorithm>

#include "app/ipc/ipc_role.h"
#include "base/strings/text_number.h"
#include "config/store/config_location.h"
#include "fiber/scheduler.h"
#include "net/packet_registration.h"

namespace app {
namespace {

// Catches the server's replies (0x4c) on each link, for the connection to
// pair with the actor's waiting request.
class session_queue_reply_filter_t : public tqnet::relay_packet_filter_t {
 public:
  tqnet::packet_ref_t convert(tqnet::packet_channel_t& channel,
                              const fiber::msg_ref_t& msg) override {
    if (auto reply = tqnet::packet_from<session_queue_server_reply_packet_t>(msg, &channel))
      return tqnet::packet_ref_t(reply);
    return tqnet::packet_ref_t();
  }
  void attach(tqnet::packet_channel_t& channel) override {
    const tqnet::network_packet_type_t type =
        tqnet::network_packet_type<session_queue_server_reply_packet_t>();
    if (channel.factory(type.id) == type.factory) return;
    channel.register_packet_type(type.id, type.decoder(), type.factory);
  }
};

// A custom-build value at location 11, when there is one.
bool custom_value(config::config_provider_t* provider, const char* key, base::string_t& text) {
  return provider != nullptr &&
         provider->get_at(config::config_location_custom_overrides, key, text);
}

}  // namespace

session_queue_service_t::session_queue_service_t(config::config_provider_t* provider,
                                                 i_support_queue_host_t* host)
    : logger_("support_queue"),
      host_(host),
      client_id_(provider, config::config_location_none, "tq.tqnet.id"),
      feature_enabled_(provider, config::config_location_none, "tq.features.session_queue"),
      accepted_session_ids_(provider, config::config_location_service,
                            "tq.tqnet.accept_session_request_ids") {
  base::string_t text;
  if (custom_value(provider, "tq.session_queue.init", text))
    init_enabled_ = base::string_to_bool(text);
  if (custom_value(provider, "tq.session_queue.register_queues", text)) register_queues_ = text;
  if (custom_value(provider, "tq.session_queue.register_user_queue", text) && !text.empty())
    register_user_queue_ = base::string_to_uint64(text);
  if (custom_value(provider, "tq.session_queue.scheduled", text))
    scheduled_enabled_ = base::string_to_bool(text);
}

session_queue_service_t::~session_queue_service_t() {
  if (relay_connection_)
    relay_connection_->events().remove_packet_handler(this, relay_connection_->channel());
}

void session_queue_service_t::attach(const tqnet::main_relay_conn_ref_t& relay) {
  if (!relay || !feature_enabled_.get()) return;
  if (relay_connection_.get() == relay.get()) return;
  relay_connection_ = relay;
  relay->events().add_packet_handler(this, relay->channel());
  reply_filter_ = relay->events().add_packet_filter<session_queue_reply_filter_t>(relay->actor());
}

void session_queue_service_t::set_active(bool on) {
  if (on == active_) return;
  active_ = on;
  if (!on) {
    state_known_ = false;
    return;
  }
  if (!actor_) {
    actor_ = fiber::spawn(
        fiber::current_scheduler(), [this] { actor_body(); }, "");
  }
  fiber::post(actor_.get(), fiber::msg_ref_t(new session_queue_init_msg_t));
  host_->send_to_frontends(
      tqnet::packet_ref_t(new session_queue_update_packet_t(session_queue_update_packet_t::ready)));
}

void session_queue_service_t::on_frontend_connected(const ipc_process_info_t& process) {
  if (process.role != ipc_role_frontend || !host_->serves_user(process.user_id)) return;
  const std::uint32_t pid = process.process.pid;
  if (std::find(frontends_.begin(), frontends_.end(), pid) != frontends_.end()) return;
  frontends_.push_back(pid);
  frontend_sessions_[pid] = frontend_session_t();
}

void session_queue_service_t::on_frontend_disconnected(std::uint32_t pid) {
  const auto found = std::find(frontends_.begin(), frontends_.end(), pid);
  if (found == frontends_.end()) return;
  frontends_.erase(found);
  if (actor_) fiber::post(actor_.get(), fiber::msg_ref_t(new session_queue_ipc_stopped_msg_t(pid)));
}

void session_queue_service_t::on_command(const base::auto_acquire_t<session_queue_packet_t>& packet,
                                         const ipc_process_info_t& sender) {
  if (!actor_ || !packet) return;
  fiber::post(actor_.get(), fiber::msg_ref_t(new session_queue_action_req_msg_t(packet, sender)));
}

void session_queue_service_t::on_session_closed(std::uint64_t session_id) {
  if (!actor_) return;
  fiber::post(actor_.get(), fiber::msg_ref_t(new session_queue_session_closed_msg_t(session_id)));
}

void session_queue_service_t::stop() {
  if (!actor_) return;
  actor_->join();
}

void session_queue_service_t::send_state(const ipc_process_info_t& to) {
  if (!feature_enabled_.get() || !relay_connection_) return;
  logger_.debug("The support-queue state to process %u", to.process.pid);
  using update_t = session_queue_update_packet_t;
  const auto send = [&](update_t* update) {
    host_->send_to_process(to, tqnet::packet_ref_t(update));
  };
  send(new update_t(update_t::ready));
  if (!queue_names_.empty()) {
    auto* names = new update_t(update_t::names_changed);
    for (const auto& [id, name] : queue_names_) names->names.push_back({id, name});
    send(names);
  }
  if (!supporter_queues_.empty() || !user_queues_.empty()) {
    auto* queues = new update_t(update_t::queues_added);
    for (const std::uint64_t id : supporter_queues_)
      queues->refs.push_back({id, session_queue_supporter, 0, ""});
    for (const std::uint64_t id : user_queues_)
      queues->refs.push_back({id, session_queue_user, 0, ""});
    send(queues);
  }
  if (!requests_.empty()) {
    auto* records = new update_t(update_t::requests_changed);
    for (const auto& [id, record] : requests_) records->requests.push_back(record);
    send(records);
  }
  if (!accepted_ids_.empty()) {
    auto* taken = new update_t(update_t::taken_added);
    taken->ids = accepted_ids_;
    send(taken);
  }
}

void session_queue_service_t::attach(tqnet::packet_channel_t& channel) {
  const tqnet::network_packet_type_t type =
      tqnet::network_packet_type<session_queue_server_update_packet_t>();
  if (channel.factory(type.id) == type.factory) return;
  channel.register_packet_type(type.id, type.decoder(), type.factory);
}

void session_queue_service_t::detach(tqnet::packet_channel_t& channel) {
  channel.registry().remove_factory(session_queue_server_update_packet_t::type_id);
}

bool session_queue_service_t::handle(tqnet::packet_channel_t& channel,
                                     const fiber::msg_ref_t& msg) {
  auto update = tqnet::packet_from<session_queue_server_update_packet_t>(msg, &channel);
  if (!update) return false;
  // Before the actor runs there is nothing to apply it to.
  if (!actor_) return true;
  fiber::post(actor_.get(), fiber::msg_ref_t(new session_queue_upd_msg_t(update)));
  return true;
}

}  // namespace app
