/*
 * Answers yes-or-no questions from settings and account state, and builds the links and text used
 * for sharing. The account check needs both a setting and a live account service, and says no when
 * either is unavailable.
 */
#include "config/store/derived_settings.h"

#include "base/i18n/translation_format.h"
#include "base/strings/text_number.h"
#include "config/locations/data_locations_paths.h"
#include "config/store/config_item.h"
#include "config/store/config_provider.h"

namespace app {

bool has_full_alias(config::config_provider_t* provider) {
  config::config_item_t<base::string_t> alias(provider, config::config_location_system,
                                              "tq.tqnet.alias");
  return alias.get(config::config_location_any).find("@") != base::string_t::npos;
}

bool can_set_alias(config::config_provider_t* provider) {
  // The null test must come first, because has_full_alias passes the pointer on unchecked.
  if (provider == nullptr || has_full_alias(provider)) return false;
  return runs_from_applications();
}

bool account_login_forced(i_account_source_t* application, config::config_provider_t* provider) {
  if (application == nullptr || provider == nullptr) return false;
  i_account_client_t* account = application->account_service();
  if (account == nullptr) return false;
  base::string_t text;
  provider->get("tq.account.login_mode", text);
  uint32_t mode = 0;
  // A missing key leaves the text empty, and neither that nor a text that is no number forces a
  // login; mode 1 alone goes on to the account's state.
  if (!base::try_string_to_uint32(text, mode) || mode != 1) return false;
  return account->get_account_info().state != 1;
}

base::url_query_t share_query() {
  base::url_query_t query;
  query.add("utm_source", "tqmacos");
  return query;
}

base::url_t share_link(const base::url_t& link, const base::string_t& campaign) {
  base::url_query_t query;
  query.add("utm_medium", "app");
  query.assign(share_query());
  if (!campaign.empty()) query.add("utm_campaign", campaign);
  // Works on a copy, so the caller's link keeps its own query.
  base::url_t result(link);
  result.set_query(query);
  return result;
}

base::string_t share_invitation_text(i_ui_texts_t* application, const base::string_t& id) {
  const char* key = "tq.connect.share.invitation.text";
  const base::string_t translated = application->translate(key);
  // Kept in a local so that the pointer from c_str() stays valid through the formatting call.
  const base::string_t href = application->link("tq.connect.share.invitation.href").to_string("/");
  // The translation comes from a file: it is used as a format only when it
  // takes exactly the two texts.
  return base::format_translation(translated, key, id.c_str(), href.c_str());
}

bool starts_with_double_slash(const base::string_t& text) {
  // The length test guards both index reads: "/" stops there and gives false, "//a" gives true.
  return text.length() >= 2 && text.c_str()[0] == '/' && text.c_str()[1] == '/';
}

}  // namespace app
