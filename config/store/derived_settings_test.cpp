#include "config/store/derived_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/error/exception.h"
#include "config/store/config_provider.h"
#include "config/store/text_layer.h"
#include "platform/executable.h"

namespace {

std::string str(const base::string_t& text) { return std::string(text.c_str(), text.length()); }

// A provider with one settings text at location 6.
std::unique_ptr<config::config_provider_t> provider_with(const std::string& text) {
  auto provider = std::make_unique<config::config_provider_t>();
  provider->add_layer(config::config_location_system,
                      std::make_unique<config::config_text_layer_t>(
                          text.data(), static_cast<uint32_t>(text.size())));
  return provider;
}

TEST(alias, full_alias_has_an_at_sign_and_blocks_claiming) {
  auto full = provider_with("tq.tqnet.alias=desk@corp\n");
  auto bare = provider_with("tq.tqnet.alias=desk\n");
  EXPECT_TRUE(app::has_full_alias(full.get()));
  EXPECT_FALSE(app::has_full_alias(bare.get()));

  platform::set_executable_path_override("/Applications/Korvane.app/Contents/MacOS/korvane");
  EXPECT_FALSE(app::can_set_alias(full.get()));
  EXPECT_TRUE(app::can_set_alias(bare.get()));
  EXPECT_FALSE(app::can_set_alias(nullptr));
  platform::set_executable_path_override("/opt/korvane/korvane");
  EXPECT_FALSE(app::can_set_alias(bare.get()));
  platform::set_executable_path_override(std::nullopt);
}

class fake_account_t : public app::i_account_client_t {
 public:
  account::account_info_t get_account_info() override { return info; }
  account::account_info_t info;
};

class fake_application_t : public app::i_account_source_t {
 public:
  app::i_account_client_t* account_service() override { return account; }
  app::i_account_client_t* account = nullptr;
};

TEST(account_login_forced, needs_mode_one_and_no_signed_in_account) {
  fake_account_t account;
  fake_application_t application;
  struct case_t {
    const char* mode;
    bool has_account;
    uint8_t state;
    bool forced;
  } cases[] = {
      {"1", true, 0, true},  {"1", true, 1, false}, {"1", true, 2, true},    {"#1", true, 0, true},
      {"0", true, 0, false}, {"2", true, 0, false}, {"one", true, 0, false}, {"1", false, 0, false},
  };
  for (const case_t& c : cases) {
    auto provider = provider_with(std::string("tq.account.login_mode=") + c.mode + "\n");
    account.info.state = c.state;
    application.account = c.has_account ? &account : nullptr;
    EXPECT_EQ(app::account_login_forced(&application, provider.get()), c.forced)
        << c.mode << " " << c.has_account << " " << int(c.state);
  }
  auto empty = provider_with("");
  application.account = &account;
  EXPECT_FALSE(app::account_login_forced(&application, empty.get()));
}

TEST(share_link, sets_medium_source_and_campaign) {
  const base::url_t link("https://www.korvane.com/help");
  EXPECT_EQ(str(app::share_link(link, "menu").to_string("/")),
            "https://www.korvane.com/help?utm_medium=app&utm_source=tqmacos&utm_campaign=menu");
  EXPECT_EQ(str(app::share_link(link, "").to_string("/")),
            "https://www.korvane.com/help?utm_medium=app&utm_source=tqmacos");
  EXPECT_EQ(str(app::share_query().to_string()), "utm_source=tqmacos");
  // A link with a query of its own cannot take the share query.
  EXPECT_THROW(app::share_link(base::url_t("https://www.korvane.com/x?a=1"), "c"),
               base::exception_t);
}

class fake_texts_t : public app::i_ui_texts_t {
 public:
  base::string_t translate(const char* key) override {
    return std::string(key) == "tq.connect.share.invitation.text" ? invitation
                                                                  : base::string_t(key);
  }
  base::url_t link(const char* name) override {
    return std::string(name) == "tq.connect.share.invitation.href"
               ? base::url_t("https://www.korvane.com/join")
               : base::url_t();
  }
  const base::string_t& language() const override { return language_; }

  base::string_t invitation;
  base::string_t language_ = "en";
};

TEST(share_invitation_text, formats_the_id_and_the_link_into_the_translation) {
  fake_texts_t texts;
  texts.invitation = "Connect to %s at %s";
  EXPECT_EQ(str(app::share_invitation_text(&texts, "123 456 789")),
            "Connect to 123 456 789 at https://www.korvane.com/join");
  texts.invitation = "%2$s: %1$s";
  EXPECT_EQ(str(app::share_invitation_text(&texts, "42")), "https://www.korvane.com/join: 42");
}

TEST(share_invitation_text, a_translation_with_other_conversions_is_not_used_as_format) {
  fake_texts_t texts;
  for (const char* bad : {"%s %s %s", "%s %n", "%d %s", "only %s"}) {
    texts.invitation = bad;
    EXPECT_EQ(str(app::share_invitation_text(&texts, "42")), "tq.connect.share.invitation.text")
        << bad;
  }
}

TEST(starts_with_double_slash, needs_two_leading_slashes) {
  EXPECT_TRUE(app::starts_with_double_slash("//server/share"));
  EXPECT_TRUE(app::starts_with_double_slash("//"));
  EXPECT_FALSE(app::starts_with_double_slash("/"));
  EXPECT_FALSE(app::starts_with_double_slash("/a/"));
  EXPECT_FALSE(app::starts_with_double_slash(""));
  EXPECT_FALSE(app::starts_with_double_slash("a//"));
}

}  // namespace
