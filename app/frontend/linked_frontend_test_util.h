#pragma once
// A test frontend linked to a scripted service over a real IPC link: the
// service's answers are sent by the test, the requests it was told to
// record are read back.

#include <gtest/gtest.h>

#include <memory>

#include "app/frontend/frontend_test_util.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_test_util.h"
#include "config/store/config_location.h"
#include "config/store/text_layer.h"
#include "protocol/service/link_packets.h"

namespace app::test {

// Starts `frontend`, registers it as a frontend of the namespace `prefix`
// and links it to the real service running there: whether it is linked.
inline bool link_to_running_service(test_frontend_t& frontend, const base::string_t& prefix) {
  frontend.start_dispatcher();
  const base::upid_t self(base::current_pid());
  ipc_namespace_t& ns = *frontend.ipc_namespace();
  if (!ns.open(prefix, false) || !ns.register_self(ipc_role_frontend, self)) return false;
  bool linked = false;
  base::test::on_control_thread(frontend.dispatcher(), [&] {
    linked =
        frontend.connect_service(self, ns.find(ipc_role_service, ipc_process_table_t::any_user));
    // The service serves no link before it knows the process.
    linked = linked && frontend.ipc_endpoint()->send(
                           client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0));
  });
  return linked;
}

class linked_frontend_test_t : public ipc_test_t {
 protected:
  // The frontend on `queue`, with an empty user settings layer; further
  // layers go in before the link.
  void make_frontend(platform::main_queue_t& queue) {
    frontend_ = std::make_unique<test_frontend_t>(queue);
    ASSERT_TRUE(frontend_->ipc_namespace()->create(prefix_, false));
    frontend_->provider()->add_layer(config::config_location_user,
                                     std::make_unique<config::config_text_layer_t>("", 0));
  }
  // Links the frontend to a new scripted service; `install(end, link)`
  // adds the packet classes the service records.
  template <class install_t>
  void link_service(install_t install) {
    service_ = std::make_unique<scripted_service_t>(frontend_->ipc_namespace()->scope());
    frontend_->start_dispatcher();
    bool linked = false;
    base::test::on_control_thread(frontend_->dispatcher(), [&] {
      linked = frontend_->connect_service(base::upid_t(base::current_pid()), service_->upid());
    });
    ASSERT_TRUE(linked);
    ASSERT_TRUE(service_->accept(install));
  }
  template <class install_t>
  void link_frontend(platform::main_queue_t& queue, install_t install) {
    ASSERT_NO_FATAL_FAILURE(make_frontend(queue));
    ASSERT_NO_FATAL_FAILURE(link_service(install));
  }
  // What holds the frontend goes first (in the fixture's own TearDown).
  void TearDown() override {
    if (frontend_ != nullptr) frontend_->shut_down();
    service_.reset();
    frontend_.reset();
    ipc_test_t::TearDown();
  }

  std::unique_ptr<test_frontend_t> frontend_;
  std::unique_ptr<scripted_service_t> service_;
};

}  // namespace app::test
