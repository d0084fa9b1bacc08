#include "service/core/service_core.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <utility>

#include "addressbook/notification_host.h"
#include "app/entry/program_version.h"
#include "app/forwarding/client_request_router.h"
#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_socket.h"
#include "app/telemetry/updater.h"
#include "base/net/host_info.h"
#include "base/process/child_reservations.h"
#include "base/strings/text_number.h"
#include "base/strings/version.h"
#include "base/time/time_values.h"
#include "channels/recording/screen_recording_service.h"
#include "config/store/app_interfaces.h"
#include "config/store/config_host.h"
#include "fiber/timer.h"
#include "fiber/wait.h"
#include "net/framing/packet_endpoint.h"
#include "netservices/discovery/discovery_service.h"
#include "platform/paths.h"
#include "pluginhost/register.h"
#include "protocol/service/service_packets.h"
#include "protocol/session/setup_packets.h"
#include "relay/socket/conn_manager.h"
#include "relay/socket/nyx_socket.h"
#include "rpc/core/runtime.h"
#include "service/core/backend_launcher.h"
#include "service/core/backend_start.h"
#include "service/core/ipc_connection.h"
#include "service/core/network_config_component.h"
#include "service/core/network_connection.h"
#include "service/core/service_builder.h"
#include "service/core/service_records.h"
#include "service/core/session_runners.h"
#include "service/security/permission_profiles.h"
#include "service/security/two_factor.h"
#include "supportqueue/queue_host.h"
#include "supportqueue/queue_service.h"

namespace app {

namespace {

// The roles whose processes keep a per-user service running.
constexpr std::uint32_t keeping_roles[] = {ipc_role_backend, ipc_role_frontend, ipc_role_settings,
                                           ipc_role_message_system, ipc_role_hub};

// The service's configuration host, which tells the core of every change
// the service makes itself (the relay state, the client id, ...).
class reporting_config_host_t final : public config_host_t {
 public:
  reporting_config_host_t(std::uint32_t flags, std::function<void(std::int32_t)> changed)
      : config_host_t(flags, permission_profiles_factory()), changed_(std::move(changed)) {}
  void config_changed(std::int32_t location) override {
    config_host_t::config_changed(location);
    if (changed_) changed_(location);
  }

 private:
  std::function<void(std::int32_t)> changed_;
};

// Removes the host from the core's list however the run ends.
class session_guard_t {
 public:
  session_guard_t(service_core_t& core, session_entry_t& host) : core_(core), host_(host) {
    core_.sessions().push_back(&host_);
  }
  ~session_guard_t() { core_.sessions().remove(&host_); }
  session_guard_t(const session_guard_t&) = delete;
  session_guard_t& operator=(const session_guard_t&) = delete;

