#include "rpc/net/service/standalone_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/files/temp_dir_test_util.h"
#include "config/store/config_item.h"
#include "platform/root_test_util.h"

namespace quiver_impl {
namespace {

// The settings files' locks live among this user's objects, below a root of
// the test's own.
class standalone_config : public platform::test::test_root_t {};

TEST_F(standalone_config, defaults_layers_and_file_modes) {
  const std::string text = standalone_defaults();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, 43);

  base::test::temp_dir_t dir;
  const std::string home = dir / "conf";
  standalone_config_t config{base::string_t(home.c_str())};
  base::string_t value;
  ASSERT_TRUE(config.provider().get("tq.tqnet.conn_methods", value));
  EXPECT_EQ(value, "connect:443;connect:80;socks:443;direct:443;direct:80;direct:6568");
  ASSERT_TRUE(config.provider().get("tq.tqnet.ca_certs", value));
  EXPECT_TRUE(value.empty());
  config::config_item_t<std::uint32_t> id(&config.provider(), 6, "tq.tqnet.id");
  EXPECT_EQ(id.get(), 0u);

  // Written to the service file, which then outranks the defaults.
  ASSERT_TRUE(config.provider().set(8, "tq.tqnet.id", "31"));
  config.provider().find_layer(8)->save();
  EXPECT_EQ(id.get(), 31u);

  struct stat st {};
  ASSERT_EQ(::stat(home.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((home + "/service.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(standalone_config, client_name_carries_the_version_and_the_platform_tag) {
  base::version_t version(3, 1, 4, 0, nullptr, nullptr, nullptr, "-beta");
  const struct {
    std::int32_t os;
    const char* name;
  } rows[] = {{0, "quiver_tqnet/3.1.4-beta/unknown"}, {2, "quiver_tqnet/3.1.4-beta/linux"},
              {4, "quiver_tqnet/3.1.4-beta/macos"},   {7, "quiver_tqnet/3.1.4-beta/atvos"},
              {8, "quiver_tqnet/3.1.4-beta"},         {-1, "quiver_tqnet/3.1.4-beta"}};
  for (const auto& row : rows) EXPECT_EQ(standalone_client_name(version, row.os), row.name);
}

}  // namespace
}  // namespace quiver_impl
