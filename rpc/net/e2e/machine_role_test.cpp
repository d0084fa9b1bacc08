// The child's side of the end-to-end tests: a process started by
// machine_t runs only the role test below, which plays the role its
// environment names until the parent says "quit" or closes the pipe.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "base/logging/log_file.h"
#include "base/logging/logger.h"
#include "base/strings/key_prefix.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "fiber/timer.h"
#include "net/packet_msg.h"
#include "relay/link/relay_test_util.h"
#include "relay/socket/conn_manager.h"
#include "relay/socket/nyx_socket.h"
#include "relay/socket/nyx_socket_manager_source.h"
#include "relay/vconn/send_buffer.h"
#include "rpc/core/runtime.h"
#include "rpc/net/apartment/tqnet_apartment.h"
#include "rpc/net/e2e/call_commands_test_util.h"
#include "rpc/net/e2e/machine_test_util.h"
#include "rpc/net/service/service_handle.h"
#include "rpc/thread/runtime_poster.h"

namespace quiver_impl::e2e {
namespace {

// Nothing a child does may take longer than this.
constexpr std::chrono::seconds child_limit{90};
constexpr std::uint32_t registration_wait_ms = 20000;
constexpr std::uint32_t service_wait_ms = 45000;

std::string setting(config::config_provider_t& store, const char* key) {
  base::string_t value;
  store.get_or_clear(key, value);
  return value.empty() ? "" : value.c_str();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fiber of the service process with a runtime of its own (inter-process
// and network apartments), serving calls; the main fiber hands it commands
// through a runtime poster.
struct apartment_fiber_t {
  std::string name;
  fiber::fiber_ref_t fiber;
  quiver::runtime_ref_t runtime;
  quiver::runtime_poster_ref_t poster;
  call_commands_t* commands = nullptr;
  std::string failure;
  bool ended = false;

  void body(role_channel_t& channel, std::uint32_t flags) {
    try {
      quiver::runtime_scope_t scope(flags);
      call_commands_t own(channel);
      runtime = scope.runtime();
      poster = quiver::create_runtime_poster();
      commands = &own;
      runtime->run();
      commands = nullptr;
      own.release_all();
      quiver::dispatcher_ref_t host = runtime->get_host();
      poster->detach(host);
      poster.reset();
      runtime.reset();
    } catch (const quiver::except_t& e) {
      failure = code_text(e.code());
    }
    ended = true;
  }
};

// The service process of one machine: the connection manager, the
// network RPC service with its accept socket, and apartment fibers.
class machine_role_t {
 public:
  explicit machine_role_t(role_channel_t& channel) : channel_(channel) {}

  int run(const std::string& settings) {
    store_ = tqnet::test::settings_store(settings);
    manager_ = std::make_unique<tqnet::connection_mgr_t>(store_.get(), false, "", "test", "korvane",
                                                         fiber::fiber_ref_t());
    manager_->set_short_timeouts(true);
    if (!wait_until([&] { return setting(*store_, "tq.tqnet.relay.state") == "2"; },
                    registration_wait_ms)) {
      channel_.say("fail not registered at the relay");
      return 2;
    }
    channel_.say("ready " + setting(*store_, "tq.tqnet.id"));
    serve_commands();
    shut_down();
    return 0;
  }

 private:
  // Lets the other fibers run for `ms`, passing the accept socket's notices
  // on to the service fiber, as the service core's fibers would.
  void pump(std::uint32_t ms) {
    fiber::timer_t tick;
    tick.start(ms);
    for (;;) {
      const fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg || fiber::msg_match<fiber::timer_t::expired_t>(&tick, msg)) return;
      const auto* accept = fiber::msg_cast<tqnet::nyx_socket_t::accept_msg_t>(msg);
      if (!accept || accept->endpoint() != accept_socket_.get()) continue;
      if (hand_over_)
        spawn_connection_fiber();
      else if (handle_.service_fiber())
        fiber::post(handle_.service_fiber().get(), msg);
    }
  }

  template <class F>
  bool wait_until(F done, std::uint32_t limit_ms) {
    for (std::uint32_t waited = 0; waited < limit_ms; waited += 5) {
      if (done()) return true;
      pump(5);
    }
    return done();
  }

  // Commands arrive one line at a time; between them the other fibers run.
  void serve_commands() {
    for (;;) {
      std::string line;
      if (!channel_.next_command(line, 0)) {
        if (channel_.parent_gone()) return;
        pump(2);
        continue;
      }
      std::istringstream words(line);
      std::string verb;
      words >> verb;
      if (verb == "quit") {
        shut_down();
        channel_.reply(true, "");
        return;
      }
      handle(verb, words);
    }
  }

  void handle(const std::string& verb, std::istringstream& words) {
    if (verb == "id") {
      channel_.reply(true, setting(*store_, "tq.tqnet.id"));
    } else if (verb == "relay_state") {
      channel_.reply(true, setting(*store_, "tq.tqnet.relay.state"));
    } else if (verb == "admit") {
      std::string ids;
      std::getline(words >> std::ws, ids);
      channel_.reply(store_->set(6, admitted_peers_key, ids.c_str()), "");
    } else if (verb == "start_service") {
      std::uint32_t flags = 1, release_ms = 30000;
      std::string mode;
      words >> flags >> release_ms >> mode;
      hand_over_ = mode == "hand_over";
      start_service(flags, release_ms);
    } else if (verb == "open") {
      std::string name;
      std::uint32_t flags = quiver::flag_interproc | quiver::flag_tqnet;
      words >> name >> flags;
      open_apartment(name, flags);
    } else if (verb == "on") {
      std::string name, rest;
      words >> name;
      std::getline(words >> std::ws, rest);
      on_apartment(name, rest);
    } else if (verb == "close") {
      std::string name;
      words >> name;
      channel_.reply(close_apartment(name), "");
    } else if (verb == "service_state") {
      channel_.reply(true, service_running() ? "running" : "stopped");
    } else if (verb == "handed_over") {
      channel_.reply(true,
                     std::to_string(handed_over_) + " " + std::to_string(handle_.serving_count()));
    } else if (verb == "holding") {
      channel_.reply(true, std::to_string(holds_running().load()));
    } else {
      channel_.reply(false, "unknown command " + verb);
    }
  }

  // As the service core's connection fiber: takes the waiting connection,
  // reads its first packet and hands it to the service, which serves it
  // here to its end.
  void spawn_connection_fiber() {
    ++connection_fibers_;
    fiber::spawn_child(fiber::current()->scheduler(), [this] {
      tqnet::nyx_socket_ref_t socket(new tqnet::nyx_socket_t(source_.get(), tqnet::framing_varint));
      socket->set_receiving(true);
      tqnet::send_buffer_ref_t buffer(new tqnet::send_buffer_t(socket.get(), true));
      quiver_impl::tqnet_service_handle_t::register_handshake_packet(*buffer);
      if (socket->start_accept(*accept_socket_)) {
        fiber::timer_t limit;
        limit.start(service_wait_ms);
        for (;;) {
          const fiber::msg_ref_t first = fiber::receive(true);
          if (!first || fiber::msg_match<fiber::timer_t::expired_t>(&limit, first)) break;
          if (!fiber::msg_cast<tqnet::received_msg_t>(first)) continue;
          if (handle_.hand_over(first, socket, buffer)) ++handed_over_;
          break;
        }
      }
      buffer.reset();
      socket->join_worker();
      --connection_fibers_;
    });
  }

  bool service_running() const {
    const auto service = handle_.service();
    return service && service->running();
  }

  void start_service(std::uint32_t flags, std::uint32_t release_ms) {
    if (handle_.service_fiber()) {
      // A second start must change nothing.
      const fiber::fiber_ref_t first = handle_.service_fiber();
      handle_.start(manager_.get(), store_.get(), accept_socket_.get());
      pump(300);
      channel_.reply(handle_.service_fiber() == first,
                     std::string("again: ") + (service_running() ? "running" : "stopped"));
      return;
    }
    if (!accept_socket_) {
      source_ = std::make_unique<tqnet::manager_conn_source_t>(manager_.get());
      accept_socket_ =
          tqnet::nyx_socket_ref_t(new tqnet::nyx_socket_t(source_.get(), tqnet::framing_none));
      accept_socket_->spawn_worker();
    }
    handle_.set_flags(flags);
    handle_.settings().release_delay_ms = release_ms;
    handle_.start(manager_.get(), store_.get(), accept_socket_.get());
    const bool up = wait_until(
        [&] {
          const auto service = handle_.service();
          return service && service->running() && service->own_client_id() != 0;
        },
        service_wait_ms);
    if (!up) {
      channel_.reply(false, "the service did not start");
      return;
    }
    channel_.reply(true, std::to_string(handle_.service()->own_client_id()));
  }

  void open_apartment(const std::string& name, std::uint32_t flags) {
    if (apartments_.count(name)) {
      channel_.reply(false, "apartment " + name + " is open");
      return;
    }
    if (flags & quiver::flag_tqnet) quiver_impl::enable_tqnet_apartments();
    auto apartment = std::make_unique<apartment_fiber_t>();
    apartment_fiber_t* a = apartment.get();
    a->name = name;
    a->fiber = fiber::spawn_child(
        fiber::current()->scheduler(), [this, a, flags] { a->body(channel_, flags); },
        base::string_t(("e2e_" + name).c_str()));
    apartments_[name] = std::move(apartment);
    if (!wait_until([&] { return a->commands != nullptr || a->ended; }, service_wait_ms) ||
        !a->commands) {
      channel_.reply(false, a->failure.empty() ? "the apartment did not open" : a->failure);
      return;
    }
    channel_.reply(true, "");
  }

  void on_apartment(const std::string& name, const std::string& command) {
    const auto found = apartments_.find(name);
    if (found == apartments_.end() || !found->second->commands) {
      channel_.reply(false, "no apartment " + name);
      return;
    }
    apartment_fiber_t* a = found->second.get();
    role_channel_t* channel = &channel_;
    a->poster->post([a, channel, command] {
      if (!a->commands) return;
      if (!a->commands->handle(command)) channel->reply(false, "unknown command " + command);
    });
  }

  bool close_apartment(const std::string& name) {
    const auto found = apartments_.find(name);
    if (found == apartments_.end()) return false;
    apartment_fiber_t* a = found->second.get();
    if (a->runtime && a->poster) {
      const quiver::runtime_ref_t runtime = a->runtime;
      a->poster->post([runtime] { runtime->quit(); });
    }
    a->fiber->join();
    apartments_.erase(found);
    return true;
  }

  void shut_down() {
    while (!apartments_.empty()) close_apartment(apartments_.begin()->first);
    // The connection fibers end with their connections.
    wait_until([&] { return connection_fibers_ == 0; }, service_wait_ms);
    if (handle_.service_fiber()) handle_.service_fiber()->join();
    if (accept_socket_) accept_socket_->join_worker();
    accept_socket_.reset();
    source_.reset();
    manager_.reset();
  }

  role_channel_t& channel_;
  std::unique_ptr<config::config_provider_t> store_;
  std::unique_ptr<tqnet::connection_mgr_t> manager_;
  std::unique_ptr<tqnet::manager_conn_source_t> source_;
  tqnet::nyx_socket_ref_t accept_socket_;
  quiver_impl::tqnet_service_handle_t handle_;
  std::map<std::string, std::unique_ptr<apartment_fiber_t>> apartments_;
  // Incoming connections go through the service core's path, not the
  // identity provider's.
  bool hand_over_ = false;
  int handed_over_ = 0;
  int connection_fibers_ = 0;
};

// The machine's key prefix for this process; false when none was given.
bool take_machine_prefix() {
  // Kept for the process's life, as set_key_prefix wants.
  static std::string prefix;
  const char* given = std::getenv(prefix_variable);
  prefix = given ? given : "";
  const char* root = std::getenv("KORVANE_ROOT");
  const char* name = std::getenv(name_variable);
  if (prefix.empty() || !root || !name) return false;
  base::set_key_prefix(prefix.c_str());
  // Each process of the machine logs to a file of its own there.
  base::install_log_file(false);
  base::set_log_path(base::string_t::format("%s/%s.log", root, name));
  const char* level = std::getenv(log_level_variable);
  if (level) base::set_max_log_level(static_cast<std::uint32_t>(std::stoul(level)));
  return true;
}

// Another process of a machine: a thread with a runtime of the flags the
// parent gave, serving calls; a reader thread hands it the commands.
int run_process(role_channel_t& channel) {
  if (!take_machine_prefix()) return 3;
  const char* flag_text = std::getenv(flags_variable);
  const std::uint32_t flags =
      flag_text ? static_cast<std::uint32_t>(std::stoul(flag_text, nullptr, 0)) : 1;
  if (flags & quiver::flag_tqnet) quiver_impl::enable_tqnet_apartments();
  quiver::runtime_scope_t scope(flags);
  const quiver::runtime_ref_t runtime = scope.runtime();
  const quiver::runtime_poster_ref_t poster = quiver::create_runtime_poster();
  call_commands_t commands(channel);
  channel.say("ready 0");
  std::thread reader([&] {
    const auto end = steady_t::now() + child_limit;
    std::string line;
    while (steady_t::now() < end) {
      if (!channel.next_command(line, 100)) {
        if (channel.parent_gone()) break;
        continue;
      }
      if (line == "quit") break;
      poster->post([&commands, &channel, line] {
        if (!commands.handle(line)) channel.reply(false, "unknown command " + line);
      });
    }
    poster->post([&channel, runtime] {
      channel.reply(true, "");
      runtime->quit();
    });
  });
  runtime->run();
  reader.join();
  commands.release_all();
  quiver::dispatcher_ref_t host = runtime->get_host();
  poster->detach(host);
  return 0;
}

int run_machine(role_channel_t& channel) {
  if (!take_machine_prefix()) return 3;
  const char* root = std::getenv("KORVANE_ROOT");
  const std::string settings = read_file(std::string(root) + "/" + settings_file);

  fiber::scheduler_t scheduler;
  fiber::test::hang_guard_t guard(scheduler, child_limit);
  int code = 0;
  fiber::spawn(&scheduler, [&] {
    machine_role_t machine(channel);
    code = machine.run(settings);
  });
  const std::uint32_t exit_code = scheduler.run();
  return exit_code != 0 ? static_cast<int>(exit_code) : code;
}

TEST(e2e_role, run) {
  const std::string role = role_channel_t::role();
  if (role.empty()) GTEST_SKIP() << "runs only in processes the end-to-end tests start";
  std::signal(SIGPIPE, SIG_IGN);
  role_channel_t channel;
  int code = 4;
  if (role == "machine") code = run_machine(channel);
  if (role == "process") code = run_process(channel);
  // Deaf to its pipes: the harness test of the parent's kill.
  if (role == "sleeper") code = ::sleep(child_limit.count()) == 0 ? 0 : 5;
  EXPECT_EQ(code, 0) << "role " << role;
}

}  // namespace
}  // namespace quiver_impl::e2e
