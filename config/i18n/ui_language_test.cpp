#include "config/i18n/ui_language.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "config/builtin/builtin_defaults.h"
#include "config/store/config_test_util.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"

namespace {

using config_test::read_text;
using config_test::str;
using config_test::text;
using config_test::write_text;

// Built-in defaults at 1 and the per-user file at 7, as the interface roles
// load them.
class ui_language_test : public ::testing::Test {
 protected:
  void TearDown() override { config_test::forget_file_mutex(user_conf()); }

  std::string user_conf() const { return dir_ / "user.conf"; }

  std::unique_ptr<config::config_provider_t> make_provider(const std::string& user_text,
                                                           bool with_user_file = true) {
    auto provider = std::make_unique<config::config_provider_t>();
    provider->add_layer(config::config_location_defaults,
                        std::make_unique<config::config_text_layer_t>(defaults_.resource()));
    if (with_user_file) {
      if (!user_text.empty()) write_text(user_conf(), user_text);
      provider->add_layer(config::config_location_user,
                          std::make_unique<config::config_file_layer_t>(text(user_conf()), false));
    }
    return provider;
  }

  config_test::temp_dir_t dir_;
  config::builtin_text_t defaults_ = config::config_builtin_defaults();
};

TEST_F(ui_language_test, choice_and_what_is_written) {
  struct case_t {
    const char* name;
    std::string user_text;  // the per-user file before the start
    const char* explicit_language;
    const char* system_language;
    const char* expected;
    const char* written;  // "tq.ui.lang" in the file afterwards; null: file unchanged
  };
  const case_t cases[] = {
      {"first start", "", "", "en", "en", "en"},
      {"chosen by the user", "tq.ui.lang=pt_BR\ntq.ui.lang.auto=false\n", "", "en", "pt-br",
       nullptr},
      {"automatic, already the system's", "tq.ui.lang=en\ntq.ui.lang.auto=true\n", "", "en", "en",
       nullptr},
      {"automatic, system changed", "tq.ui.lang=de\ntq.ui.lang.auto=true\n", "", "en", "en", "en"},
      {"not automatic but empty", "tq.ui.lang=\ntq.ui.lang.auto=false\n", "", "en", "en", "en"},
      {"other system language", "", "", "fr_CA", "fr-ca", "fr_CA"},
      {"explicit language", "tq.ui.lang=de\ntq.ui.lang.auto=true\n", "IT_it", "en", "it-it",
       nullptr},
      {"unreadable auto flag", "tq.ui.lang=de\ntq.ui.lang.auto=yes\n", "", "en", "en", "en"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(user_conf().c_str());
    auto provider = make_provider(c.user_text);
    const std::string before = read_text(user_conf());
    base::string_t language =
        app::choose_ui_language(*provider, c.explicit_language, c.system_language);
    EXPECT_EQ(str(language), c.expected);
    const std::string after = read_text(user_conf());
    if (c.written == nullptr) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_NE(after.find(std::string("tq.ui.lang=") + c.written + "\n"), std::string::npos)
          << after;
    }
  }
}

TEST_F(ui_language_test, a_language_forced_by_policy_wins) {
  // The managed policy forces "tq.ui.lang"; the user's file follows the
  // system. The system language is still written to the user's file, but
  // the interface comes up in the forced language.
  const struct {
    const char* name;
    const char* policy;
    const char* expected;
  } cases[] = {
      {"language forced", "tq.ui.lang=fr_FR\n", "fr-fr"},
      {"both keys forced", "tq.ui.lang=fr_FR\ntq.ui.lang.auto=false\n", "fr-fr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(user_conf().c_str());
    auto provider = make_provider("tq.ui.lang=de\ntq.ui.lang.auto=true\n");
    provider->add_layer(config::config_location_managed_overrides,
                        std::make_unique<config::config_text_layer_t>(
                            c.policy, static_cast<uint32_t>(std::strlen(c.policy))));
    EXPECT_EQ(str(app::choose_ui_language(*provider, "", "en")), c.expected);
  }
}

TEST_F(ui_language_test, failed_write_keeps_the_system_language) {
  // No per-user layer: the write goes nowhere, the choice stands.
  auto provider = make_provider("", false);
  EXPECT_EQ(str(app::choose_ui_language(*provider, "", "de")), "de");
  base::string_t stored;
  ASSERT_TRUE(provider->get("tq.ui.lang", stored));
  EXPECT_EQ(str(stored), "");
}

TEST_F(ui_language_test, later_setting_changes_do_not_reach_the_choice) {
  auto provider = make_provider("tq.ui.lang=de\ntq.ui.lang.auto=false\n");
  app::ui_texts_t texts(*provider, "", [](const std::string&) {
    return std::unique_ptr<platform::i_string_bundle_t>();
  });
  EXPECT_EQ(str(texts.language()), "de");
  provider->set(config::config_location_user, "tq.ui.lang", "fr");
  EXPECT_EQ(str(texts.language()), "de");
}

TEST(ui_language, normalised) {
  const std::map<std::string, std::string> cases = {
      {"pt_BR", "pt-br"}, {"EN", "en"}, {"zh_Hant_TW", "zh-hant-tw"}, {"", ""}, {"de", "de"}};
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(str(app::normalized_ui_language(text(given))), expected) << given;
  }
}

// Answers from a map and records the language it was made for.
class fake_bundle_t : public platform::i_string_bundle_t {
 public:
  explicit fake_bundle_t(std::map<std::string, std::string> texts) : texts_(std::move(texts)) {}
  std::string localized_string(const std::string& key) const override {
    auto found = texts_.find(key);
    return found != texts_.end() ? found->second : key;
  }

