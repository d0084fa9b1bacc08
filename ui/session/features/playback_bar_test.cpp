#include "ui/session/features/playback_bar.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <string>
#include <vector>

#include "ui/widgets/qt_app_test_util.h"

namespace {

struct recorded_control_t final : app::playback_controller_t {
  std::vector<std::string> calls;
  void set_paused(bool paused) override { calls.push_back(paused ? "pause" : "resume"); }
  void set_speed(float factor) override { calls.push_back("speed " + std::to_string(int(factor))); }
  void restart() override { calls.push_back("restart"); }
  void seek(double fraction) override { calls.push_back("seek " + std::to_string(fraction)); }
};

TEST(playback_bar, time_texts) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {59999, "00:59"},      {60000, "01:00"},         {3599999, "59:59"},
      {3600000, "01:00:00"}, {360000000, "100:00:00"}, {0, "00:00"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(ui::playback_time_text(ms), text) << ms;
}

TEST(playback_bar, speed_cycle_and_play_pause_restart) {
  recorded_control_t control;
  ui::playback_bar_t bar;
  bar.set_control(&control);
  bar.set_recording_length(10000);
  EXPECT_TRUE(bar.play_button().isChecked());
  for (int i = 0; i < 5; ++i) bar.forward_button().click();
  EXPECT_EQ(control.calls,
            (std::vector<std::string>{"speed 2", "resume", "speed 5", "resume", "speed 10",
                                      "resume", "speed 30", "resume", "speed 1", "resume"}));
  EXPECT_TRUE(bar.speed_label().isHidden());
  bar.forward_button().click();
  EXPECT_FALSE(bar.speed_label().isHidden());
  EXPECT_EQ(bar.speed_label().text(), "x2");
  control.calls.clear();

  bar.update_progress(9999);
  EXPECT_TRUE(bar.play_button().isChecked());
  bar.play_button().click();  // off: pause
  bar.play_button().click();  // on, not at the end: resume
  bar.update_progress(10000);
  EXPECT_FALSE(bar.play_button().isChecked());
  bar.play_button().click();  // on at the end: restart
  bar.stop_button().click();
  EXPECT_EQ(control.calls, (std::vector<std::string>{"pause", "resume", "restart", "restart"}));
  EXPECT_EQ(bar.elapsed_label().text(), "00:10");
  EXPECT_EQ(bar.length_label().text(), "00:10");
}

TEST(playback_bar, a_click_seeks_and_reports_are_ignored_during_a_seek) {
  recorded_control_t control;
  ui::playback_bar_t bar;
  bar.resize(600, 40);
  bar.set_control(&control);
  bar.show();
  bar.set_recording_length(60000);
  ui::seek_bar_t& progress = bar.progress();
  QTest::mouseClick(&progress, Qt::LeftButton, {}, QPoint(progress.width() / 2, 5));
  ASSERT_EQ(control.calls.size(), 1u);
  EXPECT_NEAR(std::stod(control.calls[0].substr(5)), 0.5, 0.01);

  bar.update_seek_state(true);
  EXPECT_DOUBLE_EQ(bar.progress_opacity(), 0.3);
  EXPECT_FALSE(bar.play_button().isEnabled());
  EXPECT_EQ(bar.elapsed_label().text(), QString::fromUtf8("\u226b00:00"));
  bar.update_progress(30000);
  bar.set_recording_length(5);
  QTest::mouseClick(&progress, Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_EQ(control.calls.size(), 1u);
  EXPECT_EQ(bar.position(), 0u);
  EXPECT_EQ(bar.length(), 60000u);
  bar.update_seek_state(false);
  bar.update_progress(30000);
  EXPECT_EQ(bar.elapsed_label().text(), "00:30");
  EXPECT_TRUE(bar.forward_button().isEnabled());
}

}  // namespace
