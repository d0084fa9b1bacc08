#pragma once
// A frontend with its real local roster, discovery hosts and service
// client, linked to a scripted service, and a speed-dial model over it.

#include <gtest/gtest.h>

#include "app/frontend/linked_frontend_test_util.h"
#include "ui/main/tiles/speed_dial_model.h"
#include "ui/widgets/main_queue_pump.h"

namespace ui::testing {

class speed_dial_fixture_t : public app::test::linked_frontend_test_t {
 protected:
  void SetUp() override {
    linked_frontend_test_t::SetUp();
    ASSERT_NO_FATAL_FAILURE(
        link_frontend(queue_, [](app::test::service_end_t&, app::ipc_endpoint_t&) {}));
  }
  void TearDown() override {
    model_.reset();
    linked_frontend_test_t::TearDown();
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
  std::unique_ptr<speed_dial_model_t> model_;
};

}  // namespace ui::testing
