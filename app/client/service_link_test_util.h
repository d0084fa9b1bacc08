#pragma once
// A scripted service end and a client end linked over a real IPC link in
// this process, each end on an event dispatcher of its own (a client
// handler that waits never holds up the service), the service's accepted
// link recording every packet it receives (by id, in order).

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

#include "app/ipc/ipc_endpoint.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_test_util.h"
#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/sync/wake_pipe.h"
#include "base/wire/packet_handler.h"

namespace app::test {

class service_end_t {
 public:
  // Records a received packet of one class.
  template <class packet_class_t>
  void on(const base::auto_acquire_t<packet_class_t>& packet) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      received_.push_back(base::auto_acquire_t<tqnet::packet_t>(packet.get()));
    }
    count_.bump();
  }
  template <class packet_class_t>
  void record(ipc_endpoint_t& link) {
    link.add_packet_handler(base::prot::member_packet_handler_t<packet_class_t, service_end_t>(
        this, &service_end_t::on<packet_class_t>));
  }

  // True once `n` packets arrived in all (bounded wait).
  bool wait_for(int n) { return count_.wait_for(n); }
  std::vector<base::auto_acquire_t<tqnet::packet_t>> received() {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
  }
  std::vector<std::uint8_t> ids() {
    std::vector<std::uint8_t> out;
    for (const auto& packet : received()) out.push_back(static_cast<std::uint8_t>(packet->id()));
    return out;
  }
  template <class packet_class_t>
  packet_class_t* at(std::size_t index) {
    const auto all = received();
    return index < all.size() ? dynamic_cast<packet_class_t*>(all[index].get()) : nullptr;
  }

 private:
  std::mutex lock_;
  std::vector<base::auto_acquire_t<tqnet::packet_t>> received_;
  base::test::counter_t count_;
};

// The link: `install` runs on the service's accepted endpoint before it starts.
// Named apart from the service process tests' link, which shares a binary
// with it in the frontend's tests.
class scripted_service_link_t {
 public:
  scripted_service_link_t(const base::string_t& prefix,
                          const std::function<void(ipc_endpoint_t&)>& install,
                          const std::function<void(ipc_endpoint_t&)>& install_client)
      : dispatcher_(2),
        service_dispatcher_(2),
        listener_(&service_dispatcher_, &service_wake_),
        client_(&dispatcher_, &wake_) {
    const ipc_scope_t scope{prefix, false, static_cast<std::uint32_t>(::geteuid())};
    EXPECT_TRUE(ns_.create(prefix, false));
    const base::upid_t self(base::current_pid());
    EXPECT_TRUE(listener_.listen(scope, self));
    EXPECT_TRUE(client_.connect(scope, self, self));
    service_ = std::make_unique<ipc_endpoint_t>(&service_dispatcher_, &service_wake_);
    EXPECT_TRUE(service_->accept(listener_));
    install(*service_);
    install_client(client_);
    dispatcher_.start();
    service_dispatcher_.start();
    base::test::on_control_thread(service_dispatcher_, [this] { service_->start(); });
    base::test::on_control_thread(dispatcher_, [this] { client_.start(); });
  }
  ~scripted_service_link_t() {
    base::test::on_control_thread(dispatcher_, [this] { client_.stop(); });
    base::test::on_control_thread(service_dispatcher_, [this] {
      service_->stop();
      listener_.stop();
    });
    dispatcher_.stop();
    service_dispatcher_.stop();
  }

  ipc_namespace_t& ns() { return ns_; }
  ipc_endpoint_t& client() { return client_; }
  ipc_endpoint_t& service() { return *service_; }

 private:
  ipc_namespace_t ns_;
  base::wake_pipe_t wake_;
  base::wake_pipe_t service_wake_;
  base::event_dispatcher_t dispatcher_;
  base::event_dispatcher_t service_dispatcher_;
  ipc_endpoint_t listener_;
  ipc_endpoint_t client_;
  std::unique_ptr<ipc_endpoint_t> service_;
};

}  // namespace app::test
