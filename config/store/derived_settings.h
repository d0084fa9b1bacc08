#pragma once
// Answers that several user-interface and core components derive from the
// settings and the installation: whether an alias may be claimed, whether
// the user must sign in, the bandwidth-limit text, and share links and
// invitation texts. No state of their own.

#include <cstdint>

#include "base/strings/string.h"
#include "base/strings/url.h"
#include "base/strings/url_query.h"
#include "config/i18n/translation_source.h"
#include "config/store/app_interfaces.h"

namespace config {
class config_provider_t;
}  // namespace config

namespace app {

// "tq.tqnet.alias" holds an at sign: a name, "@" and a namespace.
bool has_full_alias(config::config_provider_t* provider);
// Only a program installed below "/Applications" claims an alias, and
// only while it has no full alias yet.
bool can_set_alias(config::config_provider_t* provider);

// "tq.account.login_mode" is 1 and the account client is not signed in;
// false without an account client.
bool account_login_forced(i_account_source_t* application, config::config_provider_t* provider);

// The query pairs every shared link carries.
base::url_query_t share_query();
// The link with "utm_medium=app", the share pairs and, when not empty,
// "utm_campaign"; a link that has a query already throws.
base::url_t share_link(const base::url_t& link, const base::string_t& campaign);
// The translated invitation text with the id and the invitation link.
base::string_t share_invitation_text(i_ui_texts_t* application, const base::string_t& id);

// The text begins with "//".
bool starts_with_double_slash(const base::string_t& text);

}  // namespace app
