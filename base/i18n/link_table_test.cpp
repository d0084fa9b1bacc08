#include "base/i18n/link_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/i18n/translation_table.h"
#include "base/logging/log_test_util.h"

namespace {

using base::link_table_t;
using base::string_t;
using base::url_t;

std::string part(const url_t& url, uint32_t number) {
  return url.has_component(number) ? url.component(number).c_str() : "(none)";
}

TEST(link_table, language_fills_the_first_placeholder) {
  struct case_t {
    const char* language;
    const char* address;
    const char* path;
  };
  const case_t cases[] = {
      {"de", "https://help.korvane.com/${LOCALE}/share", "/de/share"},
      {"pt-br", "https://help.korvane.com/${LOCALE}/share", "/pt-br/share"},
      {"", "https://help.korvane.com/${LOCALE}/share", "/share"},
      {"fr", "https://help.korvane.com/${LOCALE}/x/${LOCALE}", "/fr/x/${LOCALE}"},
      {"de", "  https://help.korvane.com/plain  ", "/plain"},
  };
  for (const case_t& c : cases) {
    link_table_t table(string_t("a.href=") + c.address, c.language);
    EXPECT_EQ(part(table.find("a.href"), base::url_path), c.path) << c.language << c.address;
  }
}

TEST(link_table, which_lines_make_entries) {
  struct case_t {
    const char* line;
    bool entered;
  };
  const case_t cases[] = {
      {"a.href=https://www.korvane.com/x", true},
      {" a.href = https://www.korvane.com/x", true},
      // The name must end in ".href".
      {"a=https://www.korvane.com/x", false},
      {"a.href.b=https://www.korvane.com/x", false},
      {"tq.report.email=report@korvane.com", false},
      // Secure scheme only, spelled exactly.
      {"a.href=http://www.korvane.com/x", false},
      {"a.href=HTTPS://www.korvane.com/x", false},
      {"a.href=ftp://www.korvane.com/x", false},
      // A host with the product word must end in the maker's domain ending.
      {"a.href=https://help.korvane.com/", true},
      {"a.href=https://korvane.com.evil.example/", false},
      {"a.href=https://korvane.net/", false},
      {"a.href=https://korvane/", false},
      // Any other host is fine when secure.
      {"a.href=https://policies.google.com/privacy?hl=de", true},
      {"a.href=http://policies.google.com/privacy", false},
      // Unparsable, or without scheme or host.
      {"a.href=", false},
      {"a.href=not a url", false},
      {"a.href=//www.korvane.com/x", false},
      {"a.href=https:///x", false},
      {"a.href=https://www.korvane.com:99999/", false},
  };
  for (const case_t& c : cases) {
    link_table_t table(c.line, "en");
    EXPECT_EQ(table.count(), c.entered ? 1u : 0u) << c.line;
  }
}

TEST(link_table, first_address_of_a_name_wins) {
  link_table_t table("a.href=https://www.korvane.com/first\na.href=https://www.korvane.com/second",
                     "en");
  EXPECT_EQ(table.count(), 1u);
  EXPECT_EQ(part(table.find("a.href"), base::url_path), "/first");
  EXPECT_FALSE(table.insert("a.href", url_t("https://www.korvane.com/third")));
  EXPECT_TRUE(table.insert("b.href", url_t("https://www.korvane.com/third")));
}

TEST(link_table, builtin_links) {
  link_table_t table(base::resource_text(base::builtin_link_text()), "pt-br");
  EXPECT_EQ(table.count(), 49u);
  EXPECT_EQ(part(table.find("tq.connect.share.help.href"), base::url_path), "/pt-br/share");
  EXPECT_EQ(part(table.find("tq.connect.svc_osx.help_link.href"), base::url_path),
            "/pt-br/korvane-on-macos");
  EXPECT_EQ(part(table.find("tq.welcome.changelog.href"), base::url_path), "/en/changelog/windows");
  EXPECT_EQ(part(table.find("tq.link.imprint.href"), base::url_fragment), "imprint");
  EXPECT_EQ(part(table.find("tq.gc_promo.agreement.terms_of_use.href"), base::url_path),
            "/intl/pt-br/chrome/privacy/eula_text.html");
  EXPECT_EQ(part(table.find("tq.gc_promo.agreement.privacy_policy.href"), base::url_query),
            "hl=pt-br");

  url_t registration = table.find("tq.account.register_account.href");
  EXPECT_EQ(part(registration, base::url_path),
            "/auth/realms/mykorvane/protocol/openid-connect/registrations");
  std::string query = part(registration, base::url_query);
  EXPECT_NE(query.find("client_id=mykorvane-frontend"), std::string::npos) << query;
  EXPECT_NE(query.find("ui_locales=pt-br"), std::string::npos) << query;
  EXPECT_NE(query.find("scope=openid"), std::string::npos) << query;

  // The invitation link gets tracking parameters added, so it has no query.
  EXPECT_FALSE(table.find("tq.connect.share.invitation.href").has_component(base::url_query));
}

class link_table_log : public base::test::log_fixture {};

TEST_F(link_table_log, malformed_lines_log_an_error_skipped_names_nothing) {
  link_table_t table(
      "tq.report.email=report@korvane.com\nno equals here\n"
      "a.href=http://www.korvane.com/\n",
      "en");
  EXPECT_EQ(table.count(), 0u);
  std::string log = contents();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("error"), std::string::npos) << log;
  EXPECT_NE(log.find("no equals here"), std::string::npos) << log;
}

TEST_F(link_table_log, unknown_name_gives_the_empty_url_and_a_warning) {
  link_table_t table(base::resource_text(base::builtin_link_text()), "en");
  url_t missing = table.find("tq.report.email");
  EXPECT_TRUE(missing.is_invalid());
  EXPECT_FALSE(missing.has_component(base::url_scheme));
  std::string log = contents();
  EXPECT_NE(log.find("warning"), std::string::npos) << log;
  EXPECT_NE(log.find("tq.report.email"), std::string::npos) << log;
}

}  // namespace
