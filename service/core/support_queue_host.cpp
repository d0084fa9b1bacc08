// The support queue in the service: its host over the core's links and
// account records, made at the start of the main loop and ended before it.

#include <unistd.h>

#include "app/ipc/ipc_role.h"
#include "base/error/exception.h"
#include "base/net/host_info.h"
#include "config/store/app_interfaces.h"
#include "service/core/service_core.h"
#include "supportqueue/queue_host.h"
#include "supportqueue/queue_service.h"

namespace app {
namespace {

class core_support_queue_host_t final : public i_support_queue_host_t {
 public:
  explicit core_support_queue_host_t(service_core_t& core) : core_(core) {}

  bool send_to_process(const ipc_process_info_t& to, const tqnet::packet_ref_t& packet) override {
    return core_.send_to_process(to, packet);
  }
  void send_to_frontends(const tqnet::packet_ref_t& packet) override {
    const std::uint32_t user = served_user();
    if (user == nobody) return;
    core_.send_to_processes(static_cast<std::int32_t>(ipc_role_frontend), user, packet, true);
  }
  bool serves_user(std::uint32_t uid) override { return uid != nobody && uid == served_user(); }
  base::auto_blob_t account_token(std::uint32_t user) override {
    account::account_info_t info;
    if (!core_.get_account_info(user, info) || info.state == 0) return base::auto_blob_t();
    return info.token;
  }

 private:
  static constexpr std::uint32_t nobody = 0xFFFFFFFFu;

  // The console user of the system-wide service (nobody at the login
  // screen), the own user of a per-user one.
  std::uint32_t served_user() const {
    if (!core_.is_system_wide()) return static_cast<std::uint32_t>(::geteuid());
    const std::uint32_t console = base::console_user_uid();
    return console == 0 ? nobody : console;
  }

  service_core_t& core_;
};

}  // namespace

void service_core_t::start_support_queue(const tqnet::main_relay_conn_ref_t& relay) {
  support_queue_host_ = std::make_unique<core_support_queue_host_t>(*this);
  try {
    support_queue_ =
        std::make_unique<session_queue_service_t>(provider(), support_queue_host_.get());
  } catch (const base::strconv_exception_t& error) {
    logger_.error("The support queue stays off: a custom-build setting does not convert (%s)",
                  error.what());
    return;
  }
  if (options_.support_queue_renewal_ms != 0) {
    logger_.info("Support-queue permits are renewed every %u ms (a test's setting)",
                 options_.support_queue_renewal_ms);
    support_queue_->set_renewal_ms(options_.support_queue_renewal_ms);
  }
  support_queue_->attach(relay);
}

void service_core_t::stop_support_queue() {
  if (support_queue_) support_queue_->stop();
  support_queue_.reset();
  support_queue_host_.reset();
}

}  // namespace app
