#pragma once
// What a message handler is built from: the components its rows hand
// packets to, each null for the service core's own, and its time limits.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "fiber/fiber.h"
#include "service/core/network_config_source.h"
#include "service/handler/account_cache.h"
#include "service/handler/handler_components.h"

namespace app {

class i_roster_client_t;
}  // namespace app
namespace platform {
class i_input_block_source_t;
}  // namespace platform
namespace app {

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
  // How many keys the key table of 0x6d keeps (its 0x6f is then 20 KiB).
  std::size_t key_table_keys = 4096;
};

}  // namespace app
