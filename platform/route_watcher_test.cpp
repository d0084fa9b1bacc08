#include "platform/route_watcher.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(route_watcher, status_from_the_route_tables) {
  const std::string header = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n";
  EXPECT_EQ(
      path_status_from_routes(header + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\n", ""),
      path_satisfied);
  EXPECT_EQ(
      path_status_from_routes(header + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n", ""),
      path_unsatisfied);
  const std::string zero(32, '0');
  const std::string v6_default =
      zero + " 00 " + zero +
      " 00 fe800000000000000000000000000001 00000400 00000000 00000000 00000003 wlan0\n";
  EXPECT_EQ(path_status_from_routes(header, v6_default), path_satisfied);
  const std::string v6_unreachable =
      zero + " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200 lo\n";
  EXPECT_EQ(path_status_from_routes(header, v6_unreachable), path_unsatisfied);
}

TEST(route_watcher, reports_once_at_start) {
  route_watcher_t watcher;
  std::atomic<int> reports{0};
  if (!watcher.start([&](std::uint32_t) { ++reports; })) GTEST_SKIP() << "no netlink here";
  for (int i = 0; i < 200 && reports == 0; ++i) usleep(5000);
  watcher.stop();
  EXPECT_GE(reports.load(), 1);
}

}  // namespace
}  // namespace platform