 private:
  service_core_t& core_;
  session_entry_t& host_;
};

}  // namespace

bool config_read_uint32(config::config_provider_t* provider, const base::string_t& key,
                        std::uint32_t& value) {
  value = 0;
  base::string_t text;
  if (provider == nullptr || !provider->get(key, text)) return false;
  std::uint32_t parsed = 0;
  if (!base::try_string_to_uint32(text, parsed)) return false;
  value = parsed;
  return true;
}

service_core_t::service_core_t(void* host, bool system_wide, const base::upid_t& own,
                               service_options_t options)
    : logger_("service"),
      host_(host),
      own_(own),
      system_wide_(system_wide),
      options_(std::move(options)) {
  if (options_.ipc_prefix.empty()) options_.ipc_prefix = service_ipc_prefix();
  if (!options_.outgoing) {
    options_.outgoing = std::make_shared<null_outgoing_session_runner_t>(logger_);
  }
  if (!options_.incoming) {
    options_.incoming = std::make_shared<null_incoming_session_runner_t>(logger_);
  }
  if (!options_.links) {
    options_.links = std::make_shared<null_client_link_handler_t>(
        ipc_registry_, [this] { return relay_conn(); }, logger_);
  }
  config_ = std::make_unique<reporting_config_host_t>(
      system_wide ? config_flags_system_service : config_flags_user_service,
      [this](std::int32_t location) { on_config_reloaded(static_cast<std::uint32_t>(location)); });
  base::set_signal_target(this);
  base::install_signal_handler(SIGTERM);
  // Every child is reaped, so a dead one never looks alive.
  if (options_.reap_children) base::install_signal_handler(SIGCHLD);
  touch();
}

service_core_t::~service_core_t() { base::set_signal_target(nullptr); }

config::config_provider_t* service_core_t::provider() const { return config_->provider(); }

void service_core_t::touch() { last_activity_ = static_cast<std::uint32_t>(base::uptime_ms()); }

void service_core_t::run() {
  quiver::set_ipc_scope(system_wide_ ? 2 : 1);
  // Again, now that the scope is set; each factory replaces the first one.
  spine::register_factories();
  migrate_two_factor_key(provider());
  main_fiber_ = fiber::spawn(
      &scheduler_, [this] { main_fiber_body(); }, "service_main");
  ipc_registry_.set_service_fiber(main_fiber_.get(), static_cast<std::uint32_t>(::geteuid()));
  exit_code_ = scheduler_.run();
}

void service_core_t::stop(std::int32_t exit_code) {
  const auto code = static_cast<std::uint32_t>(exit_code);
  if (!main_fiber_) {
    scheduler_.quit(code);
    return;
  }
  std::uint32_t none = 0;
  stop_code_.compare_exchange_strong(none, code);
  if (stopping_.exchange(true)) return;
  // Quitting the scheduler at once would leave a running session's fiber
  // parked for good (no timer fires during the shutdown), and its frame
  // would never unwind.
  scheduler_.post_from_thread(main_fiber_, fiber::msg_ref_t(new flush_telemetry_msg_t()));
  scheduler_.post_from_thread(main_fiber_, fiber::msg_ref_t(new stop_service_msg_t()));
  fiber::spawn(
      &scheduler_,
      [this] {
        // A quit ends the sleep: the orderly stop finished first.
        if (!fiber::sleep(stop_deadline_ms)) return;
        logger_.error("The service did not stop in %u ms; quitting anyway", stop_deadline_ms);
        scheduler_.quit(stop_code_.load());
      },
      "service_stop_deadline");
}

void service_core_t::on_signal(int signal) {
  if (signal == SIGTERM) stop(1);
  if (signal == SIGCHLD) scheduler_.post_call([this] { reap_children(); });
}

void service_core_t::reap_children() {
  if (!options_.reap_children) return;
  const int reaped = base::reap_unreserved_children();
  if (reaped > 0) logger_.info("%d children ended", reaped);
}

bool service_core_t::get_account_info(std::uint32_t user, account::account_info_t& out) {
  out = account::account_info_t();
  return options_.links->account_info(*this, user, out);
}

bool service_core_t::send_to_frontend(std::uint32_t user, const service_packet_ref_t& packet) {
  frontend_waiter_ = fiber::current();
  return send_to_processes(ipc_role_frontend, user, packet, false);
}

base::upid_t service_core_t::start_backend(std::int32_t user, const process_start_info_t&) {
  if (backend_launcher_ == nullptr) return base::upid_t();
  backend_start_steps_t steps;
  steps.console_user_exists = [] { return base::console_user_uid() != 0; };
  steps.request_from_frontend = [this] {
    return backend_launcher_->request_backend_from_frontend();
  };
  steps.launch_directly = [this] { return backend_launcher_->launch_backend(*ipc_namespace_); };
  steps.find_registered = [this, user] {
    return backend_launcher_->find_backend(static_cast<std::uint32_t>(user));
  };
  steps.find_or_launch = [this, user] {
    return backend_launcher_->find_or_launch_backend(static_cast<std::uint32_t>(user));
  };
  return start_backend_with(steps, logger_);
}

void service_core_t::on_connectivity_changed(std::int32_t state) {
  if (main_fiber_) {
    scheduler_.post_from_thread(main_fiber_,
                                fiber::msg_ref_t(new connectivity_changed_msg_t(state)));
  }
}

void service_core_t::on_system_sleep() {
  std::lock_guard<std::mutex> lock(power_mutex_);
  logger_.info("System goes to sleep");
  if (power_target_) power_target_->post_power_change(true);
}

void service_core_t::on_system_wake() {
  std::lock_guard<std::mutex> lock(power_mutex_);
  logger_.info("System woke up");
  if (power_target_) power_target_->post_power_change(false);
}

void service_core_t::set_power_target(tqnet::connection_mgr_t* manager) {
  std::lock_guard<std::mutex> lock(power_mutex_);
  power_target_ = manager;
}

void service_core_t::mark_restart_pending() { logger_.info("A remote restart is pending"); }

base::string_t service_core_t::client_path_for(std::uint32_t major, std::uint32_t minor,
                                               std::uint32_t patch, const char* suffix,
                                               std::uint32_t os_code) {
  static const char* const os_parts[] = {"/unknown", "/windows", "/linux",  "/freebsd",
                                         "/macos",   "/ios",     "/android"};
  base::string_t path = base::string_t::format("korvane/%u.%u.%u%s", major, minor, patch,
                                               suffix == nullptr ? "" : suffix);
  if (os_code < std::size(os_parts)) path += os_parts[os_code];
  return path;
}

base::string_t service_core_t::client_path() {
  // The relay knows this program by the form it always had.
  const base::version_t version = korvane_version();
  return client_path_for(version.major, version.minor, version.patch, version.suffix, 4);
}

void service_core_t::on_config_reloaded(std::uint32_t location) {
  // From whichever thread wrote; the links are walked on the scheduler's.
  scheduler_.post_call(base::ret_method_t<void>([this, location] {
    if (!serving_settings_) return;
    logger_.debug("Own settings changed (location %u)", location);
    broadcast_settings_update(location, nullptr);
  }));
}

std::int32_t service_core_t::active_session_count() const {
  std::int32_t count = 0;
  for (const session_entry_t* session : sessions_) {
    if ((session->session_kind & 1) != 0 && session->host_kind == 5) continue;
    ++count;
  }
  return count;
}

std::int32_t service_core_t::count_sessions(std::uint32_t bits, std::uint32_t kind) const {
  std::int32_t count = 0;
  for (const session_entry_t* session : sessions_) {
    if ((session->session_kind & bits) == bits && session->host_kind == kind) ++count;
  }
  return count;
}

tqnet::main_relay_conn_ref_t service_core_t::relay_conn() const {
  if (connection_mgr_ == nullptr) return tqnet::main_relay_conn_ref_t();
  return connection_mgr_->get_relay_conn();
}

void service_core_t::spawn_network_connection() {
  fiber::spawn_child(
      &scheduler_,
      [this] {
        network_connection_env_t env;
        env.source = conn_source_;
        env.listener = network_listener_;
        env.provider = provider();
        env.sessions = &sessions_;
        env.backoff = &login_backoff_;
        env.rpc = rpc_service_;
        env.run_incoming = [this](session_entry_t& host, const admitted_request_t& session) {
          return incoming_runner().run_incoming(*this, host, session);
        };
        env.session_closed = [this](session_entry_t& host) { report_session_closed(host); };
        env.support_permitted = [this](const base::string_t& id, std::uint32_t client_id) {
          return support_queue_ && support_queue_->permits_support(id, client_id);
        };
        env.log = &logger_;
        env.per_user = !system_wide_;
        env.first_message_ms = options_.first_message_ms;
        run_network_connection(env);
      },
      "tqnet_connection");
}

void service_core_t::report_session_closed(const session_entry_t& host) {
  logger_.debug("Session %u of user %u closed (host kind %u)", host.session_number, host.user_id,
                host.host_kind);
  // The supporter's frontend is no longer tied to the request it served.
  if (host.support_session && support_queue_) {
    support_queue_->on_session_closed(*host.support_session);
  }
}

bool service_core_t::relay_configured() const {
  base::string_t relays;
  return provider() != nullptr && provider()->get("tq.tqnet.boot_addrs", relays) && !relays.empty();
}

void service_core_t::main_fiber_body() {
  fiber::scheduler_quit_guard_t quit_when_done;
  serving_settings_ = true;
  service_network_t network;
  {
    fiber::scheduler_scope_t children;
    quiver::runtime_scope_t rpc(1);
    logger_.info("Service starting (%s)", system_wide_ ? "system-wide" : "per user");
    service_ipc_t ipc(options_.ipc_prefix, system_wide_, own_, this, logger_);
    ipc_listener_ = &ipc.listener();
    ipc_namespace_ = &ipc.ns();
    backend_launcher_ = &ipc.launcher();

    if (relay_configured()) {
      start_relay(network);
    } else {
      logger_.info("No relay is configured; the service stays offline");
    }
    if (network.manager() != nullptr) {
      network.start_listener(provider());
      conn_source_ = network.source();
      network_listener_ = network.listener();
      rpc_service_ = network.rpc();
    }

    service_providers_t providers(system_wide_, network.manager(), provider(),
                                  options_.device_id_time_divisor);
    notification_host_ = &providers.notifications();
    const tqnet::main_relay_conn_ref_t relay = network.manager() != nullptr
                                                   ? network.manager()->get_relay_conn()
                                                   : tqnet::main_relay_conn_ref_t();
    start_support_queue(relay);
    apply_prevent_sleep();
    apply_screen_recording();
    build_discovery();
    build_wol(relay);
    build_invitations(relay);
    fiber::timer_t idle_timer;
    // A sweep besides SIGCHLD: a child whose end signal never reached the
    // handler (seen under ThreadSanitizer) is reaped all the same.
    fiber::timer_t reap_timer;
    reap_timer.start(reap_sweep_ms);
    logger_.info("Service ready");

    for (;;) {
      const fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) break;
      if (fiber::msg_match<fiber::timer_t::expired_t>(&reap_timer, msg)) {
        reap_children();
        reap_timer.start(reap_sweep_ms);
        continue;
      }
      if (!handle_message(msg, &idle_timer)) break;
    }
    reap_timer.stop();

    logger_.info("Service stopping");
    options_.links->stop(*this);
    serving_settings_ = false;
    drop_invitations();
    wol_lists_.reset();
    wol_.reset();
    discovery_.reset();
    drop_screen_recording();
    stop_support_queue();
    notification_host_ = nullptr;
    providers.stop();
    release_prevent_sleep();
    detach_relay_components();
    idle_timer.stop();
    // Children wait for their links; the quit ends their waits before the join.
    scheduler_.request_quit();
    // (scope end joins the connection fibers, then the listener and the
    // namespace go, in this order)
    ipc_listener_ = nullptr;
    ipc.listener().close();
    backend_launcher_ = nullptr;
    ipc_namespace_ = nullptr;
  }
  rpc_service_ = nullptr;
  network_listener_ = nullptr;
  conn_source_ = nullptr;
  network.stop_listener();
  connection_mgr_ = nullptr;
  set_power_target(nullptr);
  telemetry_link_.reset();
  account_requests_.reset();
  network.stop_manager();
  logger_.info("Service stopped");
  if (stop_code_.load() != 0) scheduler_.quit(stop_code_.load());
}

