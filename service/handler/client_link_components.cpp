// Rows that hand a client's packet to one of the service's components:
// the link's online monitor and message client, LAN discovery, Wake-on-LAN,
// invitations, the support queue, the user's account object, the
// connection manager's proxy settings and the relay's session comments.

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_socket.h"
#include "base/error/result_codes.h"
#include "base/strings/version.h"
#include "config/locations/data_locations.h"
#include "platform/console_user.h"
#include "platform/home_dir.h"
#include "protocol/service/account_packets.h"
#include "protocol/service/discovery_packets.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/message_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/service_packets.h"
#include "protocol/service/session_queue_packet.h"
#include "relay/socket/conn_manager.h"
#include "service/core/service_core.h"
#include "service/handler/client_link.h"
#include "service/handler/handler_state.h"
#include "service/security/profile_passwords.h"
#include "service/security/two_factor.h"

namespace app {

bool client_link_t::relay_type_1() const { return relay_ && relay_->relay_type_is_1(); }

void client_link_t::set_up_account() {
  // 4. The user's account object, found or made, takes its requests.
  bool made = false;
  account_ = state_.options.accounts->user_object(record_.user_id, made);
  log_.info("%s the account object of user %u", made ? "Made" : "Found", record_.user_id);
  install_packet(account_request_packet_t::header_word >> 8);
  // 5. A component that started after the user signed in learns the cache.
  const std::shared_ptr<i_account_interface_t> interface =
      state_.options.accounts->find_interface(record_.user_id);
  const account::account_info_t* cached = state_.accounts.find(record_.user_id);
  if (interface && cached) interface->take(record_.user_id, *cached);
}

void client_link_t::set_up_link_components() {
  const fiber::fiber_ref_t self(fiber::current());
  if (state_.options.online_monitor) {
    components_.online_monitor = state_.options.online_monitor(self);
  } else {
    online_monitor_options_t monitor;
    monitor.poll_ms = core_.options().online_poll_ms;
    monitor.provider = core_.provider();
    components_.online_monitor = std::make_unique<online_monitor_t>(
        self, relay_id_list_source(core_.connection_mgr()), std::move(monitor));
  }
  message_client_options_t messages;
  messages.relay = relay_;
  tqnet::connection_mgr_t* manager = core_.connection_mgr();
  messages.relay_up = [manager] { return manager != nullptr && manager->get_relay_conn(); };
  messages.send = [this](const tqnet::packet_t& packet) { send(packet); };
  messages.uid = record_.user_id;
  // Images go only into the data directory of the link's user: the
  // service's own, or as root another user's, reached from its home. A
  // service of an ordinary user does not write below another user's home.
  if (record_.user_id == platform::process_identity().uid) {
    messages.user_data_dir = data_locations::user_data_dir();
  } else if (platform::runs_as_root()) {
    const std::string home =
        platform::home_directory_of_user(platform::user_name_of_uid(record_.user_id));
    if (!home.empty() && home[0] == '/') {
      messages.user_home = home.c_str();
      messages.user_data_dir = data_locations::user_data_dir_for_home(messages.user_home);
    }
  }
  messages.version = base::program_version().to_string();
  components_.message_client = std::make_unique<message_client_t>(std::move(messages));
}

bool client_link_t::handle_component_packet(const fiber::msg_ref_t& msg) {
  const void* s = &socket_;
  if (auto p = tqnet::packet_from<online_status_query_packet_t>(msg, s)) {
    components_.online_monitor->query(p->ids, p->requester);
  } else if (auto p = tqnet::packet_from<message_event_packet_t>(msg, s)) {
    components_.message_client->on_event(*p);
  } else if (auto p = tqnet::packet_from<message_request_packet_t>(msg, s)) {
    components_.message_client->on_request(*p);
  } else if (auto p = tqnet::packet_from<notice_request_packet_t>(msg, s)) {
    components_.message_client->on_fetch(*p);
  } else if (auto p = tqnet::packet_from<client_identity_packet_t>(msg, s)) {
    // The identity is stored for the link's user, whatever the packet names;
    // the machine's own identity on the LAN only from who acts for the machine.
    state_.identities[record_.user_id] = p->identity;
    if (state_.options.discovery && admit(0x25, identity_on_lan)) {
      state_.options.discovery->take_identity(p->identity);
    }
  } else if (tqnet::packet_from<discovery_enable_packet_t>(msg, s)) {
    switch_discovery(true);
  } else if (tqnet::packet_from<discovery_disable_packet_t>(msg, s)) {
    switch_discovery(false);
  } else if (tqnet::packet_from<discovery_subscribe_packet_t>(msg, s)) {
    on_discovery_list();
  } else if (auto p = tqnet::packet_from<wol_request_packet_t>(msg, s)) {
    if (!state_.options.wol) {
      log_.info("Wake-on-LAN request of %s: no Wake-on-LAN service in this build",
                record_.text.c_str());
      return true;
    }
    state_.options.wol->post_request(tqnet::packet_ref_t(p.get()),
                                     fiber::fiber_ref_t(fiber::current()));
  } else if (auto p = tqnet::packet_from<invitation_packet_t>(msg, s)) {
    if (!state_.options.invitations) {
      log_.debug("Invitation of %s: no invitation service in this build", record_.text.c_str());
      return true;
    }
    state_.options.invitations->handle(p, fiber::fiber_ref_t(fiber::current()));
  } else if (auto p = tqnet::packet_from<account_request_packet_t>(msg, s)) {
    account_->on_request(p, fiber::fiber_ref_t(fiber::current()));
  } else if (auto p = tqnet::packet_from<session_queue_packet_t>(msg, s)) {
    if (!state_.options.support_queue) {
      log_.info("Support-queue request of %s: no support queue in this build",
                record_.text.c_str());
      return true;
    }
    state_.options.support_queue->on_command(p, record_);
  } else if (auto p = tqnet::packet_from<service_packet_6c_t>(msg, s)) {
    log_.info("Proxy settings from %s", record_.text.c_str());
    tqnet::connection_mgr_t* manager = core_.connection_mgr();
    if (manager == nullptr) {
      log_.info("No connection manager while offline; the proxy settings are not applied");
      return true;
    }
    if (manager->proxy_finder().store(p->first, p->second) && relay_) relay_->request_reconnect();
  } else if (auto p = tqnet::packet_from<proxy_password_packet_t>(msg, s)) {
    proxy_password_t* password = core_.proxy_password();
    const bool kept = password != nullptr &&
                      password->set(std::string(p->password.c_str(), p->password.length()));
    log_.info("Proxy password from %s %s", record_.text.c_str(), kept ? "kept" : "not kept");
    if (kept && relay_) relay_->request_reconnect();
  } else if (auto p = tqnet::packet_from<access_secret_packet_t>(msg, s)) {
    on_access_secret(*p);
  } else if (auto p = tqnet::packet_from<service_packet_23_t>(msg, s)) {
    on_comment_request(p->kind, p->value, p->item, p->text, p->data);
  } else {
    return false;
  }
  return true;
}

void client_link_t::switch_discovery(bool on) {
  const char* state = on ? "on" : "off";
  i_discovery_t* discovery = state_.options.discovery.get();
  if (discovery == nullptr) {
    log_.info("LAN discovery %s: no discovery service in this build", state);
    return;
  }
  log_.info("LAN discovery %s, asked by %s", state, record_.text.c_str());
  if (on) {
    discovery->switch_on();
  } else {
    discovery->switch_off();
  }
}

void client_link_t::on_discovery_list() {
  i_discovery_t* discovery = state_.options.discovery.get();
  if (discovery == nullptr) return;
  discovery->subscribe(record_.user_id);
  if (discovery->state() != discovery_state_packet_t::running) return;
  forward(ipc_role_frontend, tqnet::packet_ref_t(new discovery_hosts_packet_t(discovery->hosts())),
          true);
}

void client_link_t::on_comment_request(std::uint8_t kind, std::uint32_t value, std::uint64_t item,
                                       const base::string_t& text, const base::auto_blob_t& data) {
  if ((kind != 1 && kind != 2) || !relay_) return;
  tqnet::main_relay_conn_t::text_reply_t reply;
  // `data` is the account token: the relay's attachment, never logged.
  const result_t result = relay_->text_request(kind, value, item, text, data, reply);
  log_.debug("Session comment request %u of %s: %s", kind, record_.text.c_str(),
             result_to_string(result).c_str());
  // Only the relay's own answers go back; a local failure has no answer.
  if (result.category != result_category_tqnet) return;
  service_packet_24_t answer(kind, result);
  answer.value = reply.value;
  answer.text = reply.text;
  send(answer);
}

bool client_link_t::handle_component_message(const fiber::msg_ref_t& msg) {
  if (auto* answer = fiber::msg_cast<account_answer_msg_t>(msg)) {
    if (answer->packet) send(*answer->packet);
    return true;
  }
  if (auto* update = fiber::msg_cast<state_update_msg_t>(msg)) {
    result_t result = update->result;
    if (result == result_t::from_result_code(result_quit)) {
      result = result_t::from_tqnet_code(tqnet_closed);
    }
    send(online_status_packet_t(
        result, result_is_success(result) ? update->states : std::vector<online_state_t>()));
    return true;
  }
  if (auto* answer = fiber::msg_cast<handle_packet_rsp_t>(msg)) {
    if (answer->packet) send(*answer->packet);
    return true;
  }
  return false;
}

void client_link_t::on_access_secret(const access_secret_packet_t& packet) {
  config::config_provider_t* store = core_.provider();
  bool done = false;
  if (store != nullptr && packet.kind == access_secret_packet_t::store_two_factor_key) {
    done = set_two_factor_key(store, packet.key.is_valid() ? packet.key : base::auto_blob_t());
    log_.info("Two-factor key %s from %s %s", packet.key.size() != 0 ? "set" : "removal",
              record_.text.c_str(), done ? "stored" : "refused");
  } else if (store != nullptr && packet.kind == access_secret_packet_t::invalidate_tokens) {
    reset_token_salt(*store);
    done = true;
    log_.info("Logon tokens invalidated for %s", record_.text.c_str());
  } else if (store != nullptr && packet.kind == access_secret_packet_t::ask_two_factor_state) {
    // A frontend under the system-wide service cannot read the owner-only
    // file; it learns only whether a key is there.
    done = is_two_factor_enabled(store);
    log_.info("Two-factor state asked by %s: %s", record_.text.c_str(),
              done ? "a key is stored" : "no key");
  }
  send(access_secret_reply_packet_t(packet.sequence, done ? 1 : 0));
}

}  // namespace app
