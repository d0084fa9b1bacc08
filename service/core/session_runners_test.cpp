#include "service/core/session_runners.h"

#include <gtest/gtest.h>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_test_util.h"
#include "base/error/result.h"
#include "config/store/config_location.h"
#include "net/net_test_util.h"
#include "protocol/service/service_packets.h"
#include "service/core/service_process_test_util.h"
#include "service/handler/message_handler_test_util.h"

namespace app {
namespace {

using test::forked_service_t;
using test::say_hello;
using test::service_link_t;

class session_runners_test : public test::ipc_test_t {};

// A service core without a message handler: its stand-in serves the links.
std::function<void(service_options_t&)> no_handler() {
  return [](service_options_t& options) { options.links = nullptr; };
}

TEST_F(session_runners_test,
       the_stand_in_handler_lists_each_link_so_a_settings_change_reaches_the_others) {
  forked_service_t service(prefix_, false, nullptr, std::nullopt, no_handler());
  ASSERT_TRUE(service.ready());
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false));
    ASSERT_TRUE(ns.register_self(ipc_role_frontend, base::upid_t(base::current_pid())));
    service_link_t a(ns, base::upid_t(base::current_pid()));
    service_link_t b(ns, base::upid_t(base::current_pid()));
    for (service_link_t* link : {&a, &b}) {
      link->take<service_packet_07_t>();
      ASSERT_TRUE(say_hello(*link));
      // A new client reads all its settings.
      auto first = link->next<service_packet_07_t>();
      ASSERT_TRUE(first);
      EXPECT_EQ(first->value, static_cast<std::uint32_t>(config::config_location_any));
    }
    ASSERT_TRUE(result_is_success(a.writer().send(service_packet_07_t(6))));
    auto heard = b.next<service_packet_07_t>();
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->value, 6u);
    EXPECT_FALSE(a.next<service_packet_07_t>(500));
    ns.unregister_self();
  });
}

}  // namespace
}  // namespace app
