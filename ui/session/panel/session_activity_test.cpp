#include "ui/session/panel/session_activity.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct recording_backend_t : ui::i_keep_awake_backend_t {
  bool refuse = false;
  std::vector<std::string> calls;
  bool hold(bool display) override {
    calls.push_back(display ? "hold display" : "hold system");
    return !refuse;
  }
  void release() override { calls.push_back("release"); }
};

TEST(session_activity, first_token_holds_last_releases_and_a_refusal_is_tried_again) {
  recording_backend_t backend;
  ui::session_activity_t activity(&backend, [] { return true; });
  auto a = activity.begin();
  auto b = activity.begin();
  EXPECT_EQ(activity.count(), 2u);
  a.reset();
  EXPECT_TRUE(activity.held());
  b.reset();
  EXPECT_FALSE(activity.held());
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"hold display", "release"}));

  backend.calls.clear();
  backend.refuse = true;
  auto c = activity.begin();
  EXPECT_FALSE(activity.held());
  backend.refuse = false;
  auto d = activity.begin();
  EXPECT_TRUE(activity.held());
  c.reset();
  d.reset();
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"hold display", "hold display", "release"}));
}

}  // namespace
