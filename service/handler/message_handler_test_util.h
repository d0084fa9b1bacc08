#pragma once
// A service core with the message handler in a forked child of the test
// (so its links are real links between two processes), and client
// processes of any role and user, each in a child of its own.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_test_util.h"
#include "net/net_test_util.h"
#include "platform/console_user.h"
#include "protocol/service/link_packets.h"
#include "service/core/service_core.h"
#include "service/core/service_process_test_util.h"
#include "service/handler/message_handler.h"

namespace app::test {

class forked_service_t {
 public:
  forked_service_t(const base::string_t& prefix, bool system_wide,
                   std::function<message_handler_options_t()> make_options,
                   std::optional<std::uint32_t> console_uid = std::nullopt,
                   std::function<void(service_options_t&)> adjust = nullptr)
      : prefix_(prefix), system_wide_(system_wide) {
    child_ = std::make_unique<child_t>(
        [=] {
          if (console_uid) {
            const std::uint32_t uid = *console_uid;
            platform::set_console_user_source([uid] {
              return platform::console_user_t{uid, platform::user_name_of_uid(uid), false};
            });
          }
          service_options_t options;
          options.ipc_prefix = prefix;
          options.links =
              make_message_handler(make_options ? make_options() : message_handler_options_t());
          if (adjust) adjust(options);
          service_core_t core(nullptr, system_wide, base::upid_t(base::current_pid()), options);
          core.run();
          return core.exit_code() == 0;
        },
        false);
  }

  // Waits (bounded) until the service is registered.
  bool ready() const {
    for (int i = 0; i < 500; ++i) {
      ipc_namespace_t ns;
      if (ns.open(prefix_, system_wide_) &&
          ns.find(ipc_role_service, ipc_process_table_t::any_user).is_alive()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool running() const { return ::kill(static_cast<pid_t>(child_->pid()), 0) == 0 && !ended(); }
  // True once the child has ended (it stays a zombie until reaped).
  bool ended() const {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/stat", child_->pid());
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) return true;
    char state = '?';
    const int read = std::fscanf(file, "%*d %*s %c", &state);
    std::fclose(file);
    return read != 1 || state == 'Z';
  }
  bool ends_within(int ms) const {
    for (int waited = 0; waited < ms; waited += 20) {
      if (ended()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ended();
  }
  void terminate() const { ::kill(static_cast<pid_t>(child_->pid()), SIGTERM); }
  int release() { return child_->release(); }

 private:
  base::string_t prefix_;
  bool system_wide_;
  std::unique_ptr<child_t> child_;
};

// Links this process, as `role`, to the service of the namespace `prefix`
// and runs `script` on the link, on a fiber scheduler of its own; the
// script's result.
inline bool run_linked_client(const base::string_t& prefix, bool system_wide, std::uint32_t role,
                              const std::function<bool(service_link_t&)>& script) {
  bool result = false;
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, [&] {
    // Each step that fails says so: the result alone cannot tell a
    // refused link from a script that saw the wrong thing.
    ipc_namespace_t ns;
    if (!ns.open(prefix, system_wide)) {
      std::fprintf(stderr, "client: the namespace did not open\n");
      return;
    }
    const base::upid_t self(base::current_pid());
    if (!ns.register_self(role, self)) {
      std::fprintf(stderr, "client: not registered as role %u\n", role);
      return;
    }
    try {
      service_link_t link(ns, self);
      result = script(link);
      if (!result) std::fprintf(stderr, "client: the script failed\n");
    } catch (const tqnet::socket_exception_t& failure) {
      std::fprintf(stderr, "client: the link failed: %s\n", failure.what());
      result = false;
    }
    ns.unregister_self();
  });
  scheduler.run();
  return result;
}

// A client process of `role` (as `uid` when set) that links to the service,
// says hello and runs `script` on the link; the child's result is the
// script's. Forked: only for a test process without threads of its own
// (korvane-test-client runs clients for the others).
inline std::unique_ptr<child_t> forked_client(const base::string_t& prefix, bool system_wide,
                                              std::uint32_t role,
                                              std::function<bool(service_link_t&)> script,
                                              std::optional<std::uint32_t> uid = std::nullopt) {
  return std::make_unique<child_t>(
      [=] {
        if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0)) return false;
        return run_linked_client(prefix, system_wide, role, script);
      },
      false);
}

// The hello every client sends first.
inline bool say_hello(service_link_t& link) {
  return result_is_success(
      link.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0)));
}

}  // namespace app::test
