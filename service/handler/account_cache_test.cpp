#include "service/handler/account_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>

#include "net/net_test_util.h"
#include "service/core/service_core.h"
#include "service/core/service_messages.h"
#include "service/handler/message_handler.h"

namespace app {
namespace {

base::auto_blob_t blob_of(const char* text) {
  return base::auto_blob_t(text, static_cast<std::uint32_t>(std::strlen(text)));
}
std::string text_of(const base::auto_blob_t& token) {
  return token.size() == 0 ? std::string()
                           : std::string(reinterpret_cast<const char*>(token.data()), token.size());
}

class fake_component_t : public i_account_interface_t {
 public:
  account::account_info_t current() override {
    account::account_info_t info;
    info.state = 1;
    info.token = blob_of("from-component");
    return info;
  }
  void take(std::uint32_t user, const account::account_info_t& info) override {
    taken = std::to_string(user) + " " + text_of(info.token);
  }
  std::string taken;
};

// A directory whose users 5 and 7 may have a running component.
class fake_directory_t : public i_account_directory_t {
 public:
  std::shared_ptr<i_user_account_t> user_object(std::uint32_t, bool& made) override {
    made = false;
    return {};
  }
  std::shared_ptr<i_account_interface_t> find_interface(std::uint32_t user) override {
    return user == 7 && component_on ? component : nullptr;
  }
  bool component_on = true;
  std::shared_ptr<fake_component_t> component = std::make_shared<fake_component_t>();
};

account::account_info_t signed_in(const char* token) {
  account::account_info_t info;
  info.state = 1;
  info.token = blob_of(token);
  return info;
}

TEST(account_cache, reads_the_cache_then_the_component_and_never_on_a_type_one_relay) {
  account_cache_t cache;
  fake_directory_t directory;
  fake_component_t* component = directory.component.get();
  cache.set(5, signed_in("cached"), nullptr);
  account::account_info_t out;
  EXPECT_FALSE(cache.get(5, out, true, nullptr));
  EXPECT_TRUE(out.token.size() == 0);
  ASSERT_TRUE(cache.get(5, out, false, nullptr));
  EXPECT_STREQ(text_of(out.token).c_str(), "cached");
  // No entry: the component's own information, or nothing without one.
  ASSERT_TRUE(cache.get(7, out, false, component));
  EXPECT_STREQ(text_of(out.token).c_str(), "from-component");
  EXPECT_FALSE(cache.get(8, out, false, nullptr));
  // The last process of user 5 went.
  cache.drop(5);
  EXPECT_FALSE(cache.get(5, out, false, nullptr));
}

TEST(account_cache, a_set_reaches_the_component_the_cache_and_the_users_session_hosts_only) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    account_cache_t cache;
    fake_directory_t directory;
    session_entry_t mine, other, silent;
    mine.user_id = 7;
    mine.fiber = fiber::current();
    other.user_id = 8;
    other.fiber = fiber::current();
    silent.user_id = 7;  // takes no messages
    const std::list<session_entry_t*> sessions{&other, &silent, &mine};
    const auto token = [](std::uint32_t ms) -> std::string {
      const fiber::msg_ref_t msg = tqnet::test::receive_matching(
          [](const fiber::msg_ref_t& m) { return fiber::msg_cast<account_token_msg_t>(m); }, ms);
      auto* pushed = fiber::msg_cast<account_token_msg_t>(msg);
      return pushed ? std::string("[") + pushed->token.c_str() + "]" : "none";
    };

    set_account_info(cache, directory, 7, signed_in("new"), false, sessions);
    EXPECT_EQ(directory.component->taken, "7 new");
    EXPECT_EQ(token(2000), "[new]");
    EXPECT_EQ(token(100), "none");

    // Without a component the cache and the hosts still learn it.
    directory.component_on = false;
    set_account_info(cache, directory, 7, signed_in("second"), false, sessions);
    EXPECT_EQ(token(2000), "[second]");
    // On a type-one relay the hosts get an empty token.
    push_account_token(cache, directory, 7, true, sessions);
    EXPECT_EQ(token(2000), "[]");
    EXPECT_EQ(token(100), "none");
    // Pushing leaves the cached token whole (its bytes are shared).
    push_account_token(cache, directory, 7, false, sessions);
    EXPECT_EQ(token(2000), "[second]");
    ASSERT_NE(cache.find(7), nullptr);
    EXPECT_STREQ(text_of(cache.find(7)->token).c_str(), "second");
  });
}

TEST(account_cache, the_core_reads_the_users_information_through_its_message_handler) {
  auto directory = std::make_shared<fake_directory_t>();
  message_handler_options_t options;
  options.accounts = directory;
  service_options_t with_handler;
  with_handler.links = make_message_handler(options);
  service_core_t core(nullptr, false, base::upid_t(base::current_pid()), with_handler);
  account::account_info_t out;
  ASSERT_TRUE(core.get_account_info(7, out));
  EXPECT_STREQ(text_of(out.token).c_str(), "from-component");
  EXPECT_FALSE(core.get_account_info(5, out));
  EXPECT_TRUE(out.token.size() == 0);
  // Without a message handler the core knows no account.
  service_core_t bare(nullptr, false, base::upid_t(base::current_pid()), service_options_t());
  EXPECT_FALSE(bare.get_account_info(7, out));
}

}  // namespace
}  // namespace app
