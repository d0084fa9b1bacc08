// Rows that act on the service process itself: service control (0x12),
// the local input blocker (0x45), trace collection (0x2e), the reset of the
// network configuration (0x76) and screen-recording sessions (0x7b).

#include <unistd.h>

#include <algorithm>

#include "app/ipc/ipc_role.h"
#include "base/logging/log_file.h"
#include "base/net/host_info.h"
#include "config/network/network_config.h"
#include "config/store/config_provider.h"
#include "fiber/scheduler.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/screen_recording_packets.h"
#include "protocol/service/service_packets.h"
#include "service/core/backend_launcher.h"
#include "service/core/service_core.h"
#include "service/handler/client_link.h"
#include "service/handler/handler_state.h"
#include "service/handler/trace_collection.h"

namespace app {
namespace {

constexpr std::uint32_t recording_host_kind = 273;

// The service's thread sends the key notice; the blocker ends once it went out.
void send_key_notice(service_core_t& core, handler_state_t& state) {
  const std::uint32_t console = base::console_user_uid();
  const bool sent = core.send_to_processes(ipc_role_backend, console,
                                           service_packet_ref_t(new session_packet_45_t(3)), false);
  if (sent) {
    if (state.blocker) state.blocker->unblock();
    state.blocking_link = nullptr;
  } else {
    core.logger().info("No backend of console user %u took the key notice; the block stays",
                       console);
  }
}

local_input_blocker_t& blocker_of(service_core_t& core, handler_state_t& state) {
  if (!state.blocker) {
    auto source = state.options.input_source;
    if (!source) source = [] { return platform::make_x11_input_block_source(); };
    service_core_t* owner = &core;
    handler_state_t* shared = &state;
    state.blocker = std::make_unique<local_input_blocker_t>(
        source,
        [owner, shared] {
          owner->scheduler().post_call([owner, shared] { send_key_notice(*owner, *shared); });
        },
        state.options.input_block_limit_ms);
  }
  return *state.blocker;
}

}  // namespace

void client_link_t::on_service_control(std::uint8_t kind, std::uint8_t value, std::uint32_t uid) {
  switch (kind) {
    case 0:
      // A service that a frontend started (its parent) ends with it; one
      // that another process started (a script, a test, the system) is that
      // process's to end, and a per-user one ends itself when idle.
      if (identity_.pid == 0 || identity_.pid != static_cast<std::uint32_t>(::getppid())) {
        log_.info(
            "The last frontend of user %u ends; the service stays for the process that "
            "started it",
            record_.user_id);
        return;
      }
      log_.info("The last frontend of user %u stops the service it started", record_.user_id);
      core_.stop(0);
      return;
    case 1:
      log_.warning("Test request from %s: nothing to do", record_.text.c_str());
      return;
    case 2:
      forward(ipc_role_frontend, tqnet::packet_ref_t(new session_packet_2d_t(1)), true);
      return;
    case 3:
      if (uid != record_.user_id) {
        log_.warning("Forced update names user %u; the link's user %u is taken", uid,
                     record_.user_id);
      }
      if (fiber::fiber_t* main = core_.main_fiber()) {
        fiber::post(main, fiber::msg_ref_t(new force_update_msg_t(value, record_.user_id)));
      }
      return;
    default:
      return;
  }
}

void client_link_t::on_system_command(std::uint32_t kind) {
  if (kind == 3) {
    forward(ipc_role_backend, tqnet::packet_ref_t(new session_packet_45_t(3)), false);
    return;
  }
  if (kind > 3) {
    log_.warning("System command %u from %s is unknown", kind, record_.text.c_str());
    return;
  }
  // Root may block any display; a per-user service only its own user's.
  const std::uint32_t self = static_cast<std::uint32_t>(::geteuid());
  if (self != 0 && (core_.is_system_wide() || self != base::console_user_uid())) {
    log_.warning("System command %u ignored: this service cannot block the console's input", kind);
    return;
  }
  log_.info("Local input mode %u asked by %s", kind, record_.text.c_str());
  // Nothing was ever blocked: an unblock has nothing to give back.
  if (kind == 0 && !state_.blocker) return;
  local_input_blocker_t& blocker = blocker_of(core_, state_);
  switch (kind) {
    case 0:
      blocker.unblock();
      state_.blocking_link = nullptr;
      return;
    case 1:
      blocker.block();
      state_.blocking_link = fiber::current();
      return;
    case 2:
      blocker.block_until_key();
      state_.blocking_link = fiber::current();
      return;
    default:
      return;
  }
}

void client_link_t::end_block_of_this_link() {
  if (state_.blocking_link != fiber::current() || !state_.blocker) return;
  log_.info("The backend that blocked the local input is gone; input is given back");
  state_.blocker->unblock();
  state_.blocking_link = nullptr;
}

void client_link_t::on_trace_collection(const base::string_t& source,
                                        const base::string_t& destination) {
  trace_request_t request;
  request.source = source.c_str();
  request.destination = destination.c_str();
  request.uid = record_.user_id;
  request.allowed_sources = own_trace_files();
  request.log_path = base::log_path().c_str();
  request.timestamp = base::local_timestamp(1).c_str();
  // A link cannot pile up copies and threads.
  constexpr std::size_t max_running = 4;
  if (traces_.size() >= max_running) {
    log_.warning("Trace collection of %s refused: %zu run already", record_.text.c_str(),
                 traces_.size());
    return;
  }
  // The copy's thread logs through a logger of its own.
  traces_.push_back(std::make_unique<trace_collector_t>(
      [request, log = base::logger_t(log_)]() mutable { return collect_traces(request, log); },
      log_));
}

void client_link_t::on_traces_collected(const traces_collected_msg_t& collected) {
  const auto ran = std::find_if(traces_.begin(), traces_.end(), [&](const auto& collector) {
    return collector.get() == collected.collector;
  });
  if (ran == traces_.end()) return;
  const std::optional<std::string> folder = collected.folder;
  traces_.erase(ran);
  if (!folder) return;
  core_.send_to_processes(
      ipc_role_control, record_.user_id,
      service_packet_ref_t(new service_packet_1d_t(6, base::string_t(folder->c_str()))), false);
}

void client_link_t::on_config_reset() {
  log_.info("Network configuration reset by %s", record_.text.c_str());
  if (core_.provider() != nullptr) core_.provider()->remove(config::k_network_config_cache_key);
  if (i_network_config_t* network = network_config()) network->start_over();
}

i_network_config_t* client_link_t::network_config() const {
  if (state_.options.network_config) return state_.options.network_config.get();
  return core_.network_config();
}

void client_link_t::on_screen_recording(const tqnet::packet_ref_t& packet, std::uint8_t flag) {
  i_screen_recording_t* service = state_.options.screen_recording.get();
  if (service == nullptr || !service->accept(*packet, record_.user_id)) return;
  // The recording is the link's user's, whatever user the packet names.
  const std::uint32_t user = record_.user_id;
  service_core_t* core = &core_;
  handler_state_t* state = &state_;
  fiber::spawn(
      &core_.scheduler(),
      [core, state, user, flag] {
        base::logger_t& log = core->logger();
        std::uint32_t session_user = 0;
        if (!core->is_system_wide() || core->backend_launcher() == nullptr ||
            !core->backend_launcher()->session_user_id(session_user)) {
          session_user = base::console_user_uid();
        }
        session_entry_t host;
        host.host_kind = 0;
        host.session_kind = recording_host_kind;
        core->sessions().push_back(&host);
        // Off the list however the fiber ends (a quit ends the run by throwing).
        struct listed_t {
          std::list<session_entry_t*>& list;
          session_entry_t* entry;
          ~listed_t() { list.remove(entry); }
        } listed{core->sessions(), &host};
        const std::uint32_t mode = flag != 0 ? 2 : (core->is_system_wide() ? 0 : 1);
        host.user_id = mode == 2 ? user : session_user;
        if (state->options.recording_runner) {
          state->options.recording_runner->run_recording(*core, host, mode, host.user_id);
        } else {
          log.warning("No session host for a recording session in this build");
        }
        if (state->options.screen_recording)
          state->options.screen_recording->on_session_ended(user);
        log.info("Recording session of user %u ended", user);
        core->report_session_closed(host);
      },
      "screen_recording");
}

}  // namespace app
