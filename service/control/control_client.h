#pragma once
// The command-line control client: the application object of "--get-id",
// "--get-alias", "--get-status" and "--set-password". It links to the
// running service (IPC role 5), loads the settings files the service keeps
// and carries out one command. Start-up runs on its dispatcher's control
// thread while the command waits for it on the calling thread; answers go
// to standard output without a line end.
//
// It lives beside the service because setting a password needs the
// permission-profile manager.

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "app/client/service_client.h"
#include "app/ipc/ipc_endpoint.h"
#include "app/ipc/ipc_namespace.h"
#include "app/objects/app_base.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "base/sync/semaphore.h"
#include "base/sync/wake_pipe.h"
#include "protocol/service/service_packets.h"

namespace app {

// Exit statuses of the commands.
inline constexpr int control_ok = 0;
inline constexpr int control_no_input = 9005;
inline constexpr int control_no_service = 9010;
inline constexpr int control_password_in_use = 9011;
inline constexpr int control_no_profile = 9012;
inline constexpr int control_weak_password = 9014;
// The password could not be stored (the files refused the write).
inline constexpr int control_not_stored = 1;

// A password read from a descriptor, wiped when it goes.
class password_input_t {
 public:
  // The most bytes a password line may hold, its line end included.
  static constexpr std::size_t max_bytes = 1024;

  password_input_t() = default;
  ~password_input_t() { text_.wipe(); }
  password_input_t(const password_input_t&) = delete;
  password_input_t& operator=(const password_input_t&) = delete;

  // Reads up to a line end or the end of input, at most `max_bytes`
  // (`wait_ms` in all); the line end and white space around the text are
  // dropped. Without a line end the last character stays.
  // False when nothing was read, the line was longer or holds a NUL byte,
  // or the time ran out.
  // A terminal does not echo what is typed.
  bool read(int fd, std::uint32_t wait_ms = 120000);
  const base::string_t& text() const { return text_; }
  // What went wrong when read gave false.
  const char* failure() const { return failure_; }

 private:
  base::string_t text_;
  const char* failure_ = "";
};

struct control_client_options_t {
  // The service's IPC key prefix; empty: service_ipc_prefix().
  base::string_t prefix;
  int input_fd = 0;
  std::FILE* output = nullptr;  // null: stdout
  // Where a person reads why no service answered; null: nowhere.
  std::FILE* hints = nullptr;
};

class control_client_t : public app_base_t, public service_client_t {
 public:
  explicit control_client_t(control_client_options_t options = {});
  ~control_client_t() override;
  control_client_t(const control_client_t&) = delete;
  control_client_t& operator=(const control_client_t&) = delete;

  int set_password(const base::string_t& profile);
  int print_alias();
  int print_id();
  int print_status();

  // Tells the service a settings location changed (13: every location).
  void notify_config_reloaded(std::uint32_t location);
  void on_config_reloaded(std::uint32_t location) override { notify_config_reloaded(location); }

  // Waits for the start-up; whether the link to the service is up.
  bool wait_ready();
  // Whether the service serves the link (its first 0x07 came) within `ms`.
  bool wait_served(std::uint32_t ms);

  ipc_namespace_t& namespace_object() { return namespace_; }
  ipc_endpoint_t& endpoint() { return endpoint_; }

 protected:
  ipc_namespace_t* ipc_namespace() override { return &namespace_; }
  ipc_endpoint_t* ipc_endpoint() override { return &endpoint_; }
  void on_network_result(const result_t&) override {}

 private:
  void start_up();
  bool link_to_service();
  void shut_down();
  void add_settings_files();
  void on_settings_changed(const base::auto_acquire_t<service_packet_07_t>& packet);
  // "SERVICE_NOT_RUNNING" and 9010 without a link, else the key's value.
  int print_setting(const char* key, const char* what,
                    base::string_t (*shown)(const base::string_t&));
  void print(const base::string_t& text);

  base::logger_t logger_;
  control_client_options_t options_;
  base::event_dispatcher_t dispatcher_;
  base::wake_pipe_t wake_;
  ipc_namespace_t namespace_;
  ipc_endpoint_t endpoint_;
  base::semaphore_t started_;
  // Posted at the service's first 0x07, which says it serves the link.
  base::semaphore_t greeted_;
  std::atomic<bool> greeting_seen_{false};
  bool served_ = false;  // calling thread only
  bool waited_ = false;
  std::atomic<bool> ready_{false};  // set before the semaphore is posted
};

// The route of "--get-alias", "--get-id", "--get-status" and "--set-password".
struct entry_context_t;
int run_control_command(const entry_context_t& context);

}  // namespace app
