#pragma once
// The commands a test sends to code that owns a quiver runtime in a child
// process (a plain thread of a process, or a fiber of the service process):
// publish test objects, fetch another process's or machine's object and
// call it, time a run of calls, watch the network apartment's observers.
// They run on the runtime's owner, one at a time; each answers with one
// reply line, a failed call with "code 0x<result code>".
//
// Included by tests only.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "rpc/apartments/calc_test_util.h"
#include "rpc/apartments/ipc_storage.h"
#include "rpc/core/except.h"
#include "rpc/core/rpc_apartment.h"
#include "rpc/core/runtime.h"
#include "rpc/events/named_event.h"
#include "rpc/kit/proxy.h"
#include "rpc/net/apartment/object_storage.h"
#include "rpc/net/e2e/role_process_test_util.h"

namespace quiver_impl::e2e {

using quiver::test::calc_ref_t;
using quiver::test::i_calc_t;

// An object whose one call takes as long as its caller asks: the calls
// that wait while a machine goes away.
class i_holder_t : public quiver::i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x6b76653265686f6cull, 0x6465720000000001ull};
  static constexpr const char interface_name[] = "quiver_impl::e2e::i_holder_t";
  virtual std::uint32_t hold(const std::uint32_t& ms) = 0;
};

namespace holder_m {
using hold = quiver::method_t<&i_holder_t::hold, quiver::kind_send,
                              guid_t{0x6b76653265686f6cull, 0x6465720000000101ull}, "hold">;
}  // namespace holder_m

class holder_proxy_t final : public quiver::proxy_of_t<i_holder_t> {
 public:
  using proxy_of_t::proxy_of_t;
  std::uint32_t hold(const std::uint32_t& ms) override { return call<holder_m::hold>(ms); }
};
using holder_kit = quiver::interface_kit_t<holder_proxy_t, holder_m::hold>;

// Holds run in this process now (every fiber runs on one thread; the
// service process's main fiber reads it to tell the test).
inline std::atomic<int>& holds_running() {
  static std::atomic<int> count{0};
  return count;
}

// Waits on a fiber (the fiber sleeps, others run), else on the thread.
class holder_t final : public quiver::object_t<i_holder_t> {
 public:
  std::uint32_t hold(const std::uint32_t& ms) override {
    ++holds_running();
    if (fiber::current())
      fiber::sleep(ms);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    --holds_running();
    return ms;
  }
};

// Records what the network apartment tells its rpc address observers.
class logout_recorder_t final : public quiver::object_t<quiver::i_rpc_address_observer_t> {
 public:
  void on_rpc_address_logout(const quiver_impl::rpc_address_logout_t& logout) override {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(logout.result));
    if (!text.empty()) text += " ";
    text += std::string(logout.address.to_string().c_str()) + "=" + code;
  }
  std::string text;
};

// Storage ids of the test objects: a small number names one.
inline quiver::guid_t test_object_id(std::uint64_t n) {
  return quiver::guid_t{0x6b76653265746573ull, n};
}

inline std::string code_text(std::uint32_t code) {
  char text[24];
  std::snprintf(text, sizeof text, "code 0x%08x", static_cast<unsigned>(code));
  return text;
}

