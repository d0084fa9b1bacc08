#include "service/handler/message_handler.h"

#include <unistd.h>

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_socket.h"
#include "base/net/host_info.h"
#include "protocol/service/packet_registrations.h"
#include "service/core/service_core.h"
#include "service/handler/account_directory.h"
#include "service/handler/client_link.h"
#include "service/handler/core_discovery.h"
#include "service/handler/core_invitations.h"
#include "service/handler/core_screen_recording.h"
#include "service/handler/core_wol.h"
#include "service/handler/handler_state.h"
#include "service/handler/local_input_blocker.h"
#include "service/handler/roster_client.h"
#include "service/handler/support_queue_link.h"

namespace app {

namespace {

class message_handler_t : public i_client_link_handler_t {
 public:
  explicit message_handler_t(message_handler_options_t options) : state_(std::move(options)) {}

  void serve(service_core_t& core, const ipc_process_info_t& peer, ipc_socket_t& socket,
             framed_packet_writer_t& writer) override {
    if (!state_.options.screen_recording) {
      state_.options.screen_recording = core_screen_recording(core);
    }
    if (!state_.options.accounts) {
      account_adapter_options_t accounts;
      accounts.provider_wait_ms = state_.options.account_provider_wait_ms;
      state_.options.accounts = std::make_shared<account_directory_t>(core, state_, accounts);
    }
    if (!state_.options.support_queue) state_.options.support_queue = core_support_queue(core);
    if (!state_.options.discovery && core.discovery() != nullptr) {
      state_.options.discovery = core_discovery(core);
    }
    if (!state_.options.wol && core.wol() != nullptr) state_.options.wol = core_wol(core);
    if (!state_.options.invitations && core.invitations() != nullptr) {
      state_.options.invitations = core_invitations(core);
    }
    if (!state_.options.roster) {
      state_.options.roster = make_relay_roster_client([&core] { return core.relay_conn(); });
    }
    client_link_t link(core, state_, peer, socket, writer);
    link.run();
  }
  void stop(service_core_t&) override {
    if (state_.options.accounts) state_.options.accounts->stop();
  }
  bool account_info(service_core_t& core, std::uint32_t user,
                    account::account_info_t& out) override {
    const tqnet::main_relay_conn_ref_t relay = core.relay_conn();
    const std::shared_ptr<i_account_interface_t> interface =
        state_.options.accounts ? state_.options.accounts->find_interface(user) : nullptr;
    return state_.accounts.get(user, out, relay && relay->relay_type_is_1(), interface.get());
  }

 private:
  handler_state_t state_;
};

}  // namespace

std::shared_ptr<i_client_link_handler_t> make_message_handler(message_handler_options_t options) {
  return std::make_shared<message_handler_t>(std::move(options));
}

}  // namespace app
