#include "service/core/backend_launcher.h"

#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "base/net/host_info.h"
#include "fiber/retry_timer.h"
#include "fiber/timer.h"
#include "protocol/service/service_packets.h"

extern char** environ;

namespace app {

namespace {

bool live_other(const base::upid_t& process) {
  return process.is_valid() && process.is_alive() && process.pid != base::current_pid();
}

}  // namespace

std::uint32_t spawn_role_process(const char* program_path, const char* mode_text) {
  std::string program = program_path;
  std::string mode = mode_text;
  char* argv[] = {program.data(), mode.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? static_cast<std::uint32_t>(pid) : 0;
}

backend_launcher_t::backend_launcher_t(ipc_namespace_t& ns, i_frontend_link_t* frontends,
                                       spawner_t spawner, spawner_t frontend_spawner)
    : logger_("backend_launcher"),
      ns_(ns),
      frontends_(frontends),
      spawner_(std::move(spawner)),
      frontend_spawner_(std::move(frontend_spawner)) {
  if (!spawner_) spawner_ = [] { return spawn_backend_process(); };
  if (!frontend_spawner_) frontend_spawner_ = [] { return spawn_accept_frontend_process(); };
}

base::upid_t backend_launcher_t::find_backend(std::uint32_t user) {
  const base::upid_t backend =
      ns_.find(ipc_role_backend, ns_.is_global() ? base::console_user_uid() : user);
  return live_other(backend) ? backend : base::upid_t();
}

base::upid_t backend_launcher_t::find_or_launch_backend(std::uint32_t user) {
  const base::upid_t backend = find_backend(user);
  if (backend.is_valid() || ns_.is_global()) return backend;
  return launch(ns_, true);
}

base::upid_t backend_launcher_t::launch_backend(ipc_namespace_t& ns) { return launch(ns, false); }

base::upid_t backend_launcher_t::launch(ipc_namespace_t& ns, bool log_failure) {
  if (::geteuid() == 0 && ns.is_global()) {
    // Never as root: the console user's frontend starts its backend.
    logger_.warning("The system-wide service starts no backend itself");
    return base::upid_t();
  }
  const std::uint32_t pid = spawner_();
  const base::upid_t started(pid);
  if (!ns.register_process(ipc_role_backend, started) && log_failure) {
    logger_.error("Cannot register the started backend %u", pid);
  }
  return pid == 0 ? base::upid_t() : started;
}

base::upid_t backend_launcher_t::request_frontend_process(int kind_flag) {
  base::upid_t answer;
  ask_frontend(base::console_user_uid(), kind_flag, answer);
  return answer;
}

backend_launcher_t::frontend_answer_t backend_launcher_t::ask(std::uint32_t user,
                                                              const service_packet_ref_t& packet,
                                                              std::uint32_t wait_ms) {
  frontend_answer_t answer;
  if (frontends_ == nullptr || !ns_.is_alive(ipc_role_frontend, user)) return answer;
  if (!frontends_->send_to_frontend(user, packet)) return answer;
  answer.sent = true;
  fiber::timer_t timer;
  timer.start(wait_ms);
  answer.end = fiber::wait_for(
      [&](const fiber::msg_ref_t& msg) {
        auto* reply = fiber::msg_cast<mac_return_msg_t>(msg);
        if (!reply) return fiber::step_t::set_aside;
        answer.first = reply->first;
        answer.second = reply->second;
        answer.flag = reply->flag;
        return fiber::step_t::done;
      },
      &timer);
  return answer;
}

bool backend_launcher_t::ask_frontend(std::uint32_t user, int kind_flag, base::upid_t& answer) {
  const std::uint32_t kind = kind_flag == 1 ? 3 : 2;
  const frontend_answer_t asked = ask(user,
                                      service_packet_ref_t(new backend_process_packet_t(
                                          user, base::upid_t(), base::upid_t(), false, kind)),
                                      frontend_answer_ms);
  answer = asked.second;
  return asked.sent;
}

bool backend_launcher_t::query_frontend() {
  const frontend_answer_t asked = ask(base::console_user_uid(),
                                      service_packet_ref_t(new backend_process_packet_t(
                                          0, base::upid_t(), base::upid_t(), false, 1)),
                                      frontend_query_ms);
  if (!asked.sent) return false;
  // A frontend that never answers is taken as active.
  return asked.end == fiber::wait_end_t::done ? asked.flag : true;
}

base::upid_t backend_launcher_t::request_backend_from_frontend() {
  const std::uint32_t console = base::console_user_uid();
  for (std::uint32_t round = 0; round < frontend_backend_rounds; ++round) {
    const frontend_answer_t asked = ask(console,
                                        service_packet_ref_t(new backend_process_packet_t(
                                            console, base::upid_t(), base::upid_t(), false, 0)),
                                        frontend_answer_ms);
    if (!asked.sent) return base::upid_t();
    if (asked.end != fiber::wait_end_t::timeout) return asked.first;
  }
  return base::upid_t();
}

base::upid_t backend_launcher_t::start_via_frontend(std::uint32_t user, int kind_flag) {
  // Only the service's links reach a frontend.
  if (frontends_ == nullptr) return base::upid_t();
  if (ns_.is_global() && user != base::console_user_uid()) {
    // The frontend runs on the console; nobody else's may take the session.
    logger_.warning("User %u is not at the console; no frontend takes the session", user);
    return base::upid_t();
  }
  if (!ns_.is_alive(ipc_role_frontend, user)) {
    if (::geteuid() == 0 && ns_.is_global()) {
      logger_.warning("The system-wide service starts no frontend itself");
      return base::upid_t();
    }
    const std::uint32_t pid = frontend_spawner_();
    if (pid == 0) {
      logger_.error("No frontend could be started for user %u", user);
      return base::upid_t();
    }
    logger_.info("Frontend %u started for user %u", pid, user);
  }
  base::upid_t answer;
  for (std::uint32_t i = 0; i < frontend_link_tries; ++i) {
    if (ask_frontend(user, kind_flag, answer)) break;
    if (!fiber::sleep(frontend_link_retry_ms)) break;  // a quit
  }
  if (!answer.is_valid()) logger_.error("No frontend of user %u answered", user);
  return answer;
}

bool backend_launcher_t::session_user_id(std::uint32_t& user) {
  user = query_frontend() ? base::console_user_uid() : 0;
  return true;
}

}  // namespace app
