// The backend's stop during a logout: asked, confirmed or cancelled.

#include "session/incoming/backend/backend_termination.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

TEST(backend_termination, a_stop_in_a_logout_with_sessions_asks_and_follows_the_answer) {
  const struct {
    const char* what;
    bool logout, sessions, global;
    int answer;  // -1 not asked, 0 cancel, 1 quit
    std::vector<std::string> calls;
  } cases[] = {
      {"no logout", false, true, true, -1, {"stop"}},
      {"no session", true, false, true, -1, {"stop"}},
      {"system service, quit", true, true, true, 1, {"ask global", "end for logout", "stop"}},
      {"own service, quit", true, true, false, 1, {"ask own", "stop"}},
      {"cancelled", true, true, true, 0, {"ask global"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> calls;
    std::function<void(bool)> pending;
    backend_termination_t::hooks_t hooks;
    hooks.in_logout = [&] { return c.logout; };
    hooks.ask_logout = [&](bool global, std::function<void(bool)> answered) {
      calls.push_back(global ? "ask global" : "ask own");
      pending = std::move(answered);
    };
    hooks.has_sessions = [&] { return c.sessions; };
    hooks.global_service = [&] { return c.global; };
    hooks.end_sessions_for_logout = [&] { calls.push_back("end for logout"); };
    hooks.stop = [&] { calls.push_back("stop"); };
    backend_termination_t termination(std::move(hooks));
    termination.request();
    if (c.answer >= 0) {
      ASSERT_TRUE(pending);
      EXPECT_TRUE(termination.asking());
      // A second request while the question is open asks nothing more.
      termination.request();
      pending(c.answer == 1);
      EXPECT_FALSE(termination.asking());
    }
    EXPECT_EQ(calls, c.calls);
  }
  // Without the hooks of a window every stop is a plain one.
  int stops = 0;
  backend_termination_t plain(
      {{}, {}, [] { return true; }, [] { return true; }, {}, [&stops] { ++stops; }});
  plain.request();
  EXPECT_EQ(stops, 1);
}

}  // namespace
}  // namespace app
