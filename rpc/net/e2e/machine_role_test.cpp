// The child's side of the end-to-end tests: a process started by
// machine_t runs only the role test below, which plays the role its
// environment names until the parent says "quit" or closes the pipe.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "base/strings/key_prefix.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "relay/conn_manager.h"
#include "relay/relay_test_util.h"
#include "rpc/core/runtime.h"
#include "rpc/net/apartment/tqnet_apartment.h"
#include "rpc/net/e2e/call_commands.h"
#include "rpc/net/e2e/machine.h"
#include "rpc/thread/runtime_poster.h"

namespace quiver_impl::e2e {
namespace {

// Nothing a child does may take longer than this.
constexpr std::chrono::seconds child_limit{90};
constexpr std::uint32_t registration_wait_ms = 20000;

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

// The service process of one machine.
class machine_role_t {
 public:
  explicit machine_role_t(role_channel_t& channel) : channel_(channel) {}

  int run(const std::string& settings) {
    store_ = tqnet::test::settings_store(settings);
    manager_ = std::make_unique<tqnet::connection_mgr_t>(store_.get(), false, "", "test", "korvane",
                                                         fiber::fiber_ref_t());
    manager_->set_short_timeouts(true);
    if (!wait_registered()) {
      channel_.say("fail not registered at the relay");
      return 2;
    }
    channel_.say("ready " + setting(*store_, "tq.tqnet.id"));
    serve_commands();
    manager_.reset();
    return 0;
  }

 private:
  bool wait_registered() {
    for (std::uint32_t waited = 0; waited < registration_wait_ms; waited += 10) {
      if (setting(*store_, "tq.tqnet.relay.state") == "2") return true;
      fiber::sleep(10);
    }
    return false;
  }

  // Commands arrive one line at a time; between them the other fibers run.
  void serve_commands() {
    for (;;) {
      std::string line;
      if (!channel_.next_command(line, 0)) {
        if (channel_.parent_gone()) return;
        fiber::sleep(2);
        continue;
      }
      std::istringstream words(line);
      std::string verb;
      words >> verb;
      if (verb == "quit") {
        channel_.reply(true, "");
        return;
      }
      handle(verb, words);
    }
  }

  void handle(const std::string& verb, std::istringstream& words) {
    (void)words;
    if (verb == "id") {
      channel_.reply(true, setting(*store_, "tq.tqnet.id"));
    } else if (verb == "relay_state") {
      channel_.reply(true, setting(*store_, "tq.tqnet.relay.state"));
    } else {
      channel_.reply(false, "unknown command " + verb);
    }
  }

  role_channel_t& channel_;
  std::unique_ptr<config::config_provider_t> store_;
  std::unique_ptr<tqnet::connection_mgr_t> manager_;
};

// The machine's key prefix for this process; false when none was given.
bool take_machine_prefix() {
  // Kept for the process's life, as set_key_prefix wants.
  static std::string prefix;
  const char* given = std::getenv(prefix_variable);
  prefix = given ? given : "";
  if (prefix.empty() || !std::getenv("KORVANE_ROOT")) return false;
  base::set_key_prefix(prefix.c_str());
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
