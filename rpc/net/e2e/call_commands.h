#pragma once
// The commands a test sends to code that owns a quiver runtime in a child
// process (a plain thread of a process, or a fiber of the service process):
// publish a test object, fetch another process's or machine's object and
// call it, time a run of calls. They run on the runtime's owner, one at a
// time; each answers with one reply line.
//
// Included by tests only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "rpc/apartments/calc_test_util.h"
#include "rpc/apartments/ipc_apartment.h"
#include "rpc/core/except.h"
#include "rpc/core/runtime.h"
#include "rpc/net/apartment/object_storage.h"
#include "rpc/net/e2e/role_process.h"

namespace quiver_impl::e2e {

using quiver::test::calc_ref_t;
using quiver::test::i_calc_t;

// Storage ids of the test objects: a small number names one.
inline quiver::guid_t test_object_id(std::uint64_t n) {
  return quiver::guid_t{0x6b76653265746573ull, n};
}

class call_commands_t {
 public:
  explicit call_commands_t(role_channel_t& channel) : channel_(channel) {
    quiver::register_interface<quiver::test::calc_kit>();
  }

  // One command line; false for a verb these commands do not know.
  bool handle(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    const auto found = table().find(verb);
    if (found == table().end()) return false;
    try {
      (this->*found->second)(words);
    } catch (const quiver::except_t& e) {
      channel_.reply(false, "code " + std::to_string(static_cast<std::int32_t>(e.code())));
    }
    return true;
  }

  // Proxies the commands keep between calls, by name.
  std::map<std::string, calc_ref_t>& held() { return held_; }

 private:
  using command_t = bool (call_commands_t::*)(std::istringstream&);
  static const std::map<std::string, command_t>& table() {
    static const std::map<std::string, command_t> commands{
        {"publish_ipc", &call_commands_t::publish_ipc},
        {"fetch_ipc", &call_commands_t::fetch_ipc},
        {"publish_net", &call_commands_t::publish_net},
        {"fetch_net", &call_commands_t::fetch_net},
        {"add", &call_commands_t::add},
        {"drop", &call_commands_t::drop},
        {"time_adds", &call_commands_t::time_adds},
    };
    return commands;
  }

  static base::auto_acquire_t<quiver_impl::i_interproc_object_storage_t> ipc_storage() {
    return quiver::query<quiver_impl::i_interproc_object_storage_t>(
        quiver::get_runtime()->get_interproc_object_storage().get());
  }
  static base::auto_acquire_t<i_tqnet_object_storage_t> net_storage() {
    return quiver::query<i_tqnet_object_storage_t>(
        quiver::get_runtime()->get_tqnet_object_storage().get());
  }

  // publish_ipc <n>: a calc of this runtime in the machine's shared storage.
  bool publish_ipc(std::istringstream& words) {
    std::uint64_t n = 0;
    words >> n;
    auto storage = ipc_storage();
    if (!storage) return channel_.reply(false, "no inter-process storage");
    const bool done = storage->set_object(test_object_id(n), i_calc_t::interface_id,
                                          static_cast<i_calc_t*>(new quiver::test::calc_t()));
    return channel_.reply(done, "");
  }

  // fetch_ipc <n> <name>: the calc published under n, kept as `name`.
  bool fetch_ipc(std::istringstream& words) {
    std::uint64_t n = 0;
    std::string name;
    words >> n >> name;
    auto storage = ipc_storage();
    if (!storage) return channel_.reply(false, "no inter-process storage");
    return keep(name, storage->get_object(test_object_id(n)));
  }

  // publish_net <n>: a calc of this runtime on the machine's network service.
  bool publish_net(std::istringstream& words) {
    std::uint64_t n = 0;
    words >> n;
    auto storage = net_storage();
    if (!storage) return channel_.reply(false, "no network storage");
    const bool done = storage->set_object(test_object_id(n), i_calc_t::interface_id,
                                          static_cast<i_calc_t*>(new quiver::test::calc_t()));
    return channel_.reply(done, "");
  }

  // fetch_net <peer> <n> <name>: the calc that machine `peer` published.
  bool fetch_net(std::istringstream& words) {
    std::uint64_t peer = 0, n = 0;
    std::string name;
    words >> peer >> n >> name;
    auto storage = net_storage();
    if (!storage) return channel_.reply(false, "no network storage");
    return keep(name, storage->get_object(test_object_id(n), peer));
  }

  // add <name> <a> <b>: the sum, from wherever the proxy leads.
  bool add(std::istringstream& words) {
    std::string name;
    std::uint32_t a = 0, b = 0;
    words >> name >> a >> b;
    const auto found = held_.find(name);
    if (found == held_.end()) return channel_.reply(false, "no proxy " + name);
    return channel_.reply(true, std::to_string(found->second->add(a, b)));
  }

  // drop <name>: lets go of the proxy.
  bool drop(std::istringstream& words) {
    std::string name;
    words >> name;
    return channel_.reply(held_.erase(name) == 1, "");
  }

  // time_adds <name> <ms>: calls add for about `ms` milliseconds; answers
  // "<calls> <microseconds>".
  bool time_adds(std::istringstream& words) {
    std::string name;
    std::uint32_t ms = 0;
    words >> name >> ms;
    const auto found = held_.find(name);
    if (found == held_.end()) return channel_.reply(false, "no proxy " + name);
    const calc_ref_t calc = found->second;
    const auto start = steady_t::now();
    const auto until = start + std::chrono::milliseconds(ms);
    std::uint64_t calls = 0, wrong = 0;
    do {
      for (int i = 0; i < 16; ++i, ++calls)
        wrong += calc->add(static_cast<std::uint32_t>(calls), 1) !=
                 static_cast<std::uint32_t>(calls) + 1;
    } while (steady_t::now() < until);
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(steady_t::now() - start).count();
    if (wrong != 0) return channel_.reply(false, std::to_string(wrong) + " wrong sums");
    return channel_.reply(true, std::to_string(calls) + " " + std::to_string(us));
  }

  bool keep(const std::string& name, const quiver::unknown_ref_t& object) {
    calc_ref_t calc = quiver::query<i_calc_t>(object.get());
    if (!calc) return channel_.reply(false, "no object");
    held_[name] = calc;
    return channel_.reply(true, "");
  }

  role_channel_t& channel_;
  std::map<std::string, calc_ref_t> held_;
};

}  // namespace quiver_impl::e2e
