#include "ui/session/toolbar/status_cell.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "ui/widgets/qt_app_test_util.h"

namespace {

class status_cell_test : public ::testing::Test {
 protected:
  ui::testing::table_texts_t texts{{{"tq.status.tooltip.privacy", "Privacy on"},
                                    {"tq.status.tooltip.privacy_disabled", "Privacy off"},
                                    {"tq.status.tooltip.recording", "Recording"},
                                    {"tq.status.tooltip.hdd", "Disk"},
                                    {"tq.status.tooltip.busy", "Network"}}};
  ui::status_cell_t cell{texts};
};

TEST_F(status_cell_test, progress_below_one_hundred_shows_the_bar_and_one_hundred_ends_it) {
  cell.show();
  cell.received_files();
  EXPECT_TRUE(cell.file_waiting());
  EXPECT_TRUE(cell.waiting_timer_runs());
  EXPECT_TRUE(cell.file_button().isVisible());
  const int before = cell.file_button().y();
  cell.file_progress(99);
  EXPECT_FALSE(cell.waiting_timer_runs());
  EXPECT_TRUE(cell.progress_shown());
  EXPECT_EQ(cell.progress_value(), 99);
  EXPECT_EQ(cell.file_button().y(), before + 4);
  cell.file_progress(100);
  EXPECT_FALSE(cell.progress_shown());
  EXPECT_FALSE(cell.file_waiting());
  EXPECT_FALSE(cell.file_button().isVisible());
}

TEST_F(status_cell_test, progress_without_waiting_files_shows_the_bar_only) {
  cell.show();
  cell.file_progress(10);
  EXPECT_TRUE(cell.progress_shown());
  EXPECT_FALSE(cell.file_button().isVisible());
}

TEST_F(status_cell_test, files_waiting_twice_keep_one_timer_and_cancel_ends_everything) {
  cell.show();
  cell.received_files();
  cell.received_files();
  EXPECT_TRUE(cell.waiting_timer_runs());
  cell.file_progress(20);
  cell.clipboard_files_cancelled();
  EXPECT_FALSE(cell.waiting_timer_runs());
  EXPECT_FALSE(cell.progress_shown());
  EXPECT_FALSE(cell.file_waiting());
}

TEST_F(status_cell_test, the_waiting_button_jumps_each_interval) {
  cell.show();
  cell.received_files();
  const int ground = cell.file_button().y();
  int highest = ground;
  ASSERT_TRUE(ui::testing::run_events_until(
      [&] {
        highest = std::min(highest, cell.file_button().y());
        return highest < ground;
      },
      ui::status_cell_t::waiting_interval_ms * 5));
}

TEST_F(status_cell_test, without_indicators_only_the_name_and_the_disconnect_button_show) {
  cell.show();
  cell.received_files();
  cell.show_indicators(false);
  EXPECT_FALSE(cell.file_button().isVisible());
  EXPECT_FALSE(cell.connection_button().isVisible());
  EXPECT_TRUE(cell.disconnect_button().isVisible());
  EXPECT_EQ(cell.text_x(), 6);
  EXPECT_TRUE(cell.tooltip_at(ui::status_privacy_rect.center()).isEmpty());
  cell.show_indicators(true);
  EXPECT_EQ(cell.text_x(), 76);
  EXPECT_TRUE(cell.file_button().isVisible());
}

TEST_F(status_cell_test, each_region_has_its_tooltip_and_recording_joins_the_privacy_one) {
  EXPECT_EQ(cell.tooltip_at(ui::status_disk_rect.center()), "Disk");
  EXPECT_EQ(cell.tooltip_at(ui::status_network_rect.center()), "Network");
  EXPECT_EQ(cell.tooltip_at({200, 3}), "");
  struct {
    bool privacy;
    bool recording;
    const char* expected;
  } rows[] = {{false, false, "Privacy off"},
              {false, true, "Privacy off\n\nRecording"},
              {true, false, "Privacy on"},
              {true, true, "Privacy on\n\nRecording"}};
  for (const auto& row : rows) {
    cell.set_privacy(row.privacy);
    cell.set_recording(row.recording);
    EXPECT_EQ(cell.tooltip_at(ui::status_privacy_rect.center()), row.expected);
  }
}

TEST_F(status_cell_test, the_buttons_ask_through_their_actions) {
  int info = 0, files = 0, ends = 0;
  cell.set_actions({[&] { ++info; }, [&] { ++files; }, [&] { ++ends; }});
  cell.show();
  cell.received_files();
  QTest::mouseClick(&cell.connection_button(), Qt::LeftButton);
  QTest::mouseClick(&cell.file_button(), Qt::LeftButton);
  QTest::mouseClick(&cell.disconnect_button(), Qt::LeftButton);
  EXPECT_EQ(info, 1);
  EXPECT_EQ(files, 1);
  EXPECT_EQ(ends, 1);
}

}  // namespace
