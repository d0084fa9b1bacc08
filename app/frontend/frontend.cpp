#include "app/frontend/frontend.h"

#include <unistd.h>

#include "app/client/guarded_packet_handler.h"
#include "app/frontend/roster_manager.h"
#include "app/invitations/invitation_store.h"
#include "base/i18n/translation_format.h"
#include "base/strings/text_number.h"
#include "base/system/cpu_count.h"
#include "base/system/env_helpers.h"
#include "base/wire/packet_handler.h"
#include "config/i18n/ui_language.h"
#include "config/locations/data_locations.h"
#include "config/store/config_location.h"
#include "config/store/config_map_item.h"
#include "platform/main_queue.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/session_queue_updates.h"

namespace app {

namespace {

// The address-book model's view of its frontend.
class frontend_roster_host_t final : public i_roster_host_t {
 public:
  explicit frontend_roster_host_t(frontend_t& frontend) : frontend_(frontend) {}
  void set_roster_sink(i_roster_sink_t* sink) override { frontend_.set_roster_sink(sink); }
  bool request_rosters() override { return frontend_.request_rosters(); }
  bool get_roster_items(std::uint64_t roster_id, const roster_query_t& query) override {
    return frontend_.request_roster_items(roster_id, query);
  }
  bool get_roster_tags(std::uint64_t roster_id, std::uint64_t token) override {
    return frontend_.request_roster_tags(roster_id, token);
  }
  bool add_roster_item(std::uint64_t roster_id, const roster_item_t& item) override {
    return frontend_.add_roster_item(roster_id, item);
  }
  void add_online_status_listener(i_online_status_listener_t* listener) override {
    frontend_.add_online_status_listener(listener);
  }
  void remove_online_status_listener(i_online_status_listener_t* listener) override {
    frontend_.remove_online_status_listener(listener);
  }
  void query_online_status(const std::vector<std::uint32_t>& client_ids,
                           i_online_status_listener_t* listener) override {
    frontend_.query_online_status(client_ids, listener);
  }
  bool is_favourite(const roster_item_t& item) override {
    return frontend_.local_roster().is_favorite(item);
  }
  bool is_main_thread() override { return frontend_.on_main_thread(); }
  void post_to_main(const base::ret_method_t<void>& task, const void* tag) override {
    frontend_.executor().post(task, tag);
  }
  void cancel_main(const void* tag) override { frontend_.executor().cancel(tag); }
  config::config_provider_t* provider() override { return frontend_.provider(); }
  base::string_t recordings_folder() override { return data_locations::recordings_dir(); }

 private:
  frontend_t& frontend_;
};

// Without a support-queue component the service's support-queue packets
// are taken and dropped, not logged as unknown.
class null_support_queue_t final : public i_support_queue_t {
 public:
  void connect(ipc_endpoint_t& endpoint) override {
    logger_.debug("No support-queue component to connect to the service");
    using self_t = null_support_queue_t;
    endpoint.add_packet_handler(
        base::prot::member_packet_handler_t<session_queue_update_packet_t, self_t>(
            this, &self_t::on_update));
    endpoint.add_packet_handler(
        base::prot::member_packet_handler_t<session_queue_reply_packet_t, self_t>(
            this, &self_t::on_reply));
  }

 private:
  void on_update(const base::auto_acquire_t<session_queue_update_packet_t>& update) {
    logger_.debug("Support-queue update %u dropped: no support-queue component", update->kind);
  }
  void on_reply(const base::auto_acquire_t<session_queue_reply_packet_t>& reply) {
    logger_.debug("Support-queue answer %u dropped: no support-queue component", reply->sequence);
  }

