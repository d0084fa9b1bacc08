#include "service/security/proxy_password.h"

#include <unistd.h>

#include "service/security/security_test_util.h"

namespace app {
namespace {

class proxy_password_test : public test::security_store_test {
 protected:
  std::string kept() {
    std::string data;
    return secrets_.find(proxy_password_t::item, data) == platform::secret_status_ok ? data
                                                                                     : "(none)";
  }
  platform::memory_secret_store_t secrets_;
};

TEST_F(proxy_password_test, old_forms_move_out_of_every_file_once) {
  const struct {
    const char* plain;
    const char* hex;
    const char* moved;
  } cases[] = {
      {nullptr, "707700", "pw"},  // the text's bytes and its zero byte
      {nullptr, "7077", "pw"},    // without the zero byte
      {"plain pw", "707700", "plain pw"},
      {nullptr, "abc", "(none)"},  // no hexadecimal text: nothing to keep
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    secrets_.remove(proxy_password_t::item);
    if (c.plain) system("tq.tqnet.proxy.pass_plain", c.plain);
    system("tq.tqnet.proxy.pass", c.hex);
    proxy_password_t password(secrets_);
    EXPECT_TRUE(password.migrate(store_));
    EXPECT_EQ(kept(), c.moved);
    const std::string conf = file("system.conf");
    EXPECT_EQ(conf.find("tq.tqnet.proxy.pass"), std::string::npos) << conf;
    EXPECT_EQ(at(config::config_location_system, "tq.tqnet.proxy.pass"), "(missing)");
    // Nothing left to move the next time.
    const int adds = secrets_.adds;
    EXPECT_TRUE(password.migrate(store_));
    EXPECT_EQ(secrets_.adds, adds);
  }
}

TEST_F(proxy_password_test, a_store_that_refuses_leaves_the_old_form) {
  platform::file_secret_store_t foreign(dir_.path() + "/keys",
                                        static_cast<std::uint32_t>(::geteuid()) + 1);
  system("tq.tqnet.proxy.pass_plain", "pw");
  proxy_password_t password(foreign);
  EXPECT_FALSE(password.migrate(store_));
  EXPECT_EQ(at(config::config_location_system, "tq.tqnet.proxy.pass_plain"), "pw");
  EXPECT_TRUE(password.get().size() == 0);
}

TEST_F(proxy_password_test, set_replaces_and_the_empty_password_removes) {
  proxy_password_t password(secrets_);
  EXPECT_EQ(password.get().size(), 0u);
  EXPECT_TRUE(password.set("one"));
  EXPECT_TRUE(password.set("two"));
  const base::auto_blob_t got = password.get();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data()), got.size()), "two");
  EXPECT_TRUE(password.set(""));
  EXPECT_EQ(kept(), "(none)");
  EXPECT_TRUE(password.set(""));
}

}  // namespace
}  // namespace app