class call_commands_t {
 public:
  explicit call_commands_t(role_channel_t& channel) : channel_(channel) {
    quiver::register_interface<quiver::test::calc_kit>();
    quiver::register_interface<holder_kit>();
  }
  ~call_commands_t() { release_all(); }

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
      channel_.reply(false, code_text(e.code()));
    }
    return true;
  }

  // Lets go of the proxies, the published objects and the observer.
  void release_all() {
    held_.clear();
    if (recorder_ && observable_) observable_->unregister_rpc_address_observer(recorder_.get());
    observable_.reset();
    recorder_.reset();
  }

 private:
  using command_t = bool (call_commands_t::*)(std::istringstream&);
  static const std::map<std::string, command_t>& table() {
    static const std::map<std::string, command_t> commands{
        {"publish_ipc", &call_commands_t::publish_ipc},
        {"fetch_ipc", &call_commands_t::fetch_ipc},
        {"publish_net", &call_commands_t::publish_net},
        {"fetch_net", &call_commands_t::fetch_net},
        {"add", &call_commands_t::add},
        {"hold", &call_commands_t::hold},
        {"note", &call_commands_t::note},
        {"owner", &call_commands_t::owner},
        {"drop", &call_commands_t::drop},
        {"time_adds", &call_commands_t::time_adds},
        {"observe", &call_commands_t::observe},
        {"logouts", &call_commands_t::logouts},
        {"expired", &call_commands_t::expired},
        {"route", &call_commands_t::route},
        {"own_id", &call_commands_t::own_id},
        {"signal", &call_commands_t::signal},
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
  // A new test object of the kind named: "calc" or "holder".
  static quiver::unknown_ref_t make_object(const std::string& kind, guid_t& iid) {
    if (kind == "holder") {
      iid = i_holder_t::interface_id;
      return quiver::unknown_ref_t(static_cast<i_holder_t*>(new holder_t()));
    }
    iid = i_calc_t::interface_id;
    return quiver::unknown_ref_t(static_cast<i_calc_t*>(new quiver::test::calc_t()));
  }

  // publish_ipc <n> [calc|holder]: an object of this runtime in the
  // machine's shared storage.
  bool publish_ipc(std::istringstream& words) {
    std::uint64_t n = 0;
    std::string kind = "calc";
    words >> n >> kind;
    auto storage = ipc_storage();
    if (!storage) return channel_.reply(false, "no inter-process storage");
    guid_t iid;
    const quiver::unknown_ref_t object = make_object(kind, iid);
    return channel_.reply(storage->set_object(test_object_id(n), iid, object.get()), "");
  }

  // fetch_ipc <n> <name>: what was published under n, kept as `name`.
  bool fetch_ipc(std::istringstream& words) {
    std::uint64_t n = 0;
    std::string name;
    words >> n >> name;
    auto storage = ipc_storage();
    if (!storage) return channel_.reply(false, "no inter-process storage");
    return keep(name, storage->get_object(test_object_id(n)));
  }

  // publish_net <n> [calc|holder]: an object of this runtime on the
  // machine's network service.
  bool publish_net(std::istringstream& words) {
    std::uint64_t n = 0;
    std::string kind = "calc";
    words >> n >> kind;
    auto storage = net_storage();
    if (!storage) return channel_.reply(false, "no network storage");
    guid_t iid;
    const quiver::unknown_ref_t object = make_object(kind, iid);
    return channel_.reply(storage->set_object(test_object_id(n), iid, object), "");
  }

  // fetch_net <peer> <n> <name>: what machine `peer` published under n;
  // answers "proxy" or "local".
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
    const calc_ref_t calc = held_as<i_calc_t>(name);
    if (!calc) return channel_.reply(false, "no calc " + name);
    return channel_.reply(true, std::to_string(calc->add(a, b)));
  }

  // note <name> <text>: a post; nothing comes back.
  bool note(std::istringstream& words) {
    std::string name, text;
    words >> name >> text;
    const calc_ref_t calc = held_as<i_calc_t>(name);
    if (!calc) return channel_.reply(false, "no calc " + name);
    calc->note(text.c_str());
    return channel_.reply(true, "");
  }

  // hold <name> <ms>: a call that takes `ms` at its object.
  bool hold(std::istringstream& words) {
    std::string name;
    std::uint32_t ms = 0;
    words >> name >> ms;
    const auto holder = held_as<i_holder_t>(name);
    if (!holder) return channel_.reply(false, "no holder " + name);
    return channel_.reply(true, std::to_string(holder->hold(ms)));
  }

  // owner <name>: the address of the proxy's owner.
  bool owner(std::istringstream& words) {
    std::string name;
    words >> name;
    const auto proxy = held_as<quiver::i_proxy_t>(name);
    if (!proxy) return channel_.reply(false, "no proxy " + name);
    return channel_.reply(true, proxy->get_object_ref().owner.to_string().c_str());
  }

  // drop <name>: lets go of the object.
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
    const calc_ref_t calc = held_as<i_calc_t>(name);
    if (!calc) return channel_.reply(false, "no calc " + name);
    const auto start = steady_t::now();
    const auto until = start + std::chrono::milliseconds(ms);
    std::uint32_t calls = 0, wrong = 0;
    do {
      for (int i = 0; i < 16; ++i, ++calls) wrong += calc->add(calls, 1) != calls + 1;
    } while (steady_t::now() < until);
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(steady_t::now() - start).count();
    if (wrong != 0) return channel_.reply(false, std::to_string(wrong) + " wrong sums");
    return channel_.reply(true, std::to_string(calls) + " " + std::to_string(us));
  }

  // observe: records what the network apartment tells its observers.
  bool observe(std::istringstream&) {
    auto apartment = quiver::get_runtime()->get_rpc_apartment(4);
    observable_ = quiver::query<quiver_impl::i_rpc_address_observable_t>(apartment.get());
    if (!observable_) return channel_.reply(false, "no network apartment");
    recorder_ = base::auto_acquire_t<logout_recorder_t>(new logout_recorder_t());
    observable_->register_rpc_address_observer(recorder_.get());
    return channel_.reply(true, "");
  }

  // logouts: "<address>=<code>" for each report, in order.
  bool logouts(std::istringstream&) {
    if (!recorder_) return channel_.reply(false, "not observing");
    return channel_.reply(true, recorder_->text);
  }

  // expired <peer>: whether the service no longer holds a live connection.
  bool expired(std::istringstream& words) {
    std::uint64_t peer = 0;
    words >> peer;
    const auto lifecycle = quiver::query<quiver_debug::i_tqnet_connection_lifecycle_t>(
        quiver::get_runtime()->get_tqnet_object_storage().get());
    if (!lifecycle) return channel_.reply(false, "no lifecycle");
    return channel_.reply(true, lifecycle->is_connection_expired(peer) ? "yes" : "no");
  }

  // route <peer>: the route kind of the connection (0 none, 1 direct, 2 relay).
  bool route(std::istringstream& words) {
    std::uint64_t peer = 0;
    words >> peer;
    auto storage = net_storage();
    if (!storage) return channel_.reply(false, "no network storage");
    return channel_.reply(true, std::to_string(storage->get_tqnet_connection_info(peer).route));
  }

  // own_id: the client id the network apartment knows (0: unregistered).
  bool own_id(std::istringstream&) {
    auto storage = net_storage();
    if (!storage) return channel_.reply(false, "no network storage");
    return channel_.reply(true, std::to_string(storage->get_current_address()));
  }

  // signal <name>: the machine's named event of that name.
  bool signal(std::istringstream& words) {
    std::string name;
    words >> name;
    quiver::named_event_t event;
    if (!event.open(name.c_str())) return channel_.reply(false, "cannot open " + name);
    event.signal();
    return channel_.reply(true, "");
  }

  template <class I>
  base::auto_acquire_t<I> held_as(const std::string& name) {
    const auto found = held_.find(name);
    return found == held_.end() ? base::auto_acquire_t<I>() : quiver::query<I>(found->second.get());
  }

  bool keep(const std::string& name, const quiver::unknown_ref_t& object) {
    if (!object) return channel_.reply(false, "no object");
    held_[name] = object;
    const bool proxy = quiver::query<quiver::i_proxy_t>(object.get()) != nullptr;
    return channel_.reply(true, proxy ? "proxy" : "local");
  }

  role_channel_t& channel_;
  std::map<std::string, quiver::unknown_ref_t> held_;
  base::auto_acquire_t<quiver_impl::i_rpc_address_observable_t> observable_;
  base::auto_acquire_t<logout_recorder_t> recorder_;
};

}  // namespace quiver_impl::e2e