void service_core_t::start_relay(service_network_t& network) {
  const auto euid = static_cast<std::uint32_t>(::geteuid());
  proxy_secrets_ =
      std::make_unique<platform::file_secret_store_t>(proxy_secret_directory(euid), euid);
  proxy_password_ = std::make_unique<proxy_password_t>(*proxy_secrets_);
  proxy_password_->migrate(*provider());
  network.start_manager(provider(), system_wide_, client_path(), *proxy_password_);
  tqnet::connection_mgr_t* manager = network.manager();
  connection_mgr_ = manager;
  logger_.info("Connection manager started for %s", client_path().c_str());
  attach_relay_components(manager->get_relay_conn());
  set_power_target(manager);
  telemetry_link_ = std::make_unique<relay_telemetry_link_t>(manager->get_relay_conn());
  telemetry_.start(telemetry_link_.get(), provider());
  account_requests_ = std::make_unique<tqnet::request_client_t>(manager->get_relay_conn(), this);
  account_requests_->set_settings(provider());
}

void service_core_t::run_session_request(ipc_socket_t& socket, framed_packet_writer_t& writer,
                                         const connect_request_packet_t& request) {
  base::logger_t& log = logger_;
  const bool direct = outgoing_direct_allowed(provider(), request);
  log.info("Outgoing request to %s (%s)", request.target.to_string().c_str(),
           direct ? "direct" : "tunnel");
  session_entry_t host;
  host.session_kind = request.features;
  host.request_flags = request.request_flags;
  session_guard_t listed(*this, host);
  switch (request.kind) {
    case connect_request_packet_t::kind_session: {
      std::uint32_t limit = 0;
      config_read_uint32(provider(), "tq.session.limit_outgoing", limit);
      const std::int32_t running = count_sessions(0, 2);
      if (limit != 0 && static_cast<std::uint32_t>(running) >= limit) {
        log.info("Outgoing session refused: %d running, limit %u", running, limit);
        writer.send(
            session_result_packet_t(result_t::from_result_code(result_outgoing_limit_reached)));
        return;
      }
      outgoing_runner().run_outgoing(*this, host, socket, writer, request);
      report_session_closed(host);
      return;
    }
    case connect_request_packet_t::kind_describe:
    case connect_request_packet_t::kind_playback:
      outgoing_runner().run_outgoing(*this, host, socket, writer, request);
      return;
    default:
      return;
  }
}

