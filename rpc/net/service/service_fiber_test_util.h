#pragma once
// Test rig of the service's fibers, all in one process: services started
// through their handles on one scheduler, an identity provider of the
// test's own, and connection objects joined in memory (a dial is handed
// over to the dialled service as the network would).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/process/shared_memory.h"
#include "base/strings/key_prefix.h"
#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "platform/root_test_util.h"
#include "rpc/core/except.h"
#include "rpc/events/named_event.h"
#include "rpc/ipc/names.h"
#include "rpc/net/interfaces/registration.h"
#include "rpc/net/service/handshake_packet.h"
#include "rpc/net/service/service_handle.h"

namespace quiver_impl::test {

namespace rc = quiver::rc;

// A file root, an event directory and an inter-process namespace of the test's own.
class service_test_t : public platform::test::test_root_t {
 protected:
  void SetUp() override {
    test_root_t::SetUp();
    std::filesystem::create_directories(root_ / "tmp");
    static char prefix[32];
    std::snprintf(prefix, sizeof prefix, "sv%d", static_cast<int>(::getpid()));
    base::set_key_prefix(prefix);
    register_all_transport_interfaces();
  }
  void TearDown() override {
    base::shared_memory_t::unlink(quiver::ipc_object_name(1, "qipcstobjs"));
    base::shared_memory_t::unlink(quiver::ipc_object_name(1, "qipcstobjmtx"));
    base::set_key_prefix(nullptr);
    test_root_t::TearDown();
  }
};

class fake_provider_t final : public tqnet_identity_provider_t {
 public:
  fake_provider_t(std::uint32_t id, bool registered) : id_(id), registered_(registered) {}
  void poke() override { ++pokes; }
  bool filter_message(const fiber::msg_ref_t&) override { return false; }
  tqnet::connection_mgr_t* connection_manager() override { return nullptr; }
  tqnet::nyx_socket_t* accept_socket() override { return nullptr; }
  bool is_registered() override { return registered_; }
  std::uint32_t own_client_id() override { return id_; }
  tqnet::i_nyx_conn_source_t* connection_source() override { return nullptr; }
  int pokes = 0;

