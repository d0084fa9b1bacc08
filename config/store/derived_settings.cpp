#include "config/store/derived_settings.h"

#include "base/i18n/translation_format.h"
#include "base/strings/text_number.h"
#include "base/strings/text_split.h"
#include "config/locations/data_locations_paths.h"
#include "config/store/config_item.h"
#include "config/store/config_provider.h"

namespace app {

namespace {

constexpr uint32_t unset = 0xFFFFFFFFu;
constexpr const char* enable_key = "enable_bandwidth_limit=";
constexpr const char* limit_key = "limit_after=";

bool starts_with(const base::string_t& text, const char* prefix) { return text.find(prefix) == 0; }

}  // namespace

bool has_full_alias(config::config_provider_t* provider) {
  config::config_item_t<base::string_t> alias(provider, config::config_location_system,
                                              "tq.tqnet.alias");
  return alias.get(config::config_location_any).find("@") != base::string_t::npos;
}

bool can_set_alias(config::config_provider_t* provider) {
  if (provider == nullptr || has_full_alias(provider)) return false;
  return runs_from_applications();
}

bool account_login_forced(i_account_source_t* application, config::config_provider_t* provider) {
  if (application == nullptr || provider == nullptr) return false;
  account_client_t* account = application->account_service();
  if (account == nullptr) return false;
  base::string_t text;
  provider->get("tq.account.login_mode", text);
  uint32_t mode = 0;
  if (!base::try_string_to_uint32(text, mode) || mode != 1) return false;
  return account->get_account_info().state != 1;
}

bool parse_bandwidth_limit(const base::string_t& text, uint32_t& enable, uint32_t& limit_after) {
  if (text.find(enable_key) == base::string_t::npos ||
      text.find(limit_key) == base::string_t::npos) {
    return false;
  }
  base::data::array_t<base::string_t> pieces;
  base::split(text, ',', false, pieces);
  if (pieces.size() != 2) return false;
  enable = unset;
  limit_after = unset;
  for (const base::string_t& piece : pieces) {
    uint32_t* target = nullptr;
    if (starts_with(piece, enable_key)) {
      target = &enable;
    } else if (starts_with(piece, limit_key)) {
      target = &limit_after;
    } else {
      continue;
    }
    const base::string_t number = piece.substr(piece.find("=") + 1);
    if (!base::try_string_to_uint32(number, *target)) return false;
  }
  return enable != unset && limit_after != unset;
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
  base::url_t result(link);
  result.set_query(query);
  return result;
}

base::string_t share_invitation_text(i_ui_texts_t* application, const base::string_t& id) {
  const char* key = "tq.connect.share.invitation.text";
  const base::string_t translated = application->translate(key);
  const base::string_t href = application->link("tq.connect.share.invitation.href").to_string("/");
  // The translation comes from a file: it is used as a format only when it
  // takes exactly the two texts.
  return base::format_translation(translated, key, id.c_str(), href.c_str());
}

bool starts_with_double_slash(const base::string_t& text) {
  return text.length() >= 2 && text.c_str()[0] == '/' && text.c_str()[1] == '/';
}

}  // namespace app