ipc_link_env_t service_core_t::ipc_link_env() {
  ipc_link_env_t env;
  env.registry = &ipc_registry_;
  env.ns = ipc_namespace_;
  env.listener = ipc_listener_;
  env.log = &logger_;
  env.first_packet_ms = options_.ipc_first_packet_ms;
  env.serve = [this](const ipc_process_info_t& peer, ipc_socket_t& socket,
                     framed_packet_writer_t& writer) {
    options_.links->serve(*this, peer, socket, writer);
  };
  env.run_request = [this](ipc_socket_t& socket, framed_packet_writer_t& writer,
                           const connect_request_packet_t& request) {
    run_session_request(socket, writer, request);
  };
  return env;
}

bool service_core_t::handle_message(const fiber::msg_ref_t& msg, void* idle_timer) {
  auto* timer = static_cast<fiber::timer_t*>(idle_timer);
  if (fiber::msg_cast<flush_telemetry_msg_t>(msg)) {
    telemetry_.logoff();
    return true;
  }
  if (auto* usage = fiber::msg_cast<usage_event_msg_t>(msg)) {
    if (const auto* event = dynamic_cast<const usage_event_packet_t*>(usage->packet.get())) {
      telemetry_.submit_packet(*event, usage->user_id);
    }
    return true;
  }
  if (fiber::msg_cast<stop_service_msg_t>(msg)) return false;
  if (handle_relay_message(msg)) return true;
  if (handle_discovery_message(msg)) return true;
  if (handle_invitation_message(msg)) return true;
  base::auto_acquire_t<telemetry_reply_packet_t> telemetry_reply;
  if (telemetry_link_ && telemetry_link_->take(msg, telemetry_reply)) {
    if (telemetry_reply) telemetry_.on_reply(*telemetry_reply);
    return true;
  }
  if (tqnet::endpoint_event<ipc_socket_t::accept_msg_t>(ipc_listener_, msg)) {
    touch();
    // A user's links that keep silent hold fibers and mailboxes: only a
    // few at once, so one user cannot starve the others.
    const std::optional<std::uint32_t> uid = ipc_listener_->next_requester_uid();
    if (uid && !ipc_registry_.add_silent_link(*uid, options_.ipc_silent_links_per_user)) {
      logger_.warning("User %u has %u links that have not spoken; one more is refused", *uid,
                      ipc_registry_.silent_links(*uid));
      ipc_listener_->drop_next_request();
      return true;
    }
    logger_.info("Accepting an IPC connection");
    const std::uint32_t counted = uid ? *uid : no_silent_uid;
    fiber::spawn_child(
        &scheduler_, [this, counted] { run_ipc_connection(ipc_link_env(), counted); },
        "ipc_connection");
    return true;
  }
  if (network_listener_ != nullptr &&
      tqnet::endpoint_event<tqnet::nyx_socket_t::accept_msg_t>(network_listener_, msg)) {
    touch();
    logger_.info("Accepting a network connection");
    spawn_network_connection();
    return true;
  }
  if (auto* start = fiber::msg_cast<process_start_msg_t>(msg)) {
    touch();
    const ipc_process_info_t info = ipc_namespace_->describe(start->process);
    logger_.info("Process started: %s", info.text.c_str());
    if (info.role == ipc_role_frontend && connection_mgr_) {
      connection_mgr_->set_short_timeouts(true);
      logger_.info("Short timeouts enabled.");
    }
    return true;
  }
  if (auto* stopped = fiber::msg_cast<process_stop_msg_t>(msg)) {
    on_process_stop(stopped->process, timer);
    return true;
  }
  if (fiber::msg_match<fiber::timer_t::expired_t>(timer, msg)) return !idle_check();
  if (auto* changed = fiber::msg_cast<connectivity_changed_msg_t>(msg)) {
    logger_.info("Connectivity changed: %d", changed->state);
    if (discovery_) discovery_->set_connected(changed->state != 0);
    return true;
  }
  if (auto* update = fiber::msg_cast<force_update_msg_t>(msg)) {
    logger_.info("Forced update asked for (flag %u, user %u): no updater in this build",
                 update->flag, update->user);
    return true;
  }
  if (auto* update = fiber::msg_cast<settings_update_msg_t>(msg)) {
    logger_.info("Settings reloaded (location %u)", update->location);
    provider()->reload(static_cast<std::int32_t>(update->location));
    apply_prevent_sleep();
    apply_screen_recording();
    return true;
  }
  return true;
}

