#pragma once
// A frontend with its real local roster, discovery hosts and service
// client, linked to a scripted service, and a speed-dial model over it.

#include <gtest/gtest.h>

#include "app/frontend/frontend_test_util.h"
#include "app/ipc/ipc_test_util.h"
#include "config/store/text_layer.h"
#include "ui/main/tiles/speed_dial_model.h"
#include "ui/widgets/main_queue_pump.h"

namespace ui::testing {

class speed_dial_fixture_t : public app::test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    frontend_ = std::make_unique<app::test::test_frontend_t>(queue_);
    ASSERT_TRUE(frontend_->ipc_namespace()->create(prefix_, false));
    frontend_->provider()->add_layer(config::config_location_user,
                                     std::make_unique<config::config_text_layer_t>("", 0));
    service_ = std::make_unique<app::test::scripted_service_t>(frontend_->ipc_namespace()->scope());
    frontend_->start_dispatcher();
    bool linked = false;
    base::test::on_control_thread(frontend_->dispatcher(), [&] {
      linked = frontend_->connect_service(base::upid_t(base::current_pid()), service_->upid());
    });
    ASSERT_TRUE(linked);
    ASSERT_TRUE(service_->accept([](app::test::service_end_t&, app::ipc_endpoint_t&) {}));
  }
  void TearDown() override {
    model_.reset();
    frontend_->shut_down();
    service_.reset();
    frontend_.reset();
    ipc_test_t::TearDown();
  }
  speed_dial_model_t& make(const char* remote_states = "0") {
    frontend_->provider()->set(config::config_location_user,
                               app::service_client_t::key_remote_online_status, remote_states);
    model_ = std::make_unique<speed_dial_model_t>(frontend_->local_roster(),
                                                  frontend_->discovery_hosts(),
                                                  &frontend_->service_client(), queue_);
    return *model_;
  }
  // Runs the main queue until `done` holds (bounded).
  template <class done_t>
  bool pump_until(done_t done) {
    for (int i = 0; i < 400 && !done(); ++i) queue_.run_for(5000);
    return done();
  }
  static app::discovery_host_t host(std::uint32_t id, const char* user, std::uint8_t os = 0) {
    app::discovery_host_t h;
    h.os_type = os;
    h.roster_item.client_id = id;
    h.roster_item.name = user;
    return h;
  }

  platform::main_queue_t queue_;
  main_queue_pump_t pump_{queue_};
  std::unique_ptr<app::test::test_frontend_t> frontend_;
  std::unique_ptr<app::test::scripted_service_t> service_;
  std::unique_ptr<speed_dial_model_t> model_;
};

}  // namespace ui::testing
