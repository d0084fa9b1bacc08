#pragma once
// Role processes under test (role_process_t, from startup_test_util.h) and
// a scripted service in the test process that registers as the service (IPC
// role 1), accepts every link and keeps what each linked process sent, by
// the kernel's word on who sent it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ipc/ipc_endpoint.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "app/startup/startup_test_util.h"
#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/sync/wake_pipe.h"
#include "base/wire/packet_handler.h"

namespace app::test {

class scripted_service_t {
  template <class packet_class_t>
  class recorder_t final : public base::prot::packet_handler_t {
   public:
    recorder_t(scripted_service_t* service, void* link) : service_(service), link_(link) {}
    void copy_into(void* store) const override { ::new (store) recorder_t(*this); }
    std::uint32_t packet_id() const override { return packet_class_t::header_word >> 8; }
    void handle(const base::auto_acquire_t<tqnet::packet_t>& packet) override {
      if (dynamic_cast<packet_class_t*>(packet.get()) != nullptr) {
        service_->note(*static_cast<link_t*>(link_), packet);
      }
    }
    void register_factory(base::prot::packet_registry_t& registry) const override {
      registry.add_factory(packet_id(), base::prot::make_packet_factory<packet_class_t>());
    }

   private:
    scripted_service_t* service_;
    void* link_;
  };

 public:
  struct link_t {
    std::uint32_t pid = 0;
    std::unique_ptr<ipc_endpoint_t> endpoint;
    std::vector<base::auto_acquire_t<tqnet::packet_t>> received;
    bool closed = false;
  };
  // Installs the handlers of the packets a test waits for on each link.
  using install_t = std::function<void(scripted_service_t&, ipc_endpoint_t&, link_t&)>;

  // `global`: the system-wide service's namespace (root only).
  scripted_service_t(const base::string_t& prefix, install_t install, bool global = false)
      : install_(std::move(install)), dispatcher_(2), listener_(&dispatcher_, &wake_) {
    EXPECT_TRUE(ns_.create(prefix, global));
    const base::upid_t self(base::current_pid());
    EXPECT_TRUE(ns_.register_self(ipc_role_service, self));
    EXPECT_TRUE(listener_.listen(ns_.scope(), self));
    listener_.set_accept_handler([this] { accept(); });
    dispatcher_.start();
    base::test::on_control_thread(dispatcher_, [this] { listener_.start(); });
  }
  ~scripted_service_t() {
    base::test::on_control_thread(dispatcher_, [this] {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto& link : links_) link->endpoint->stop();
      listener_.stop();
    });
    dispatcher_.stop();
  }
  scripted_service_t(const scripted_service_t&) = delete;
  scripted_service_t& operator=(const scripted_service_t&) = delete;

  // Records every packet of the class on the link.
  template <class packet_class_t>
  void record(ipc_endpoint_t& endpoint, link_t& link) {
    endpoint.add_packet_handler(recorder_t<packet_class_t>(this, &link));
  }
  void note(link_t& link, const base::auto_acquire_t<tqnet::packet_t>& packet) {
    std::lock_guard<std::mutex> guard(lock_);
    link.received.push_back(packet);
    changed_.notify_all();
  }

  // The packet of the class from `pid` that came after `skip` others of
  // it, within `ms`; null when none.
  template <class packet_class_t>
  base::auto_acquire_t<packet_class_t> wait_packet(std::uint32_t pid, int ms = 10000,
                                                   std::size_t skip = 0) {
    std::unique_lock<std::mutex> guard(lock_);
    base::auto_acquire_t<packet_class_t> found;
    changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] {
      std::size_t seen = 0;
      for (auto& link : links_) {
        if (link->pid != pid) continue;
        for (auto& packet : link->received) {
          auto* typed = dynamic_cast<packet_class_t*>(packet.get());
          if (typed != nullptr && seen++ == skip) {
            found = base::auto_acquire_t<packet_class_t>(typed);
            return true;
          }
        }
      }
      return false;
    });
    return found;
  }
  bool send(std::uint32_t pid, const tqnet::packet_t& packet) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& link : links_) {
      if (link->pid == pid && !link->closed) return link->endpoint->send(packet);
    }
    return false;
  }
  // Until `pid` has `count` open links, within `ms`.
  bool wait_links(std::uint32_t pid, std::size_t count, int ms = 10000) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] {
      std::size_t open = 0;
      for (auto& link : links_) open += link->pid == pid && !link->closed ? 1 : 0;
      return open >= count;
    });
  }
  // To the newest open link of `pid` (a session's beside its frontend's).
  bool send_newest(std::uint32_t pid, const tqnet::packet_t& packet) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto at = links_.rbegin(); at != links_.rend(); ++at) {
      if ((*at)->pid == pid && !(*at)->closed) return (*at)->endpoint->send(packet);
    }
    return false;
  }
  // Closes the links of `pid` as a service that went away would.
  void drop(std::uint32_t pid) {
    base::test::on_control_thread(dispatcher_, [this, pid] {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto& link : links_) {
        if (link->pid == pid) link->endpoint->stop();
      }
    });
  }

  ipc_namespace_t& ns() { return ns_; }
  base::event_dispatcher_t& dispatcher() { return dispatcher_; }
  base::wake_pipe_t& wake() { return wake_; }

 private:
  void accept() {
    dispatcher_.poster()->post(base::ret_method_t<void>([this] {
                                 auto link = std::make_unique<link_t>();
                                 link->endpoint =
                                     std::make_unique<ipc_endpoint_t>(&dispatcher_, &wake_);
                                 if (!link->endpoint->accept(listener_)) return;
                                 const std::optional<ipc_peer_t> peer = link->endpoint->peer();
                                 link->pid = peer ? peer->process.pid : 0;
                                 link_t* raw = link.get();
                                 link->endpoint->set_close_handler([this, raw] {
                                   std::lock_guard<std::mutex> guard(lock_);
                                   raw->closed = true;
                                   changed_.notify_all();
                                 });
                                 install_(*this, *link->endpoint, *link);
                                 link->endpoint->start();
                                 std::lock_guard<std::mutex> guard(lock_);
                                 links_.push_back(std::move(link));
                                 changed_.notify_all();
                               }),
                               nullptr);
  }

  install_t install_;
  ipc_namespace_t ns_;
  base::wake_pipe_t wake_;
  base::event_dispatcher_t dispatcher_;
  ipc_endpoint_t listener_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<link_t>> links_;
};

}  // namespace app::test
