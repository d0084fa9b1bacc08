#include "ui/session/windows/frontend_window.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <atomic>
#include <thread>

#include "base/dispatch/main_queue_executor.h"
#include "base/threading/msg_loop.h"
#include "ui/session/windows/fake_session_test_util.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::testing::run_events_until;

class frontend_window_test : public ::testing::Test {
 protected:
  void SetUp() override { control.start("window_test"); }
  void TearDown() override { control.stop(); }
  // As the frontend does: on the session's thread while the main thread
  // runs its loop.
  void on_control(std::function<void()> work) {
    std::atomic<bool> done{false};
    std::thread caller([&] {
      control.send(base::ret_method_t<void>(work));
      done = true;
    });
    EXPECT_TRUE(run_events_until([&] { return done.load(); }));
    caller.join();
  }

  platform::main_queue_t& queue = platform::main_queue();
  app::main_queue_loop_t main_loop{queue};
  ui::main_queue_pump_t pump{queue};
  base::msg_loop_t control;
  ui::testing::table_texts_t texts;
  ui::keyboard_grab_t grab{nullptr, nullptr};
  ui::session_activity_t activity{nullptr};
  ui::panel_context_t context{&queue, &main_loop, &texts, &activity};
  ui::window_controller_t window{queue, texts, grab};
};

TEST_F(frontend_window_test, closing_the_window_ends_its_session_on_the_session_thread) {
  ui::testing::fake_session_t session;
  auto held = std::make_unique<ui::frontend_window_t>(context, &window, std::nullopt);
  on_control([&] {
    held->attach({&session,
                  &session,
                  &control,
                  [](std::int32_t&, std::int32_t&) { return true; },
                  {},
                  nullptr});
  });
  ASSERT_TRUE(run_events_until([&] { return window.windowTitle() == "title"; }));
  EXPECT_EQ(activity.count(), 1u);
  window.show();
  window.close();
  on_control([] {});
  EXPECT_EQ(session.count("close"), 1);
  on_control([&] { held->detach(); });
  std::atomic<bool> gone{false};
  std::thread ender([&] {
    held.reset();
    gone = true;
  });
  ASSERT_TRUE(run_events_until([&] { return gone.load(); }));
  ender.join();
  EXPECT_EQ(activity.count(), 0u);
  // The window stays for the next session, and a close now ends nothing.
  window.show();
  window.close();
  on_control([] {});
  EXPECT_EQ(session.count("close"), 1);
}

TEST_F(frontend_window_test, the_session_that_took_the_window_keeps_it_when_the_one_before_goes) {
  ui::testing::fake_session_t first_session;
  ui::testing::fake_session_t second_session;
  auto first = std::make_unique<ui::frontend_window_t>(context, &window, std::nullopt);
  auto second = std::make_unique<ui::frontend_window_t>(context, &window, std::nullopt);
  on_control([&] {
    first->attach({&first_session, &first_session, &control, nullptr, nullptr, nullptr});
    second->attach({&second_session, &second_session, &control, nullptr, nullptr, nullptr});
  });
  second->panel().show_dialog(1, {});
  ASSERT_NE(window.panel_view().dialog().button(ui::button_cancel), nullptr);
  // The first session ends: its panel no longer touches the window.
  std::atomic<bool> gone{false};
  std::thread ender([&] {
    control.send(base::ret_method_t<void>([&] { first->detach(); }));
    first.reset();
    gone = true;
  });
  ASSERT_TRUE(run_events_until([&] { return gone.load(); }));
  ender.join();
  EXPECT_EQ(window.panel_view().stack().current_mode(), ui::content_mode_t::dialog);
  EXPECT_NE(window.panel_view().dialog().button(ui::button_cancel), nullptr);
  window.show();
  window.close();
  on_control([] {});
  EXPECT_EQ(first_session.count("close"), 0);
  EXPECT_EQ(second_session.count("close"), 1);
  std::atomic<bool> second_gone{false};
  std::thread second_ender([&] {
    control.send(base::ret_method_t<void>([&] { second->detach(); }));
    second.reset();
    second_gone = true;
  });
  ASSERT_TRUE(run_events_until([&] { return second_gone.load(); }));
  second_ender.join();
}

}  // namespace
