#include "net/path_monitor.h"

#include <gtest/gtest.h>

#include <vector>

namespace tqnet {
namespace {

struct recording_listener_t : i_connectivity_listener_t {
  std::vector<std::uint32_t> values;
  void on_connectivity_changed(std::uint32_t value) override { values.push_back(value); }
};

TEST(path_monitor, mapping_table) {
  const struct {
    std::uint32_t status;
    bool used;
    std::uint32_t value;
  } table[] = {{0, true, 0}, {1, true, 3},  {2, true, 0},
               {3, true, 2}, {4, false, 0}, {99, false, 0}};
  for (const auto& row : table) {
    std::uint32_t value = 77;
    EXPECT_EQ(map_path_status(row.status, value), row.used) << row.status;
    if (row.used) {
      EXPECT_EQ(value, row.value) << row.status;
    }
  }
}

TEST(path_monitor, reports_changes_only) {
  recording_listener_t listener;
  network_monitor_t monitor(&listener);
  monitor.on_path_status(1);  // online already: nothing
  monitor.on_path_status(2);
  monitor.on_path_status(2);
  monitor.on_path_status(0);  // also 0: nothing
  monitor.on_path_status(7);  // ignored
  monitor.on_path_status(3);
  monitor.on_path_status(1);
  EXPECT_EQ(listener.values, (std::vector<std::uint32_t>{0, 2, 3}));
  EXPECT_EQ(monitor.last_value(), 3u);
}

TEST(path_monitor, starts_on_this_machine) {
  recording_listener_t listener;
  network_monitor_t monitor(&listener);
  EXPECT_TRUE(monitor.start());
}

}  // namespace
}  // namespace tqnet
