#include "session/outgoing/frontend/linux_frontend.h"

#include <unistd.h>

#include <chrono>
#include <iterator>

#include "app/client/guarded_packet_handler.h"
#include "app/frontend/roster_thumbnail.h"
#include "app/identity/own_identity.h"
#include "app/ipc/ipc_prefix.h"
#include "app/ipc/ipc_role.h"
#include "app/platform/external_commands.h"
#include "base/error/exception.h"
#include "base/net/host_info.h"
#include "base/strings/text_number.h"
#include "base/strings/text_split.h"
#include "base/system/env_helpers.h"
#include "config/locations/data_locations.h"
#include "config/store/config_location.h"
#include "filetransfer/clipboard_file_transfer.h"
#include "net/packets/client_info.h"
#include "platform/clipboard/clipboard.h"
#include "platform/main_queue.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/service/link_packets.h"
#include "session/outgoing/frontend/backend_requests.h"
#include "session/outgoing/frontend/frontend_command_table.h"
#include "session/outgoing/frontend/headless_session.h"
#include "session/outgoing/frontend/headless_sessions.h"

namespace app {

namespace {

constexpr std::uint32_t watch_interval_us = 100000;

const usage_category_t usage_frontend_started{4, 2};
const usage_category_t usage_frontend_stopped{4, 3};

base::string_t own_user_name() {
  return base::user_name_of_uid(static_cast<std::uint32_t>(::geteuid()));
}

constexpr std::uint32_t relay_online = 2;

const char* relay_state_name(std::uint32_t state) {
  static const char* const names[] = {"offline", "connecting", "online", "failed"};
  return state < std::size(names) ? names[state] : "unknown";
}

}  // namespace

relay_info_t relay_info_of(const tqnet::connect_state_t& state) {
  relay_info_t info;
  info.relay = state.current_relay;
  info.method = state.current_method;
  info.proxy = state.current_proxy.host;
  if (state.current_proxy.port != 0) {
    info.proxy += base::string_t::format(":%u", state.current_proxy.port);
  }
  info.proxy_auth = state.proxy_detail;
  info.cipher = state.tls_info;
  info.activity = state.status_text;
  return info;
}

linux_frontend_t::linux_frontend_t(frontend_options_t options)
    : linux_frontend_t(platform::main_queue(), std::move(options)) {}

linux_frontend_t::linux_frontend_t(platform::main_queue_t& queue, frontend_options_t options)
    : frontend_t(queue, options.permission_profiles),
      options_(std::move(options)),
      logger_("frontend"),
      events_(options_.events),
      self_(base::current_pid()),
      backend_requests_(*this, self_,
                        {options_.spawn_backend, [this] { return session_count() != 0; },
                         [this] { accept_flag_.store(true); }, [this] { open_accept_endpoint(); }}),
      sessions_(dispatcher(), events_,
                {options_.present_probe, options_.frame_dump, options_.accept_wait_ms},
                {[this](const base::string_t& address, std::uint32_t features) {
                   reconnect(address, features);
                 },
                 // A frontend started for one session ends with the last.
                 [this] {
                   if (headless_seen_) stop(false);
                 },
                 [this] {
                   base::string_t own_id;
                   provider()->get("tq.tqnet.id", own_id);
                   return own_id;
                 }}),
      relay_state_item_(provider(), config::config_location_system, "tq.tqnet.relay.state",
                        base::ret_method_t<void>([this] { on_relay_state_changed(); })),
      relay_fatal_item_(provider(), config::config_location_system, "tq.tqnet.relay.fatal_result",
                        base::ret_method_t<void>([this] { on_relay_state_changed(); })) {
  if (options_.prefix.empty()) options_.prefix = service_ipc_prefix();
  accept_flag_.store(options_.accept_mode);
  wol_group_sync().add_listener(this);
  if (account_client_t* accounts = account_client()) {
    account_listener_id_ = accounts->add_listener(this);
    // The record as it stands at the registration is no change to report.
    account_lines_.store(true);
  }
  if (options_.make_support_queue) {
    support_queue_component_ = options_.make_support_queue(*this);
    set_support_queue(support_queue_component_.get());
  }
  if (options_.session_queue_command.type != session_queue_cmd_t::none)
    support_queue().set_command(options_.session_queue_command);
}

linux_frontend_t::~linux_frontend_t() {
  if (watch_timer_ != 0) queue().cancel_timer(watch_timer_);
  stop(true);
  wait_stopped(10000);
  shut_down();
  wol_group_sync().remove_listener(this);
  if (account_client_t* accounts = account_client())
    accounts->remove_listener(account_listener_id_);
  message_system().remove_listener(this);
  set_support_queue(nullptr);
  if (options_.headless_password) options_.headless_password->wipe();
}

bool linux_frontend_t::start() {
  {
    std::lock_guard<std::mutex> guard(phase_lock_);
    // Asked to stop before it began: there is nothing to undo.
    if (stop_started_) return true;
    phase_ = phase_t::starting;
  }
  start_dispatcher();
  bool started = false;
  dispatcher().run_on_control_thread(
      base::ret_method_t<void>([this, &started] { start_on_control_thread(started); }));
  dispatcher().sync();
  bool stop_asked = false;
  {
    std::lock_guard<std::mutex> guard(phase_lock_);
    phase_ = started ? phase_t::started : phase_t::idle;
    stop_asked = stop_started_;
  }
  if (!started) {
    if (stop_asked) mark_stopped();
    return false;
  }
  watch_timer_ = queue().add_timer(watch_interval_us, [this] { sessions_.watch(); });
  // A stop that came while the frontend registered (a signal, a session
  // that failed at once) goes the whole way now: the service hears of it.
  if (stop_asked) {
    dispatcher().run_on_control_thread(
        base::ret_method_t<void>([this] { stop_on_control_thread(); }));
  }
  return true;
}

void linux_frontend_t::start_on_control_thread(bool& started) {
  logger_.info("frontend starting");
  ipc_namespace_t& ns = *ipc_namespace();
  service_ = ns.find_service(options_.prefix);
  if (!service_.is_valid()) {
    logger_.error("No running service to link to");
    return;
  }
  if (!ns.register_self(ipc_role_frontend, self_)) {
    logger_.error("The IPC namespace refused the frontend");
    return;
  }
  build_clipboard();
  keyboard_layout_ = platform::make_x11_keyboard_layout_source();
  // The service's files: what it keeps is what this process reads. The
  // system-wide ones are root's: their writes go through the privileged helper.
  add_file_layers(ns.is_global() ? (config_system_system_file | config_system_service_file |
                                    config_forward_system_writes)
                                 : (config_user_system_file | config_user_service_file));

  ipc_endpoint()->add_packet_handler(
      guarded_packet_handler_t<session_packet_2d_t, linux_frontend_t>(
          this, &linux_frontend_t::on_ignored));
  ipc_endpoint()->add_packet_handler(
      guarded_packet_handler_t<tunnel_script_packet_t, linux_frontend_t>(
          this, &linux_frontend_t::on_tunnel_script));
  ipc_endpoint()->add_packet_handler(
      guarded_packet_handler_t<backend_process_packet_t, linux_frontend_t>(
          this, &linux_frontend_t::on_backend_request));
  // Before the link: the service's first discovery report may come at once.
  set_discovery_listener(this);
  if (!connect_service(self_, service_)) {
    ns.unregister_self();
    return;
  }
  // The service serves no link before it knows the process; one frontend per user,
  // and beside it one accept-support process.
  string_map_t properties;
  properties.set("client.language", base::system_language());
  if (options_.session_queue_command.type == session_queue_cmd_t::accept_request) {
    properties.set(client_properties_packet_t::mode_key,
                   client_properties_packet_t::mode_accept_support);
  }
  if (!ipc_endpoint()->send(client_properties_packet_t(
          properties, base::auto_blob_t(), client_properties_packet_t::flag_single_instance))) {
    logger_.error("The client properties did not reach the service");
  }
  open_accept_endpoint();
  // The identity this user shows to peers: the service announces it on the LAN.
  try {
    const own_identity_t identity(nullptr, provider());
    client_identity_packet_t packet(base::console_user_uid());
    packet.identity = identity.identity();
    ipc_endpoint()->send(packet);
  } catch (const base::exception_t& e) {
    logger_.warning("The user identity did not reach the service: %s", e.what());
  }
  tqnet::client_info_t info;
  info.fill_system_info();
  ipc_endpoint()->send(client_info_packet_t(info));
  start_account_feature();
  message_system().add_listener(this);
  start_messages();
  // The relay may have come up before the messages started: ask now, and
  // at every later change to online.
  try {
    if (relay_state() == relay_online) request_message_channels();
  } catch (const base::exception_t&) {
    // Logged by the item; the next change asks.
  }
  logger_.info("frontend registered, service %u (global: %s)", service_.pid,
               ns.is_global() ? "yes" : "no");
  // The windows hold logind's inhibitor lock while they show a session; a
  // headless session holds off nothing.
  if (options_.windows == nullptr) {
    logger_.info("power assertions are no-ops here: sessions do not keep the machine awake");
  }
  service_ready();
  // The state the service's file holds now; every change comes with its reload.
  on_relay_state_changed();
  started = true;
  if (options_.support_queue_console) {
    support_queue().start_console(
        [this](const std::string& line) { events_.report("%s", line.c_str()); });
  }

  if (!options_.frame_dump.empty()) logger_.info("frame dump to %s", options_.frame_dump.c_str());
  if (!options_.headless_target.empty()) {
    connect_request_t request;
    request.address = options_.headless_target;
    request.password = options_.headless_password;
    headless_seen_ = true;
    // No session to wait for: the process ends as a session's end ends it.
    if (!connect(request)) {
      events_.report("session ended failed to open");
      stop(false);
    }
  } else if (!options_.headless_playback.empty() && options_.windows != nullptr) {
    // With a display the recording plays in a window with its playback
    // bar, made on the main thread as a target's window is below.
    dispatcher().poster()->post(base::ret_method_t<void>([this] {
                                  if (!play(options_.headless_playback)) {
                                    events_.report("session ended failed to open");
                                    stop(false);
                                  }
                                }),
                                nullptr);
  } else if (!options_.headless_playback.empty()) {
    headless_seen_ = true;
    if (!play(options_.headless_playback)) {
      events_.report("session ended failed to open");
      stop(false);
    }
  } else if (!options_.window_target.empty()) {
    // Posted: the window is made on the main thread, which waits for this
    // start until it has returned.
    dispatcher().poster()->post(base::ret_method_t<void>([this] {
                                  connect_request_t request;
                                  request.address = options_.window_target;
                                  request.password = options_.headless_password;
                                  // No window opened for it: nothing is left to do.
                                  if (!connect(request)) {
                                    events_.report("session ended failed to open");
                                    stop(false);
                                  }
                                }),
                                nullptr);
  }
}

void linux_frontend_t::build_clipboard() {
  // The desktop's own where there is one; otherwise boards of this process,
  // so a frontend without a display still copies to and from its sessions.
  clipboard_ = platform::make_x11_clipboard();
  private_board_ = clipboard_ ? platform::make_x11_clipboard("KORVANE_PRIVATE") : nullptr;
  if (!clipboard_ || !private_board_) {
    logger_.info("No X clipboard: the sessions' clipboard stays in this process");
    clipboard_ = platform::make_memory_clipboard();
    private_board_ = platform::make_memory_clipboard();
  }
  clipboard_monitor_ = std::make_unique<clipboard_monitor_t>(*clipboard_);
  command_runner_ = make_process_command_runner();
  clipboard_files_ = std::make_unique<clipboard_file_transfer_t>(
      [] { return std::string(data_locations::incoming_dir().c_str()); },
      [this](const std::string& folder) {
        events_.report("clipboard files pasted into %s", folder.c_str());
        if (!external_commands_t(*command_runner_).open_folder(folder)) {
          logger_.info("The pasted files' folder was not opened");
        }
      });
}

void linux_frontend_t::use_clipboard(outgoing_session_config_t& config) {
  config.clipboard = clipboard_monitor_.get();
  config.general_board = clipboard_.get();
  config.private_board = private_board_.get();
  config.clipboard_files = clipboard_files_.get();
}

void linux_frontend_t::service_ready() {
  notify_online_status_listeners();
  usage_reporter().init(ipc_endpoint(), own_user_name(), provider());
  usage_reporter().report(usage_frontend_started, "Frontend", base::string_t());
  // Told the last status at once, then every one the service reports.
  set_network_status_listener(this);
}

relay_info_t linux_frontend_t::relay_info() {
  std::lock_guard<std::mutex> guard(relay_lock_);
  return relay_info_;
}

void linux_frontend_t::on_network_status(const tqnet::connect_state_t& state) {
  const relay_info_t info = relay_info_of(state);
  {
    std::lock_guard<std::mutex> guard(relay_lock_);
    if (info == relay_info_) return;
    relay_info_ = info;
  }
  // The windows' relay buttons and popovers read it again.
  if (options_.windows != nullptr) options_.windows->relay_changed();
  events_.report(
      "network cur_relay=%s cur_method=%s cur_proxy=%s cur_proxy_auth=%s cur_cipher=%s "
      "activity=%s",
      info.relay.c_str(), info.method.c_str(), info.proxy.c_str(), info.proxy_auth.c_str(),
      info.cipher.c_str(), info.activity.c_str());
}

void linux_frontend_t::on_host_received(const discovery_host_t& host) {
  report_host(host);
  if (options_.windows != nullptr) options_.windows->discovery_changed();
}

void linux_frontend_t::on_hosts_received(const std::vector<discovery_host_t>& hosts) {
  for (const discovery_host_t& host : hosts) report_host(host);
  if (options_.windows != nullptr) options_.windows->discovery_changed();
}

void linux_frontend_t::report_host(const discovery_host_t& host) {
  events_.report("discovered cid=%u comp_name=%s os=%u user=%s", host.client_id(),
                 host.comp_name.c_str(), unsigned{host.os_type}, host.roster_item.name.c_str());
}

void linux_frontend_t::on_state_changed(std::uint32_t state) {
  events_.report("discovery state=%u (%s)", state, discovery_state_packet_t::state_name(state));
  // A stopped or restarted engine has emptied the list.
  if (options_.windows != nullptr) options_.windows->discovery_changed();
}

std::uint32_t linux_frontend_t::relay_state() {
  std::lock_guard<std::mutex> guard(relay_lock_);
  return relay_state_item_.get();
}

result_t linux_frontend_t::relay_fatal_result() {
  std::lock_guard<std::mutex> guard(relay_lock_);
  return relay_fatal_item_.get();
}

void linux_frontend_t::on_relay_state_changed() {
  std::string notice;
  bool came_online = false;
  {
    std::lock_guard<std::mutex> guard(relay_lock_);
    std::uint32_t state = 0;
    base::string_t fatal;
    try {
      state = relay_state_item_.get();
      fatal = relay_fatal_item_.get().to_numeric_string();
    } catch (const base::exception_t&) {
      return;  // logged by the item
    }
    notice = base::string_t::format("relay state=%u (%s) fatal_result=%s", state,
                                    relay_state_name(state), fatal.c_str())
                 .c_str();
    if (notice == relay_notice_) notice.clear();
    if (!notice.empty()) relay_notice_ = notice;
    if (state != last_relay_state_) {
      last_relay_state_ = state;
      came_online = state == relay_online;
    }
  }
  if (!notice.empty()) {
    logger_.info("%s", notice.c_str());
    events_.report("%s", notice.c_str());
    if (options_.windows != nullptr) options_.windows->relay_changed();
  }
  // Only a user interface with address books has a roster sink; without
  // one nothing is sent.
  if (came_online) {
    request_rosters();
    request_message_channels();
  }
}

void linux_frontend_t::on_message(const app_message_t& message) {
  events_.report("message channel=%u id=%s type=%u title=\"%s\" text=\"%s\" image=%u",
                 message.channel, message.id.c_str(), message.type, message.title.c_str(),
                 message.text.c_str(), message.image.size());
}

void linux_frontend_t::on_message_removed(std::uint32_t channel) {
  events_.report("message removed channel=%u", channel);
}

void linux_frontend_t::on_no_message(std::uint32_t channel) {
  events_.report("message none channel=%u", channel);
}

void linux_frontend_t::on_message_unavailable(std::uint32_t channel) {
  events_.report("message unavailable channel=%u", channel);
}

void linux_frontend_t::on_ignored(const base::auto_acquire_t<session_packet_2d_t>&) {}

bool linux_frontend_t::tunnel_scripts_allowed() {
  // Off unless this user turned it on in their own file: neither the
  // built-in default nor a file of the service or of the system counts.
  base::string_t text;
  bool on = false;
  return provider()->get_at(config::config_location_user, key_tunnel_scripts, text) &&
         base::try_string_to_bool(text, on) && on;
}

void linux_frontend_t::on_tunnel_script(
    const base::auto_acquire_t<tunnel_script_packet_t>& packet) {
  if (!tunnel_scripts_allowed()) {
    logger_.info("A tunnel script was asked for; this user has not turned them on");
    return;
  }
  if (session_count() == 0) {
    // The script belongs to the tunnels of one of this user's own sessions.
    logger_.warning("A tunnel script was asked for without an outgoing session; refused");
    return;
  }
  if (!options_.run_script) {
    logger_.error("No script runner");
    return;
  }
  const base::upid_t process = options_.run_script(packet->script, packet->flag);
  logger_.info("Tunnel script for %u started as %u", packet->fiber, process.pid);
  ipc_endpoint()->send(tunnel_script_reply_packet_t(packet->fiber, process));
}

void linux_frontend_t::on_backend_request(
    const base::auto_acquire_t<backend_process_packet_t>& packet) {
  backend_requests_.answer(*packet);
}

void linux_frontend_t::open_accept_endpoint() {
  if (accept_endpoint_ || !accept_flag_.load()) return;
  auto endpoint = std::make_unique<ipc_endpoint_t>(&dispatcher(), &wake_pipe());
  if (!endpoint->listen(ipc_namespace()->scope(), self_)) {
    logger_.error("The accept endpoint cannot listen");
    return;
  }
  endpoint->set_accept_handler([this] { on_accept_link(); });
  endpoint->start();
  accept_endpoint_ = std::move(endpoint);
  logger_.info("accept endpoint open");
}

void linux_frontend_t::on_accept_link() {
  const base::upid_t service = ipc_namespace()->find(ipc_role_service, 0);
  if (!service.is_valid()) {
    logger_.error("A session to accept, but no service");
    return;
  }
  dispatcher().run_on_control_thread(base::ret_method_t<void>([this] {
    if (!accept_endpoint_) return;
    outgoing_session_config_t config;
    config.kind = outgoing_session_config_t::kind_accept;
    config.control_loop = dispatcher().poster();
    config.dispatcher = &dispatcher();
    config.audio_output = audio_output_.get();
    config.keyboard_layout = keyboard_layout_.get();
    use_clipboard(config);
    config.settings = provider();
    config.service_client = this;
    config.usage = &session_usage_;
    config.token_directory = data_locations::user_data_path("tokens").c_str();
    try {
      sessions_.add(std::make_unique<headless_session_t>(*accept_endpoint_, &dispatcher(),
                                                         &wake_pipe(), config));
    } catch (const base::construct_exception_t& failure) {
      logger_.error("The session to accept could not be built: %s", failure.what());
    }
  }));
}

bool linux_frontend_t::connect(const connect_request_t& request) {
  base::string_t typed = base::trimmed(request.address);
  for (std::uint32_t at = typed.find("\\"); at != base::string_t::npos; at = typed.find("\\")) {
    typed = typed.substr(0, at) + "/" + typed.substr(at + 1);
  }
  const typed_address_t split = split_typed_address(typed);
  const std::uint32_t slash = split.address.find("/");
  const base::string_t host =
      slash == base::string_t::npos ? split.address : split.address.substr(0, slash);
  if (!tqnet::net_address_t::from_text(host).is_valid()) {
    logger_.error("Not an address to connect to");
    return false;
  }
  const base::upid_t service = ipc_namespace()->find(ipc_role_service, 0);
  if (!service.is_valid()) {
    logger_.error("No service for the session");
    return false;
  }
  outgoing_session_config_t config;
  config.kind = outgoing_session_config_t::kind_open;
  config.typed_address = typed;
  config.own_identity.display_name = own_user_name();
  if (request.password) {
    config.has_password = true;
    config.password = *request.password;
  }
  config.feature_flags = request.session_type;
  config.further_text = request.first_text;
  if (!request.support_request.empty()) {
    config.support_flags = session_request_packet_t::request_support;
    config.support_request = request.support_request;
    // The queue that opened it reports the session to the server and,
    // once it ends, gives the request up from the supporter's side.
    config.support_started = [this](std::uint64_t session_id, std::uint64_t client_id) {
      support_queue().on_session_started(session_id, client_id);
    };
    config.support_ended = [this](std::uint64_t client_id, bool close_request) {
      support_queue().on_session_ended(client_id, close_request);
    };
  }
  const tqnet::net_address_t peer = tqnet::net_address_t::from_text(split.address);
  config.thumbnail_path = roster_thumbnail_file(peer, true).c_str();
  base::string_t found;
  if (roster_thumbnail_path(found, true, peer, peer.client_id())) {
    config.thumbnail_found = found.c_str();
  }
  config.record_peer = [this](const base::string_t& address, std::uint32_t client_id) {
    local_roster().record_connection(address, client_id);
  };
  config.entry_name = [this](const base::string_t& address) {
    roster_item_t entry;
    return local_roster().find_by_address(address, entry) ? entry.name : base::string_t();
  };
  use_clipboard(config);
  const bool built = open_session(service, config);
  config.password.wipe();
  return built;
}

void linux_frontend_t::reconnect(const base::string_t& address, std::uint32_t features) {
  events_.report("session reconnects to %s", address.c_str());
  connect_request_t request;
  request.address = address;
  request.session_type = features;
  if (!connect(request)) events_.report("session ended failed to open");
}

void linux_frontend_t::connect_later(const std::string& address, std::uint32_t session_type) {
  dispatcher().poster()->post(base::ret_method_t<void>([this, address, session_type] {
                                connect_request_t request;
                                request.address = address.c_str();
                                request.session_type = session_type;
                                logger_.info("Opening a session of type %u to %s asked for",
                                             session_type, address.c_str());
                                if (!connect(request))
                                  events_.report("session ended failed to open");
                              }),
                              nullptr);
}

void linux_frontend_t::play_later(const std::string& path) {
  dispatcher().poster()->post(base::ret_method_t<void>([this, path] {
                                logger_.info("Playing %s asked for", path.c_str());
                                if (!play(path.c_str()))
                                  events_.report("session ended failed to open");
                              }),
                              nullptr);
}

bool linux_frontend_t::play(const base::string_t& path) {
  const base::upid_t service = ipc_namespace()->find(ipc_role_service, 0);
  if (!service.is_valid()) {
    logger_.error("No service for the playback");
    return false;
  }
  // The recording is opened here, as this user, and handed to the service.
  outgoing_session_config_t config;
  config.kind = outgoing_session_config_t::kind_playback;
  config.recording_path = path;
  config.own_identity.display_name = own_user_name();
  return open_session(service, config);
}

bool linux_frontend_t::open_session(const base::upid_t& service,
                                    outgoing_session_config_t& config) {
  config.control_loop = dispatcher().poster();
  config.dispatcher = &dispatcher();
  config.audio_output = audio_output_.get();
  config.keyboard_layout = keyboard_layout_.get();
  config.settings = provider();
  // The chat's status lines are read by a person: translated, not keys.
  config.texts = &texts();
  config.service_client = this;
  config.usage = &session_usage_;
  config.token_directory = data_locations::user_data_path("tokens").c_str();
  // Asked for before the control thread takes the session: the window is
  // made on the main thread, which may be the one asking.
  std::unique_ptr<i_frontend_window_t> window;
  if (options_.windows != nullptr && (config.kind == outgoing_session_config_t::kind_open ||
                                      config.kind == outgoing_session_config_t::kind_playback)) {
    window = options_.windows->open_window(config);
  }
  bool built = false;
  dispatcher().run_on_control_thread(base::ret_method_t<void>([&] {
    try {
      sessions_.add(std::make_unique<headless_session_t>(ipc_namespace()->scope(), self_, service,
                                                         &dispatcher(), &wake_pipe(), config,
                                                         std::move(window)));
      built = true;
    } catch (const base::construct_exception_t& failure) {
      logger_.error("The session could not be built: %s", failure.what());
    }
  }));
  if (!dispatcher().is_control_thread()) dispatcher().sync();
  return built;
}

bool linux_frontend_t::run_command(const frontend_command_t& command, std::string& error) {
  bool done = false;
  dispatcher().run_on_control_thread(base::ret_method_t<void>([&] {
    sessions_.with_sessions([&](const headless_sessions_t::list_t& sessions) {
      frontend_command_table_t table(
          {*this, account_listener_id_, sessions, clipboard_.get(), events_});
      done = table.run(command, error);
    });
  }));
  if (!dispatcher().is_control_thread()) dispatcher().sync();
  return done;
}

bool linux_frontend_t::run_file_command(const file_manager_command_t& command, std::string& error) {
  bool done = false;
  dispatcher().run_on_control_thread(base::ret_method_t<void>([&] {
    sessions_.with_sessions([&](const headless_sessions_t::list_t& sessions) {
      if (sessions.empty() || !sessions.front()->session().running()) {
        error = "no running session";
        return;
      }
      file_manager_console_t* files = sessions.front()->files(
          [this](const std::string& line) { events_.report("%s", line.c_str()); });
      if (files == nullptr) {
        error = "the session has no file manager";
        return;
      }
      done = files->run(command, error);
    });
  }));
  if (!dispatcher().is_control_thread()) dispatcher().sync();
  return done;
}

std::size_t linux_frontend_t::session_count() { return sessions_.count(); }

void linux_frontend_t::dump_frame() { sessions_.dump_frame(); }

void linux_frontend_t::on_wol_group_reply(const wol_reply_packet_t& reply) {
  std::string ids;
  for (const std::uint32_t id : reply.clients)
    ids += (ids.empty() ? "" : ", ") + std::to_string(id);
  events_.report("Wake-on-LAN group [%s]: %s", ids.c_str(), result_to_string(reply.result).c_str());
}

void linux_frontend_t::on_account_info(const result_t&, const base::string_t& account_name,
                                       const base::string_t&, const base::string_t&) {
  if (!account_lines_.load()) return;
  events_.report("account info %s", account_name.c_str());
}

void linux_frontend_t::on_login(const result_t& result, const base::string_t& account_name) {
  if (result_is_success(result)) {
    events_.report("account login %s", account_name.c_str());
  } else {
    events_.report("account login failed: %s", result_to_string(result).c_str());
  }
}

void linux_frontend_t::on_logout(const result_t&, const base::string_t&) {
  events_.report("account logout");
}

void linux_frontend_t::show_message(const base::string_t& title, const base::string_t& text,
                                    std::uint32_t, std::uint32_t category) {
  if (category == category_address_book) return;
  logger_.info("message: %s: %s", title.c_str(), text.c_str());
  // Without a window the message is a line of its own.
  if (options_.windows == nullptr) {
    std::string line = std::string(title.c_str()) + ": " + text.c_str();
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    events_.report("message %s", line.c_str());
    return;
  }
  options_.windows->show_message(std::string(title.c_str(), title.length()),
                                 std::string(text.c_str(), text.length()));
}

void linux_frontend_t::on_service_link_closed() {
  logger_.info("The service's link closed");
  post(main_task_t([this] { stop(false); }));
}

void linux_frontend_t::stop(bool keep_service) {
  phase_t phase = phase_t::idle;
  {
    std::lock_guard<std::mutex> guard(phase_lock_);
    if (stop_started_) return;
    stop_started_ = true;
    keep_service_ = keep_service;
    phase = phase_;
  }
  // The start runs the stop once it is through.
  if (phase == phase_t::starting) return;
  if (phase == phase_t::idle) {
    mark_stopped();
    return;
  }
  dispatcher().run_on_control_thread(
      base::ret_method_t<void>([this] { stop_on_control_thread(); }));
}

void linux_frontend_t::mark_stopped() {
  std::lock_guard<std::mutex> guard(stopped_lock_);
  stopped_ = true;
  stopped_changed_.notify_all();
}

void linux_frontend_t::stop_on_control_thread() {
  set_network_status_listener(nullptr);
  usage_reporter().report(usage_frontend_stopped, "Frontend", base::string_t());
  usage_reporter().release_consent_setting();
  logger_.info("frontend stopping");
  if (accept_endpoint_) {
    accept_endpoint_->stop();
    accept_endpoint_.reset();
  }
  sessions_.close_all();

  bool keep_service = false;
  {
    std::lock_guard<std::mutex> guard(phase_lock_);
    keep_service = keep_service_;
  }
  ipc_namespace_t& ns = *ipc_namespace();
  ns.lock();
  if (!keep_service && ns.count(ipc_role_frontend) <= 1) {
    logger_.info("last frontend: the service stops too");
    ipc_endpoint()->send(service_packet_12_t(service_packet_12_t::kind_last_frontend_stopping));
  }
  ns.unregister_self();
  ns.unlock();
  ipc_endpoint()->stop();
  logger_.info("frontend stopped");
  mark_stopped();
}

bool linux_frontend_t::wait_stopped(std::uint32_t ms) {
  std::unique_lock<std::mutex> guard(stopped_lock_);
  return stopped_changed_.wait_for(guard, std::chrono::milliseconds(ms),
                                   [this] { return stopped_; });
}

bool linux_frontend_t::stop_asked() {
  std::lock_guard<std::mutex> guard(phase_lock_);
  return stop_started_;
}

bool linux_frontend_t::stopped() {
  std::lock_guard<std::mutex> guard(stopped_lock_);
  return stopped_;
}

}  // namespace app