 private:
  std::uint32_t id_;
  bool registered_;
};

// One connection between two machines of the rig: both ends' fibers and
// the dialled end's answer to the hello.
struct fake_pair_t {
  int answer = 0;  // 2 accepted, 3 rejected
  fiber::fiber_ref_t ends[2];
  i_tqnet_close_handler_t* handlers[2] = {nullptr, nullptr};
};
using pair_ptr_t = std::shared_ptr<fake_pair_t>;

struct fake_net_t;

class fake_connection_t final
    : public quiver::object_t<i_tqnet_connection_t, i_tqnet_service_connection_t,
                              i_tqnet_socket_info_t> {
 public:
  fake_connection_t(fake_net_t& net, std::uint64_t own, std::uint64_t peer, pair_ptr_t pair,
                    int side)
      : net_(net), own_(own), peer_(peer), pair_(std::move(pair)), side_(side) {}
  quiver::object_ref_t get_storage_object(const guid_t&) override { return {}; }
  void post(const base::auto_blob_t&) override {}
  void add_listener(const quiver::rpc_address_t& a, const connection_listener_ref_t& l) override {
    listeners_.entries[a] = l;
  }
  void remove_listener(const quiver::rpc_address_t& a) override { listeners_.entries.erase(a); }
  void set_listeners(const connection_listener_map_t& m) override { listeners_ = m; }
  void close(bool local) override;
  void reject_close() override;
  connection_info_t get_connection_info() override {
    return {1, true, base::string_t("peer"), base::string_t("cipher")};
  }
  std::size_t listener_count() const { return listeners_.entries.size(); }

 private:
  fake_net_t& net_;
  std::uint64_t own_;
  std::uint64_t peer_;
  pair_ptr_t pair_;
  int side_;
  connection_listener_map_t listeners_;
};

struct fake_net_t {
  std::map<std::uint64_t, tqnet_service_handle_t*> machines;
  // Scripted outcome of a dial to a peer instead of the hand-over.
  std::map<std::uint64_t, std::int32_t> connect_codes;
  // Dials wait until this many have started (crossing dials).
  int hold = 0;
  int started = 0;
  bool let_go = false;
  // Hand-overs in flight: dialled peer -> dialling peer -> pair.
  std::map<std::uint64_t, std::map<std::uint64_t, pair_ptr_t>> in_flight;
  std::vector<std::string> log;
};

inline void fake_connection_t::close(bool local) {
  net_.log.push_back((local ? "close " : "close request ") + std::to_string(own_) + ">" +
                     std::to_string(peer_));
  if (!local) {
    if (auto* far = pair_->handlers[1 - side_]) far->close_requested(own_);
    return;
  }
  for (const auto& [address, listener] : listeners_.entries) {
    if (listener)
      listener->tqnet_connection_closed(peer_, static_cast<std::int32_t>(rc::socket_closed));
  }
  listeners_.entries.clear();
  quiver::get_runtime()->quit();
}

inline void fake_connection_t::reject_close() {
  net_.log.push_back("reject " + std::to_string(own_) + ">" + std::to_string(peer_));
  if (auto* far = pair_->handlers[1 - side_]) far->close_cancelled(own_);
}

class fake_link_t final : public i_service_link_t {
 public:
  fake_link_t(fake_net_t& net, const link_context_t& context, std::uint64_t peer, pair_ptr_t pair,
              int side)
      : net_(net),
        context_(context),
        peer_(peer),
        pair_(pair ? std::move(pair) : std::make_shared<fake_pair_t>()),
        side_(side),
        connection_(new fake_connection_t(net, context.own_client_id, peer, pair_, side)) {
    pair_->ends[side_] = fiber::fiber_ref_t(fiber::current());
    pair_->handlers[side_] = context.close_handler;
  }
  ~fake_link_t() override {
    // Dropped without an answer: the dialler's socket closes.
    if (side_ == 1 && pair_->answer == 0) pair_->answer = -1;
    pair_->handlers[side_] = nullptr;
    pair_->ends[side_] = nullptr;
  }
  quiver::i_unknown_t* object() override {
    return static_cast<i_tqnet_service_connection_t*>(connection_.get());
  }
  std::uint64_t peer() override { return peer_; }
  std::int32_t connect(tqnet::connection_mgr_t*) override {
    ++net_.started;
    for (int i = 0; i < 2000 && net_.started < net_.hold && !net_.let_go; ++i) fiber::sleep(1);
    const auto scripted = net_.connect_codes.find(peer_);
    if (scripted != net_.connect_codes.end()) return scripted->second;
    const auto target = net_.machines.find(peer_);
    if (target == net_.machines.end() || !target->second->service()) {
      return static_cast<std::int32_t>(rc::client_id_offline);
    }
    net_.in_flight[peer_][context_.own_client_id] = pair_;
    const tqnet_service_object_ref_t service = target->second->service();
    const std::uint64_t me = context_.own_client_id;
    fiber::spawn(fiber::current_scheduler(), [service, me] {
      try {
        quiver::runtime_scope_t scope(service->settings().flags);
        service->serve_handed_over(me, {}, {});
      } catch (const quiver::except_t&) {
      }
    });
    for (int i = 0; i < 2000 && pair_->answer == 0; ++i) fiber::sleep(1);
    if (pair_->answer == 2) return 0;
    if (pair_->answer == 3) return static_cast<std::int32_t>(rc::connection_rejected);
    return static_cast<std::int32_t>(pair_->answer < 0 ? rc::socket_closed : rc::e_fail);
  }
  void accept(tqnet::connection_mgr_t*, tqnet::nyx_socket_t*) override {
    throw quiver::except_t(rc::socket_error);
  }
  int wait_handshake() override { return -1; }
  void send_accept() override { pair_->answer = 2; }
  void send_reject() override {
    net_.log.push_back("hello of " + std::to_string(peer_) + " refused at " +
                       std::to_string(context_.own_client_id));
    pair_->answer = 3;
  }
  void run() override {
    const auto host =
        quiver::query<quiver::i_runtime_host_t>(quiver::get_runtime()->get_host().get());
    while (host && host->wait(0) != quiver::wait_quit) {
    }
    // The socket is gone: the far end's serving ends too.
    if (fiber::fiber_t* far = pair_->ends[1 - side_].get()) {
      fiber::post(far, fiber::msg_ref_t(new fiber::quit_msg_t()));
    }
  }

 private:
  fake_net_t& net_;
  link_context_t context_;
  std::uint64_t peer_;
  pair_ptr_t pair_;
  int side_;
  base::auto_acquire_t<fake_connection_t> connection_;
};

class fake_link_maker_t final : public i_service_link_maker_t {
 public:
  explicit fake_link_maker_t(fake_net_t& net) : net_(net) {}
  service_link_ptr_t outgoing(const link_context_t& context, std::uint64_t peer) override {
    return std::make_unique<fake_link_t>(net_, context, peer, nullptr, 0);
  }
  service_link_ptr_t accepting(const link_context_t& context) override {
    return std::make_unique<fake_link_t>(net_, context, 0, nullptr, 1);
  }
  service_link_ptr_t handed_over(const link_context_t& context, std::uint64_t peer,
                                 const base::auto_acquire_t<tqnet::nyx_socket_t>&,
                                 const tqnet::send_buffer_ref_t&) override {
    ++handed_over_count;
    pair_ptr_t pair;
    auto& flights = net_.in_flight[context.own_client_id];
    if (const auto found = flights.find(peer); found != flights.end()) {
      pair = found->second;
      flights.erase(found);
    }
    return std::make_unique<fake_link_t>(net_, context, peer, pair, 1);
  }

