#pragma once
// The service's side of the client protocol on every registered link: the
// set-up announcements, then every packet of the client and every message
// of the service's components, until the link closes. Each row first passes
// the authorization table (client_policy.h) on the link's verified uid and
// role; a user id is always the link's, never one a packet names.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/wire/config_packet.h"
#include "service/core/network_config_source.h"
#include "service/core/session_runners.h"
#include "service/handler/account_cache.h"
#include "service/handler/handler_components.h"

namespace app {

class i_roster_client_t;
}  // namespace app
namespace platform {
class i_input_block_source_t;
}  // namespace platform
namespace app {

// The screen-recording service (the session features' part) and the run of
// a recording session through the session host.
class i_screen_recording_t {
 public:
  virtual ~i_screen_recording_t() = default;
  virtual void on_process_connected(std::uint32_t user) = 0;
  // True when a recording session is to start for the request; `link_uid`
  // is the sender's verified uid (a request for another user is refused).
  virtual bool accept(const tqnet::packet_t& request, std::uint32_t link_uid) = 0;
  virtual void on_session_ended(std::uint32_t user) = 0;
};
class i_recording_session_runner_t {
 public:
  virtual ~i_recording_session_runner_t() = default;
  // Runs the session host (kind 273, value 4) on the calling fiber until the
  // session ended.
  virtual void run_recording(service_core_t& core, session_entry_t& host, std::uint32_t mode,
                             std::uint32_t user) = 0;
};

struct message_handler_options_t {
  std::shared_ptr<i_network_config_t> network_config;
  std::shared_ptr<i_roster_client_t> roster;
  // Null: the service core's, while its setting is on.
  std::shared_ptr<i_screen_recording_t> screen_recording;
  std::shared_ptr<i_recording_session_runner_t> recording_runner;
  // Each link's online monitor; null: the monitor polling through the
  // core's relay connection.
  std::function<std::unique_ptr<i_online_monitor_t>(const fiber::fiber_ref_t& link)> online_monitor;
  // The users' account objects and components; null: an account adapter
  // per user on the core's relay connection.
  std::shared_ptr<i_account_directory_t> accounts;
  // How long an identity-provider sign-in may wait for its answer.
  std::uint32_t account_provider_wait_ms = 120000;
  // Null: the component does not exist here, and its rows only log.
  std::shared_ptr<i_discovery_t> discovery;
  std::shared_ptr<i_wol_service_t> wol;
  std::shared_ptr<i_invitation_service_t> invitations;
  std::shared_ptr<i_service_support_queue_t> support_queue;
  // The local input blocker's event source; null: the platform's.
  std::function<std::unique_ptr<platform::i_input_block_source_t>()> input_source;
  // The blocker's fail-safe: a block ends by itself after this long.
  std::uint32_t input_block_limit_ms = 30 * 60 * 1000;
};

std::shared_ptr<i_client_link_handler_t> make_message_handler(
    message_handler_options_t options = {});

}  // namespace app
