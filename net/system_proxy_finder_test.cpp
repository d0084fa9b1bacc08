#include "net/system_proxy_finder.h"

#include <gtest/gtest.h>

#include "net/net_test_util.h"

namespace tqnet {
namespace {

struct fixed_source_t : platform::i_proxy_settings_source_t {
  platform::proxy_settings_t settings;
  platform::proxy_settings_t read(const std::string&) override { return settings; }
};

TEST(system_proxy_finder, selection_cases) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    fixed_source_t source;
    system_proxy_finder_t finder(&source);

    // Nothing configured.
    EXPECT_FALSE(finder.search());
    EXPECT_TRUE(finder.is_complete());
    EXPECT_FALSE(finder.http_proxy().is_set());
    EXPECT_FALSE(finder.socks_proxy().is_set());

    // HTTPS wins over HTTP; port 0 gives the defaults.
    source.settings.https_enabled = true;
    source.settings.https_host = "secure";
    source.settings.http_host = "plain";
    source.settings.http_port = 3128;
    source.settings.socks_enabled = true;
    source.settings.socks_host = "sock";
    EXPECT_TRUE(finder.search());
    EXPECT_STREQ(finder.http_proxy().to_string().c_str(), "secure:8080 (http)");
    EXPECT_STREQ(finder.socks_proxy().to_string().c_str(), "sock:1080 (socks)");

    source.settings.https_enabled = false;
    source.settings.socks_enabled = false;
    EXPECT_TRUE(finder.search());
    EXPECT_STREQ(finder.http_proxy().to_string().c_str(), "plain:3128 (http)");
    EXPECT_FALSE(finder.socks_proxy().is_set());

    // A PAC URL gives no result and nothing to wait for.
    source.settings.pac_enabled = true;
    source.settings.pac_url = "http://wpad/wpad.dat";
    EXPECT_FALSE(finder.search());
    EXPECT_TRUE(finder.is_complete());
    EXPECT_FALSE(finder.http_proxy().is_set());

    // Storing the same entries twice.
    server_addr_t http;
    http.kind = "http";
    http.host = "p";
    http.port = 1;
    EXPECT_TRUE(finder.store(http, server_addr_t()));
    EXPECT_FALSE(finder.store(http, server_addr_t()));
    EXPECT_TRUE(finder.is_complete());
  });
}

}  // namespace
}  // namespace tqnet