  int handed_over_count = 0;

 private:
  fake_net_t& net_;
};

// A machine of the rig: a handle whose service uses the fake provider and links.
struct machine_t {
  machine_t(fake_net_t& net, std::uint32_t id, guid_t object_id, bool registered = true)
      : links(net) {
    net.machines[id] = &handle;
    handle.settings().object_id = object_id;
    handle.settings().links = &links;
    handle.settings().admits = [](std::uint64_t) { return true; };
    handle.set_provider_maker([this, id, registered](std::uint32_t, tqnet_provider_listener_t*) {
      auto made = std::make_unique<fake_provider_t>(id, registered);
      provider = made.get();
      return made;
    });
  }
  fake_link_maker_t links;
  tqnet_service_handle_t handle;
  fake_provider_t* provider = nullptr;
};

class pump_msg_t : public fiber::message_t<pump_msg_t> {
 public:
  static constexpr const char msg_name[] = "pump_msg_t";
};

// Serves what reached the calling fiber's runtime (calls, posts to its
// objects) up to now.
inline void pump() {
  const quiver::runtime_ref_t runtime = quiver::get_runtime();
  if (!runtime) return;
  const auto host = quiver::query<quiver::i_runtime_host_t>(runtime->get_host().get());
  if (!host) return;
  fiber::post(fiber::current(), fiber::msg_ref_t(new pump_msg_t()));
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t result = host->wait(0);
    if (result == quiver::wait_quit) return;
    if (result == quiver::wait_message && fiber::msg_cast<pump_msg_t>(host->take_message())) return;
  }
}

// In a fiber: waits (bounded) until the condition holds, serving the
// fiber's runtime meanwhile.
template <class F>
bool wait_until(F condition, int limit_ms = 3000) {
  for (int i = 0; i < limit_ms; ++i) {
    pump();
    if (condition()) return true;
    fiber::sleep(1);
  }
  pump();
  return condition();
}

inline bool is_running(const tqnet_service_handle_t& handle) {
  const auto service = handle.service();
  return service && service->running();
}

// The service as a client on the calling fiber (with its runtime) sees it.
inline tqnet_service_ref_t find_service(const guid_t& object_id) {
  const auto storage = current_inproc_storage();
  return storage ? quiver::query<i_tqnet_service_t>(storage->get_object(object_id).get())
                 : tqnet_service_ref_t();
}

inline quiver::rpc_address_t own_address() {
  return quiver::get_runtime()->get_rpc_apartment(kind_inproc)->get_rpc_address();
}

class listener_t final : public quiver::object_t<i_tqnet_connection_listener_t> {
 public:
  void tqnet_connection_closed(const std::uint64_t& peer, std::int32_t code) override {
    closed.emplace_back(peer, code);
  }
  void tqnet_connection_receive(const std::uint64_t&, const base::auto_blob_t&) override {}
  void tqnet_connection_rpc_address_logout(const rpc_address_logout_t&) override {}
  std::vector<std::pair<std::uint64_t, std::int32_t>> closed;
};

class service_listener_t final : public quiver::object_t<i_tqnet_service_listener_t> {
 public:
  void tqnet_disconnected() override { events.push_back(0); }
  void tqnet_connected(const std::uint64_t& id) override { events.push_back(id); }
  std::vector<std::uint64_t> events;
};

inline void signal_event(const char* name) {
  base::auto_acquire_t<quiver::named_event_t> event(new quiver::named_event_t());
  ASSERT_TRUE(event->open(base::string_t(name)));
  event->signal();
}
inline void signal_kill() { signal_event(kill_event_name); }

// Runs `body` as the driver fiber of a fresh scheduler until every fiber ended.
template <class F>
void run_fibers(F& body, std::chrono::seconds limit = std::chrono::seconds(30)) {
  fiber::scheduler_t scheduler;
  fiber::test::hang_guard_t guard(scheduler, limit);
  fiber::spawn(&scheduler, [&body] { body(); });
  scheduler.run();
}

// The quiver code of what f throws, 0 when nothing.
template <class F>
std::uint32_t code_of(F f) {
  try {
    f();
  } catch (const quiver::except_t& e) {
    return e.code();
  }
  return 0;
}

}  // namespace quiver_impl::test
