#include "platform/proxy_environment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace platform {
namespace {

TEST(proxy_environment, urls) {
  std::string scheme, host;
  std::uint16_t port = 0;
  ASSERT_TRUE(parse_proxy_url("http://user:secret@proxy.lan:3128/", scheme, host, port));
  EXPECT_EQ(scheme, "http");
  EXPECT_EQ(host, "proxy.lan");
  EXPECT_EQ(port, 3128);
  ASSERT_TRUE(parse_proxy_url("socks5h://[fd00::1]:1080", scheme, host, port));
  EXPECT_EQ(host, "fd00::1");
  EXPECT_EQ(port, 1080);
  ASSERT_TRUE(parse_proxy_url("proxy", scheme, host, port));
  EXPECT_EQ(port, 0);
  EXPECT_FALSE(parse_proxy_url("", scheme, host, port));
  EXPECT_FALSE(parse_proxy_url("http://proxy:99999", scheme, host, port));
  EXPECT_FALSE(parse_proxy_url("http://proxy:8o", scheme, host, port));
}

TEST(proxy_environment, no_proxy_lists) {
  EXPECT_TRUE(no_proxy_matches("localhost, .example.com", "boot.example.com"));
  EXPECT_TRUE(no_proxy_matches("example.com", "BOOT.example.com"));
  EXPECT_TRUE(no_proxy_matches("*", "anything"));
  EXPECT_FALSE(no_proxy_matches("example.com", "badexample.com"));
  EXPECT_FALSE(no_proxy_matches("", "boot.example.com"));
}

TEST(proxy_environment, variables_fill_the_settings) {
  std::map<std::string, std::string> env = {{"HTTPS_PROXY", "http://secure:8443"},
                                            {"http_proxy", "http://plain:3128"},
                                            {"all_proxy", "socks5://sock:0"}};
  environment_proxy_source_t source([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  proxy_settings_t s = source.read("relay.test");
  EXPECT_TRUE(s.https_enabled);
  EXPECT_EQ(s.https_host, "secure");
  EXPECT_EQ(s.https_port, 8443);
  EXPECT_EQ(s.http_host, "plain");
  EXPECT_TRUE(s.socks_enabled);
  EXPECT_EQ(s.socks_host, "sock");
  EXPECT_FALSE(s.pac_enabled);
  env["no_proxy"] = ".test";
  s = source.read("relay.test");
  EXPECT_FALSE(s.https_enabled);
  EXPECT_TRUE(s.http_host.empty());
  EXPECT_FALSE(s.socks_enabled);
}

}  // namespace
}  // namespace platform
