// The named events that stop a machine's network RPC service, signalled
// from another process of that machine; and a second start.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "rpc/core/runtime.h"
#include "rpc/net/e2e/machines_test_util.h"

namespace quiver_impl::e2e {
namespace {

using e2e_service_events = e2e_machines;

TEST_F(e2e_service_events, the_quit_event_waits_for_the_last_client_and_the_kill_event_does_not) {
  machine_t a, b;
  ASSERT_NO_FATAL_FAILURE(start_machines({&a, &b}));
  // Another process of each machine signals that machine's events.
  machine_t xa, xb;
  std::string error;
  ASSERT_TRUE(xa.start_process("a.x", a, quiver::flag_interproc, error)) << error;
  ASSERT_TRUE(xb.start_process("b.x", b, quiver::flag_interproc, error)) << error;

  // Quit while the apartment "main" is a client: the service goes on...
  ASSERT_TRUE(xa.request("signal quiver_tqnet_quit_event").ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(a.request("service_state").text, "running");
  // ...and stops once that client has gone. The other machine's service
  // hears nothing of it.
  ASSERT_TRUE(a.request("close main").ok);
  EXPECT_EQ(poll_until(a, "service_state", "stopped", 5000).text, "stopped");
  EXPECT_EQ(b.request("service_state").text, "running");
  // A second start does nothing: the service stays stopped.
  const reply_t again = a.request("start_service 1 30000");
  EXPECT_TRUE(again.ok) << again.text;
  EXPECT_EQ(again.text, "again: stopped");

  // Kill stops the service at once, its client still there.
  ASSERT_TRUE(xb.request("signal quiver_tqnet_kill_event").ok);
  EXPECT_EQ(poll_until(b, "service_state", "stopped", 5000).text, "stopped");
  EXPECT_TRUE(b.request("close main").ok);
}

}  // namespace
}  // namespace quiver_impl::e2e