  base::logger_t logger_{"frontend"};
};

}  // namespace

frontend_t::frontend_t() : frontend_t(platform::main_queue()) {}

frontend_t::frontend_t(platform::main_queue_t& queue,
                       permission_profiles_factory_t permission_profiles)
    : app_base_t(queue, config_flags_ui, std::move(permission_profiles)),
      service_client_t(config_host_t::provider()),
      logger_("frontend"),
      dispatcher_(std::make_unique<base::event_dispatcher_t>(base::logical_cpu_count())),
      wake_(std::make_unique<base::wake_pipe_t>()),
      control_(dispatcher_->poster(), this),
      endpoint_(dispatcher_.get(), wake_.get()),
      null_support_queue_(std::make_unique<null_support_queue_t>()),
      support_queue_(null_support_queue_.get()),
      texts_(std::make_unique<ui_texts_t>(*config_host_t::provider(), base::string_t())),
      remote_online_status_(config_host_t::provider(), config::config_location_user,
                            service_client_t::key_remote_online_status,
                            config::config_callback_t(this, &frontend_t::on_local_roster_changed)),
      discovery_enabled_(config_host_t::provider(), config::config_location_none,
                         key_discovery_enabled),
      local_roster_(std::make_unique<local_roster_t>(config_host_t::provider(),
                                                     [this] { on_local_roster_changed(); })),
      roster_host_(std::make_unique<frontend_roster_host_t>(*this)),
      roster_manager_(std::make_unique<roster_manager_t>(roster_host_.get())) {
  roster_records_.store(roster_manager_.get());
  messages_ =
      std::make_unique<message_system_t>(dispatcher_.get(), config_host_t::provider(), this);
}

frontend_t::~frontend_t() { shut_down(); }

void frontend_t::start_dispatcher() {
  if (dispatcher_started_.exchange(true)) return;
  local_roster_->load();
  invitations_ = std::make_unique<invitation_store_t>(config_host_t::provider(), nullptr);
  dispatcher_->start();
  control_.start();
}

bool frontend_t::connect_service(const base::upid_t& self, const base::upid_t& service) {
  if (!endpoint_.connect(namespace_.scope(), self, service)) {
    logger_.error("No link to the service");
    return false;
  }
  endpoint_.set_close_handler([this] { on_service_link_closed(); });
  using self_t = frontend_t;
  endpoint_.add_packet_handler(
      guarded_packet_handler_t<service_packet_07_t, self_t>(this, &self_t::on_settings_reload));
  endpoint_.add_packet_handler(
      guarded_packet_handler_t<roster_reply_packet_t, self_t>(this, &self_t::on_roster_reply));
  endpoint_.add_packet_handler(
      guarded_packet_handler_t<service_packet_37_t, self_t>(this, &self_t::on_server_notice));
  endpoint_.add_packet_handler(
      guarded_packet_handler_t<service_packet_32_t, self_t>(this, &self_t::on_open_sessions));
  endpoint_.add_packet_handler(
      guarded_packet_handler_t<service_packet_34_t, self_t>(this, &self_t::on_open_session_result));
  endpoint_.add_packet_handler(
      guarded_packet_handler_t<discovery_host_packet_t, self_t>(this, &self_t::on_discovery_host));
  endpoint_.add_packet_handler(guarded_packet_handler_t<discovery_hosts_packet_t, self_t>(
      this, &self_t::on_discovery_hosts));
  endpoint_.add_packet_handler(guarded_packet_handler_t<discovery_state_packet_t, self_t>(
      this, &self_t::on_discovery_state));
  endpoint_.add_packet_handler(
      guarded_packet_handler_t<invitation_packet_t, self_t>(this, &self_t::on_invitation));
  endpoint_.add_packet_handler(guarded_packet_handler_t<invitation_notice_packet_t, self_t>(
      this, &self_t::on_invitation_notice));
  support_queue_.load()->connect(endpoint_);
  register_service_handlers();
  wol_group_sync().attach(&endpoint_);
  endpoint_.start();
  if (!account_feature_) {
    account_feature_ = std::make_unique<account_feature_t>(config_host_t::provider(),
                                                           static_cast<std::uint32_t>(::geteuid()));
  }
  account_feature_->set_endpoint(&endpoint_);
  return true;
}

void frontend_t::start_account_feature() {
  if (account_feature_) account_feature_->start();
}

void frontend_t::start_messages() {
  if (!dispatcher_started_.load()) return;
  dispatcher_->poster()->send(base::ret_method_t<void>([this] {
    messages_->attach_endpoint(&endpoint_);
    base::string_t language;
    config_host_t::provider()->get("tq.ui.lang", language);
    messages_->set_language(language.empty() ? base::system_language() : language);
    messages_->set_dpi(96);
    messages_->start();
  }));
}

void frontend_t::request_message_channels() {
  messages_->request_channel(app_message_t::settings_channel);
  for (const std::uint32_t channel : message_system_t::frontend_channels()) {
    messages_->request_channel(channel);
  }
}

void frontend_t::shut_down() {
  if (shut_down_.exchange(true)) return;
  local_roster_->save_and_detach();
  if (account_feature_) account_feature_->stop();
  if (dispatcher_started_.load()) {
    dispatcher_->poster()->send(base::ret_method_t<void>([this] { messages_->stop(); }));
    control_.stop();
    dispatcher_->poster()->send(base::ret_method_t<void>([this] { endpoint_.stop(); }));
    dispatcher_->stop();
  }
  // After the link's workers, whose invitation packets use the store.
  invitations_.reset();
}

void frontend_t::set_roster_records(i_roster_records_t* records) {
  roster_records_.store(
      records != nullptr ? records : static_cast<i_roster_records_t*>(roster_manager_.get()));
}

void frontend_t::set_support_queue(i_support_queue_t* support_queue) {
  support_queue_.store(support_queue != nullptr ? support_queue : null_support_queue_.get());
}

bool frontend_t::send(const tqnet::packet_t& packet) { return endpoint_.send(packet); }

base::auto_blob_t frontend_t::account_token() {
  account_client_t* account = account_client();
  return account != nullptr ? account->get_account_token() : base::auto_blob_t();
}

base::string_t frontend_t::translate(const char* key) { return texts_->translate(key); }

void frontend_t::on_network_result(const result_t& result) {
  logger_.debug("Network result: %s", result.to_text().c_str());
}

void frontend_t::add_open_session_listener(i_open_session_listener_t* listener) {
  open_session_listeners_.add(listener);
}

void frontend_t::remove_open_session_listener(i_open_session_listener_t* listener) {
  open_session_listeners_.remove(listener);
}

bool frontend_t::request_open_sessions() {
  if (open_session_listeners_.empty()) return false;
  return send(service_packet_31_t(0, 0, 0, account_token()));
}

bool frontend_t::select_open_session(std::uint64_t session_id) {
  if (open_session_listeners_.empty()) return false;
  return send(service_packet_33_t(0, 0, session_id));
}

bool frontend_t::save_session_comment(std::uint64_t session_id, const base::string_t& comment) {
  if (session_id == 0 || comment.empty()) return false;
  service_packet_23_t packet(2);
  packet.data = account_token();
  packet.item = session_id;
  packet.text = comment;
  return send(packet);
}

bool frontend_t::send_wakeup_request(std::uint32_t client_id) {
  return send(service_packet_19_t(1, client_id));
}

bool frontend_t::send_wakeup_kind(std::uint8_t kind) {
  if (kind != 2 && kind != 3) return false;
  return send(service_packet_19_t(kind, 0));
}

std::uint32_t frontend_t::address_menu_default(const base::string_t& address) {
  config::config_map_item_t defaults(config_host_t::provider(), config::config_location_user,
                                     key_address_menu_defaults, config::config_callback_t(), false);
  base::string_t value;
  if (!defaults.get(address, value)) return 0;
  std::uint32_t number = 0;
  if (base::try_string_to_uint32(value, number)) return number == 2 ? 2 : 1;
  return value == base::string_t("files") ? 2 : 1;
}

void frontend_t::set_address_menu_default(const base::string_t& address, std::uint32_t action) {
  config::config_map_item_t defaults(config_host_t::provider(), config::config_location_user,
                                     key_address_menu_defaults, config::config_callback_t(), false);
  if (action == 2) {
    defaults.set(address, base::string_t::format("%u", action));
    defaults.store();
  } else {
    defaults.erase(address);
  }
}

void frontend_t::reconnect_relay() { send(service_packet_16_t(0)); }

bool frontend_t::send_proxy_password(const std::string& password) {
  // The packet's copy is the only one, wiped when it goes.
  proxy_password_packet_t packet;
  packet.password = password.c_str();
  return send(packet);
}

void frontend_t::notify_config_reloaded(std::uint32_t location) {
  send(service_packet_07_t(location));
}

bool frontend_t::connect_for_support(const base::string_t& address, const base::string_t& text) {
  connect_request_t request;
  request.address = address;
  request.session_type = connect_request_t::desktop;
  request.further = 1;
  request.first_text = text;
  return connect(request);
}

bool frontend_t::connect_for_request(const base::string_t& address,
                                     const base::string_t& request_id) {
  connect_request_t request;
  request.address = address;
  request.session_type = connect_request_t::desktop;
  request.support_request = request_id;
  return connect(request);
}

void frontend_t::on_settings_reload(const base::auto_acquire_t<service_packet_07_t>& packet) {
  logger_.debug("Settings reload of location %u", packet->value);
  config_host_t::provider()->reload(static_cast<std::int32_t>(packet->value));
}

void frontend_t::on_open_sessions(const base::auto_acquire_t<service_packet_32_t>& packet) {
  open_session_listeners_.for_each([&](i_open_session_listener_t& listener) {
    listener.on_sessions_received(packet->result, packet->records);
  });
}

void frontend_t::on_open_session_result(const base::auto_acquire_t<service_packet_34_t>& packet) {
  open_session_listeners_.for_each(
      [&](i_open_session_listener_t& listener) { listener.on_result_received(packet->result); });
}

}  // namespace app