void service_core_t::on_process_stop(const base::upid_t& process, void* idle_timer) {
  touch();
  logger_.info("Process stopped: %u", process.pid);
  if (screen_recording_) screen_recording_->on_process_gone(process);
  if (connection_mgr_ && ipc_namespace_ &&
      !ipc_namespace_->is_alive(ipc_role_frontend, ipc_process_table_t::any_user)) {
    connection_mgr_->set_short_timeouts(false);
    logger_.info("Short timeouts disabled.");
  }
  if (!system_wide_ && options_.idle_ms != 0) {
    static_cast<fiber::timer_t*>(idle_timer)->start(options_.idle_ms);
  }
}

bool service_core_t::idle_check() {
  // The per-user service's user is the one it runs as (the console user
  // may be somebody else, or nobody).
  const std::uint32_t user = static_cast<std::uint32_t>(::geteuid());
  for (std::uint32_t role : keeping_roles) {
    if (ipc_namespace_->is_alive(role, user)) return false;
  }
  logger_.info("No client process of user %u is left; the per-user service ends", user);
  return true;
}

}  // namespace app

namespace app {

namespace {

// A seam like the IPC prefix's: only where the test root is honoured.
std::optional<std::uint32_t> test_ms(const char* variable) {
  const char* text = std::getenv(variable);
  std::uint32_t ms = 0;
  if (text != nullptr && !platform::file_system_root().empty() &&
      base::try_string_to_uint32(base::string_t(text), ms)) {
    return ms;
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t service_idle_ms() {
  return test_ms("KORVANE_SERVICE_IDLE_MS").value_or(service_options_t().idle_ms);
}

std::uint32_t service_device_id_time_divisor() {
  const std::uint32_t divisor = test_ms("KORVANE_DEVICE_ID_TIME_DIVISOR").value_or(0);
  return divisor != 0 ? divisor : service_options_t().device_id_time_divisor;
}

std::uint32_t service_support_queue_renewal_ms() {
  return test_ms("KORVANE_SQ_RENEWAL_MS").value_or(0);
}

std::uint32_t service_online_poll_ms() {
  const std::uint32_t ms = test_ms("KORVANE_ONLINE_POLL_MS").value_or(0);
  return ms != 0 ? ms : service_options_t().online_poll_ms;
}

std::uint32_t service_account_provider_wait_ms() {
  const std::uint32_t ms = test_ms("KORVANE_ACCOUNT_PROVIDER_WAIT_MS").value_or(0);
  return ms != 0 ? ms : 120000;
}

std::uint32_t service_ipc_first_packet_ms() {
  const std::uint32_t ms = test_ms("KORVANE_IPC_FIRST_PACKET_MS").value_or(0);
  return ms != 0 ? ms : service_options_t().ipc_first_packet_ms;
}

}  // namespace app
