#include "service/control/control_client.h"

#include <openssl/crypto.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "app/client/guarded_packet_handler.h"
#include "app/ipc/ipc_prefix.h"
#include "app/ipc/ipc_role.h"
#include "app/startup/entry_point.h"
#include "app/startup/usage.h"
#include "base/process/process.h"
#include "base/strings/text_number.h"
#include "base/system/env_helpers.h"
#include "config/locations/data_locations.h"
#include "config/store/config_location.h"
#include "config/store/file_layer.h"
#include "protocol/service/link_packets.h"
#include "service/security/common_passwords.h"
#include "service/security/permission_profiles.h"
#include "service/security/profile_passwords.h"

namespace app {

namespace {

// Echo off while a password is typed at a terminal; restored however the
// read ends.
class no_echo_t {
 public:
  explicit no_echo_t(int fd) : fd_(fd) {
    if (::isatty(fd_) != 1 || ::tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
  }
  ~no_echo_t() {
    if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  no_echo_t(const no_echo_t&) = delete;
  no_echo_t& operator=(const no_echo_t&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// Clears the bytes however the read ends.
struct wiped_buffer_t {
  char bytes[password_input_t::max_bytes + 1];
  ~wiped_buffer_t() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

base::string_t shown_as_text(const base::string_t& value) { return value; }

base::string_t shown_as_number(const base::string_t& value) {
  std::uint32_t number = 0;
  if (!base::try_string_to_uint32(value, number)) number = 0;
  return base::string_t::format("%u", number);
}

base::string_t shown_as_state(const base::string_t& value) {
  std::uint32_t state = 0;
  const bool online = base::try_string_to_uint32(value, state) && state == 2;
  return base::string_t(online ? "online" : "offline");
}

}  // namespace

bool password_input_t::read(int fd, std::uint32_t wait_ms) {
  text_.wipe();
  text_ = base::string_t();
  if (fd < 0) {
    failure_ = "standard input cannot be read";
    return false;
  }
  no_echo_t quiet(fd);
  wiped_buffer_t buffer;
  std::size_t used = 0;
  bool line_end = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (!line_end && used < sizeof buffer.bytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      failure_ = "no line end in time";
      return false;
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0 || (ready.revents & POLLNVAL) != 0) {
      failure_ = "standard input cannot be read";
      return false;
    }
    if (polled == 0) continue;
    const ssize_t got = ::read(fd, buffer.bytes + used, sizeof buffer.bytes - used);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      failure_ = "standard input cannot be read";
      return false;
    }
    if (got == 0) break;
    const void* end = std::memchr(buffer.bytes + used, '\n', static_cast<std::size_t>(got));
    if (end != nullptr) {
      // Whatever follows the line end is not part of the password.
      used = static_cast<std::size_t>(static_cast<const char*>(end) - buffer.bytes) + 1;
      line_end = true;
    } else {
      used += static_cast<std::size_t>(got);
    }
  }
  if (used > max_bytes) {
    failure_ = "the line is longer than 1024 bytes";
    return false;
  }
  std::size_t length = used;
  if (length > 0 && buffer.bytes[length - 1] == '\n') {
    --length;
    if (length > 0 && buffer.bytes[length - 1] == '\r') --length;
  }
  // White space around the password is not part of it.
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t start = 0;
  while (start < length && blank(buffer.bytes[start])) ++start;
  while (length > start && blank(buffer.bytes[length - 1])) --length;
  if (length == start) {
    failure_ = "nothing to read";
    return false;
  }
  // Texts end at a NUL byte elsewhere: such a password could not be typed again.
  if (std::memchr(buffer.bytes + start, '\0', length - start) != nullptr) {
    failure_ = "the line holds a NUL byte";
    return false;
  }
  text_ = base::string_t(base::string_t::native, buffer.bytes + start,
                         static_cast<std::int64_t>(length - start));
  failure_ = "";
  return true;
}

control_client_t::control_client_t(control_client_options_t options)
    : app_base_t(config_flags_ui, permission_profiles_factory()),
      service_client_t(config_host_t::provider()),
      logger_("control_client"),
      options_(std::move(options)),
      dispatcher_(1),
      namespace_(false),
      endpoint_(&dispatcher_, &wake_) {
  if (options_.prefix.empty()) options_.prefix = service_ipc_prefix();
  if (options_.output == nullptr) options_.output = stdout;
  dispatcher_.start();
  dispatcher_.run_on_control_thread(base::ret_method_t<void>([this] { start_up(); }));
}

control_client_t::~control_client_t() {
  // The start-up has ended before the shut-down runs: both are on the
  // control thread, in this order.
  dispatcher_.poster()->send(base::ret_method_t<void>([this] { shut_down(); }));
  dispatcher_.stop();
}

void control_client_t::start_up() {
  logger_.info("Control client starting");
  ready_ = link_to_service();
  started_.post();
}

bool control_client_t::link_to_service() {
  // The service as the kernel vouches for it, not only as the table says.
  const base::upid_t service = namespace_.find_service(options_.prefix);
  if (!service.is_valid()) {
    logger_.error("No running service in the IPC namespace");
    return false;
  }
  const base::upid_t self(base::current_pid());
  if (!namespace_.register_self(ipc_role_global_settings, self)) {
    logger_.error("Cannot register the control client in the IPC namespace");
    return false;
  }
  add_settings_files();
  if (!endpoint_.connect(namespace_.scope(), self, service)) {
    logger_.error("Cannot link to the service %u", service.pid);
    return false;
  }
  endpoint_.set_close_handler([this] { logger_.error("The link to the service closed"); });
  endpoint_.add_packet_handler(guarded_packet_handler_t<service_packet_07_t, control_client_t>(
      this, &control_client_t::on_settings_changed));
  register_service_handlers();
  endpoint_.start();

  base::string_t language;
  if (!config_host_t::provider()->get("tq.ui.lang", language) || language.empty()) {
    language = base::system_language();
  }
  string_map_t properties;
  properties.set("client.language", language);
  if (!endpoint_.send(client_properties_packet_t(properties, base::auto_blob_t(), 0))) {
    logger_.error("The client properties did not reach the service");
    return false;
  }
  logger_.info("Linked to the service %u (global: %s)", service.pid,
               namespace_.is_global() ? "yes" : "no");
  return true;
}

void control_client_t::add_settings_files() {
  // The files the service keeps, where that service keeps them.
  const bool global = namespace_.is_global();
  for (const auto& [location, name] : {std::pair{config::config_location_service, "service.conf"},
                                       std::pair{config::config_location_system, "system.conf"}}) {
    const base::string_t path =
        global ? data_locations::system_data_path(name) : data_locations::user_data_path(name);
    config_host_t::provider()->add_layer(
        location, std::make_unique<config::config_file_layer_t>(path, false));
  }
}

void control_client_t::shut_down() {
  endpoint_.stop();
  namespace_.unregister_self();
  logger_.info("Control client stopped");
}

bool control_client_t::wait_ready() {
  if (!waited_) {
    started_.wait();
    waited_ = true;
  }
  return ready_;
}

void control_client_t::on_settings_changed(
    const base::auto_acquire_t<service_packet_07_t>& packet) {
  config_host_t::provider()->reload(static_cast<std::int32_t>(packet->value));
  if (!greeting_seen_.exchange(true)) greeted_.post();
}

bool control_client_t::wait_served(std::uint32_t ms) {
  if (!wait_ready()) return false;
  if (!served_) served_ = greeted_.wait_for(ms);
  return served_;
}

void control_client_t::notify_config_reloaded(std::uint32_t location) {
  if (ready_) endpoint_.send(service_packet_07_t(location));
}

void control_client_t::print(const base::string_t& text) {
  std::fputs(text.c_str(), options_.output);
  std::fflush(options_.output);
}

int control_client_t::print_setting(const char* key, const char* what,
                                    base::string_t (*shown)(const base::string_t&)) {
  if (!wait_ready()) {
    // The answer stays as scripts read it; the person gets the why apart.
    print("SERVICE_NOT_RUNNING");
    if (options_.hints != nullptr) std::fputs(missing_service_text(), options_.hints);
    logger_.error("No service to ask for the %s", what);
    return control_no_service;
  }
  base::string_t value;
  config_host_t::provider()->get(key, value);
  print(shown(value));
  return control_ok;
}

int control_client_t::print_alias() {
  return print_setting("tq.tqnet.alias", "alias", shown_as_text);
}

int control_client_t::print_id() { return print_setting("tq.tqnet.id", "id", shown_as_number); }

int control_client_t::print_status() {
  return print_setting("tq.tqnet.relay.state", "status", shown_as_state);
}

int control_client_t::set_password(const base::string_t& profile) {
  password_input_t input;
  if (!input.read(options_.input_fd)) {
    logger_.error("No password on standard input: %s", input.failure());
    return control_no_input;
  }
  if (!check_password_strength(input.text(),
                               common_passwords_t::read(common_passwords_t::shipped_path()))) {
    logger_.error("The password is too weak");
    return control_weak_password;
  }
  if (!wait_ready()) {
    logger_.error("No service to set the password with");
    return control_no_service;
  }
  // Until the service serves the link it would not hear of the change.
  if (!wait_served(5000))
    logger_.warning("The service has not answered; it reads the password later");
  permission_profiles_t profiles(config_host_t::provider());
  if (!profiles.exists(profile)) {
    const bool unattended =
        profile == base::string_t(permission_profiles_t::unattended_access_profile_name());
    if (!unattended || profiles.create_profile(profile).empty()) {
      logger_.error("The permission profile \"%s\" does not exist", profile.c_str());
      return control_no_profile;
    }
  }
  if (profiles.is_password_in_use(input.text())) {
    logger_.error("An enabled profile uses this password already");
    return control_password_in_use;
  }
  // A write the files refused must not pass for success.
  if (!profiles.set_password(profile, input.text()) || !profiles.is_password_in_use(input.text())) {
    logger_.error("The password of \"%s\" could not be stored", profile.c_str());
    return control_not_stored;
  }
  logger_.info("The password of \"%s\" is set", profile.c_str());
  return control_ok;
}

int run_control_command(const entry_context_t& context) {
  control_client_options_t options;
  options.hints = stderr;
  control_client_t client(std::move(options));
  switch (context.args.mode.get()) {
    case prog_mode_t::set_password:
      return client.set_password(permission_profiles_t::unattended_access_profile_name());
    case prog_mode_t::get_alias:
      return client.print_alias();
    case prog_mode_t::get_id:
      return client.print_id();
    case prog_mode_t::get_status:
      return client.print_status();
    default:
      context.logger.error("Mode %d is no control command", context.args.mode.get());
      return exit_failed;
  }
}

}  // namespace app
