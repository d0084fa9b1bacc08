// The program's link text. Help pages take the user-interface language in
// "${LOCALE}"; the changelog has a fixed language.

#include <cstdint>

#include "base/i18n/link_table.h"

namespace base {

namespace {

constexpr char link_text[] =
    "tq.report.email=report@korvane.com\n"
    "tq.support.email=support@korvane.com\n"
    "tq.connect.powered_by.href=https://www.korvane.com/\n"
    "tq.plugin.download.google_play.needs_review_by_legal.href="
    "https://www.korvane.com/download/android-addon\n"
    "tq.about.ver.privacy.href=https://www.korvane.com/privacy\n"
    "tq.connect.install.href=https://www.korvane.com/download\n"
    "tq.inst.eula.href=https://www.korvane.com/terms\n"
    "tq.share.button.href=https://www.korvane.com/share\n"
    "tq.link.imprint.href=https://www.korvane.com/company#imprint\n"
    "tq.menu.help.href=https://help.korvane.com/\n"
    "tq.connect.link.quick_start_guide.href=https://support.korvane.com/knowledge/quick-start\n"
    "tq.connect.link.korvane_id_and_alias.href="
    "https://support.korvane.com/knowledge/id-and-alias\n"
    "tq.connect.share.invitation.href=https://www.korvane.com/invite\n"
    "tq.connect.share.help.href=https://help.korvane.com/${LOCALE}/share\n"
    "tq.connect.connect.help.href=https://help.korvane.com/${LOCALE}/access\n"
    "tq.alias.backup_alias.href=https://help.korvane.com/${LOCALE}/backup-alias\n"
    "tq.cfg.wol.help_link.href=https://help.korvane.com/${LOCALE}/wol\n"
    "tq.accept.warn.link.href=https://help.korvane.com/${LOCALE}/abuse\n"
    "tq.menu.help.android.href=https://help.korvane.com/${LOCALE}/android\n"
    "tq.menu.battery_opt_settings.android.information.href="
    "https://help.korvane.com/${LOCALE}/android-battery\n"
    "tq.cfg.sec.access.info_link.href=https://support.korvane.com/knowledge/access-control\n"
    "tq.help.error.messages.href=https://help.korvane.com/${LOCALE}/error-messages\n"
    "tq.help.osx.permissions.href=https://help.korvane.com/${LOCALE}/macos-security\n"
    "tq.help.osx.permissions.compability_hint.href="
    "https://support.korvane.com/knowledge/macos-permissions-compatibility\n"
    "tq.about.support.web.href=https://help.korvane.com/\n"
    "tq.connect.svc_osx.help_link.href=https://help.korvane.com/${LOCALE}/korvane-on-macos\n"
    "tq.my.korvane.href=https://my.korvane.com/\n"
    "tq.my.korvane.v2.href=https://my.korvane.com/v2\n"
    "tq.gc_promo.agreement.terms_of_use.href="
    "https://www.google.com/intl/${LOCALE}/chrome/privacy/eula_text.html\n"
    "tq.gc_promo.agreement.privacy_policy.href=https://policies.google.com/privacy?hl=${LOCALE}\n"
    "tq.contact.sales.href=https://www.korvane.com/contact-sales\n"
    "tq.contact.buy.href=https://www.korvane.com/buy\n"
    "tq.register.privacy_policy.href=https://www.korvane.com/privacy\n"
    "tq.abook.item.share.href=https://support.korvane.com/knowledge/share-address-book\n"
    "tq.account.register_account.href="
    "https://my.korvane.com/auth/realms/mykorvane/protocol/openid-connect/registrations"
    "?client_id=mykorvane-frontend&redirect_uri=https%3A%2F%2Fmy.korvane.com%2Fv2%2F"
    "&response_mode=fragment&response_type=code&scope=openid&ui_locales=${LOCALE}\n"
    "tq.account.reset_password.href="
    "https://my.korvane.com/auth/realms/mykorvane/login-actions/reset-credentials"
    "?client_id=mykorvane-frontend\n"
    "tq.account.register.not_possible.href="
    "https://support.korvane.com/knowledge/account-registration\n"
    "tq.account.verify.resend.href=https://my.korvane.com/v2\n"
    "tq.account.delete_account.href=https://support.korvane.com/knowledge/delete-account\n"
    "tq.welcome.user_management.href=https://support.korvane.com/knowledge/user-management\n"
    "tq.welcome.security_layers.href=https://support.korvane.com/knowledge/security-layers\n"
    "tq.welcome.onboarding.href=https://support.korvane.com/knowledge/getting-started\n"
    "tq.welcome.changelog.href=https://www.korvane.com/en/changelog/windows\n"
    "tq.welcome.client_management.href=https://support.korvane.com/knowledge/client-management\n"
    "tq.desk_rt_auto_disconnect.href=https://support.korvane.com/knowledge/auto-disconnect\n"
    "tq.desk_rt_ipc_error.href=https://support.korvane.com/knowledge/ipc-error\n"
    "tq.session_ended_unexpectedly.href="
    "https://support.korvane.com/knowledge/session-ended-unexpectedly\n"
    "tq.tqnet_overload.href=https://support.korvane.com/knowledge/network-overload\n"
    "tq.waiting_for_image_blackscreen.href=https://support.korvane.com/knowledge/black-screen\n"
    "tq.assist.privacy.href=https://www.korvane.com/privacy\n"
    "tq.assist.terms.href=https://www.korvane.com/terms\n";

constexpr uint32_t link_text_size = sizeof(link_text) - 1;
constexpr const char* link_text_data = link_text;
constexpr resource_t link_resource = {1, &link_text_size, &link_text_data};

}  // namespace

const resource_t& builtin_link_text() { return link_resource; }

}  // namespace base