 private:
  std::map<std::string, std::string> texts_;
};

TEST_F(ui_language_test, texts_follow_the_chosen_language) {
  auto provider = make_provider("tq.ui.lang=de_DE\ntq.ui.lang.auto=false\n");
  std::string bundle_language;
  app::ui_texts_t texts(*provider, "", [&](const std::string& language) {
    bundle_language = language;
    return std::make_unique<fake_bundle_t>(
        std::map<std::string, std::string>{{"tq.country.de", "Deutschland"}});
  });
  EXPECT_EQ(str(texts.language()), "de-de");
  EXPECT_EQ(bundle_language, "de-de");
  EXPECT_EQ(str(texts.translate("tq.country.de")), "Deutschland");
  EXPECT_EQ(str(texts.translate("tq.some.missing_key")), "tq.some.missing_key");
  base::url_t help = texts.link("tq.connect.share.help.href");
  EXPECT_EQ(str(help.component(base::url_path)), "/de-de/share");
  EXPECT_TRUE(texts.link("tq.report.email").is_invalid());
}

TEST_F(ui_language_test, shipped_tables_answer_by_default) {
  const std::string strings = KORVANE_RESOURCES_DIR "/strings";
  ::setenv(platform::strings_dir_variable, strings.c_str(), 1);
  auto provider = make_provider("");
  app::ui_texts_t texts(*provider, "");
  ::unsetenv(platform::strings_dir_variable);
  EXPECT_EQ(str(texts.language()), "en");
  EXPECT_EQ(str(texts.translate("tq.country.ad")), "Andorra");
  EXPECT_EQ(str(texts.translate("tq.some.missing_key")), "tq.some.missing_key");
  EXPECT_NE(read_text(user_conf()).find("tq.ui.lang=en\n"), std::string::npos);
}

}  // namespace

namespace {

int high_resolution_calls = 0;
bool high_resolution_flag = false;
void record_high_resolution(bool on) {
  ++high_resolution_calls;
  high_resolution_flag = on;
}

TEST(ui_language, pictures_in_2x_above_96_dpi) {
  struct case_t {
    int dpi_x;
    int dpi_y;
    bool high;
  };
  const case_t cases[] = {{96, 96, false}, {192, 192, true}, {97, 96, true},
                          {96, 144, true}, {0, 0, false},    {72, 72, false}};
  for (const case_t& c : cases) {
    high_resolution_calls = 0;
    high_resolution_flag = !c.high;
    EXPECT_EQ(app::settle_picture_resolution(c.dpi_x, c.dpi_y, record_high_resolution), c.high);
    EXPECT_EQ(high_resolution_calls, 1);
    EXPECT_EQ(high_resolution_flag, c.high) << c.dpi_x << "x" << c.dpi_y;
  }
}

}  // namespace
