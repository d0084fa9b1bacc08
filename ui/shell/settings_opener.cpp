/*
 * Gathers into one settings_context_t what the settings pages need from the frontend, the shell
 * and the helper tool, and answers requests to open the account window, the help page and the
 * permissions window. context() settles some things once, such as the permission grants and
 * whether an install entry exists, and wraps the rest in callbacks that look at link_ again when
 * they run. Many of those callbacks capture this, so the opener has to outlive the contexts it
 * hands out. They test link_.frontend or link_.shell at the time of the call, since either can be
 * null then.
 */
#include "ui/shell/settings_opener.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <thread>

#include "app/frontend/frontend.h"
#include "app/platform/command_runner.h"
#include "app/platform/external_commands.h"
#include "app/platform/helper_tool_client.h"
#include "config/i18n/ui_language.h"
#include "config/store/derived_settings.h"
#include "ui/settings/protected_writer.h"
#include "ui/widgets/client_config.h"
#include "ui/widgets/ui_text.h"

namespace ui {

void settings_opener_t::ask_for_account() {
  if (link_.shell) {
    // With no settings the && stops before account_login_forced, and the window opens as not
    // forced.
    link_.shell->open_account(link_.settings != nullptr &&
                              app::account_login_forced(link_.frontend, link_.settings));
  } else {
    logger_.info("The account window is asked for before the settings are known");
  }
}

void settings_opener_t::open_help_page() {
  if (link_.settings == nullptr) {
    logger_.info("No help page before the settings are known");
    return;
  }
  // The settings' own texts: those of a window made before them know no
  // links.
  app::ui_texts_t shown(*link_.settings, base::string_t());
  // An empty QUrl has an empty scheme, so a text without a link stops at the check below just as
  // an http link does.
  const QUrl page = ui_link(shown, "tq.about.support.web.href");
  // Only a web page of our own scheme leaves the program.
  if (page.scheme() != QLatin1String("https")) {
    logger_.info("No help page to open");
    return;
  }
  logger_.info("The help page opens");
  link_.open_page(page);
}

void settings_opener_t::open_system_permissions() {
  if (!link_.shell) {
    logger_.info("No system permissions window before the settings are known");
    return;
  }
  link_.shell->open_system_permissions();
}

// The settings pointer is copied into the context and into callbacks that read it later, so the
// settings must live as long as the context is used.
settings_context_t settings_opener_t::context(config::config_provider_t* settings) {
  settings_context_t context;
  context.provider = settings;
  context.texts = &link_.texts(settings);
  context.global_service = [this] {
    return link_.frontend != nullptr && link_.frontend->is_global_service();
  };
  context.pre_forced_login = [this, settings] {
    return link_.frontend != nullptr && app::account_login_forced(link_.frontend, settings);
  };
  context.authorizer = make_helper_authorizer();
  // The protected writer exists only together with an authorizer. After a write it tells the
  // frontend which location to reload, if there still is a frontend.
  if (context.authorizer) {
    context.protected_writer = make_helper_protected_writer(
        [this](int32_t location) {
          if (link_.frontend != nullptr)
            link_.frontend->notify_config_reloaded(static_cast<std::uint32_t>(location));
        },
        link_.queue);
  }
  platform::i_permission_probe_t& probe = platform::system_permission_probe();
  // Both grants are read now and stored as plain values; a permission given later shows only in a
  // context built after that.
  context.accessibility_granted = probe.granted(platform::permission_t::accessibility);
  context.full_disk_access_granted = probe.granted(platform::permission_t::full_disk_access);
  context.can_be_uninstalled = [] {
    app::helper_tool_client_t helper;
    return runs_installed_copy() && helper.is_installed(false);
  };
  // The detached thread captures nothing and makes its own helper client, so it does not depend on
  // the opener still being there. The result of the uninstall is not passed back to the page.
  context.uninstall = [this] {
    logger_.info("Uninstall asked for from the About page");
    // pkexec waits for the administrator; the window stays responsive.
    std::thread([] { app::helper_tool_client_t().uninstall(); }).detach();
  };
  context.open_file = [](const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  // The Recording page's recordings play as the session player's do.
  context.play_recording = [this](const std::string& path) {
    if (link_.actions.play) link_.actions.play(path);
  };
  context.send_mail = [](const std::string& address, const std::string& subject,
                         const std::string& body, const std::string& attachment) {
    // The runner is held in a local because external_commands_t is built on a reference to it and
    // compose_mail runs before the local goes.
    const auto runner = app::make_process_command_runner();
    return app::external_commands_t(*runner).compose_mail(address, subject, body, attachment);
  };
  context.choose_alias = [this](QWidget* parent, std::function<void()> claimed) {
    // The host is asked for on each call, not when the context is built, because it is null before
    // the settings are known; the request then does nothing.
    own_desk_host_t* desks = own_desks_();
    if (desks == nullptr) return;
    desks->open_alias_panel(parent, [claimed = std::move(claimed)](const QString&) {
      if (claimed) claimed();
    });
  };
  context.alias_claimable = [settings] { return own_desk_host_t::alias_claimable(settings); };
  context.reconnect_relay = [this] {
    if (link_.frontend != nullptr) link_.frontend->reconnect_relay();
  };
  context.send_proxy_password = [this](const std::string& password) {
    return link_.frontend != nullptr && link_.frontend->send_proxy_password(password);
  };
  // Unlike the callbacks this is an address taken once, so it is good only while this frontend
  // lives.
  if (link_.frontend != nullptr) {
    context.wol_group_sync = &link_.frontend->service_client().wol_group_sync();
  }
  // The service's answers come on its link's workers; the pages take them
  // on the main thread.
  auto on_main = [](std::function<void()> work) {
    // A queued call runs later from the main thread's event loop, even when it is posted from the
    // main thread itself. The work owns copies of what it needs, since the caller has returned by
    // then.
    QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
  };
  // False without a frontend, and then the answer never runs. Otherwise a worker calls the inner
  // lambda, which copies time_ms into a second one and posts that to the main thread. The next
  // three requests take the same two steps.
  context.server_time = [this, on_main](std::function<void(uint64_t)> answer) {
    return link_.frontend != nullptr &&
           link_.frontend->service_client().ask_server_time([on_main, answer](uint64_t time_ms) {
             on_main([answer, time_ms] { answer(time_ms); });
           });
  };
  context.store_two_factor_key = [this, on_main](const base::auto_blob_t& key,
                                                 std::function<void(bool)> answer) {
    return link_.frontend != nullptr &&
           link_.frontend->service_client().store_two_factor_key(
               key, [on_main, answer](bool done) { on_main([answer, done] { answer(done); }); });
  };
  context.invalidate_logon_tokens = [this, on_main](std::function<void(bool)> answer) {
    return link_.frontend != nullptr &&
           link_.frontend->service_client().invalidate_logon_tokens(
               [on_main, answer](bool done) { on_main([answer, done] { answer(done); }); });
  };
  context.two_factor_stored = [this, on_main](std::function<void(bool)> answer) {
    return link_.frontend != nullptr &&
           link_.frontend->service_client().ask_two_factor_stored(
               [on_main, answer](bool stored) { on_main([answer, stored] { answer(stored); }); });
  };
  // Without the helper tool both autostart callbacks stay unset, so a caller has to test them
  // before use.
  if (app::helper_tool_client_t().is_installed(true)) {
    context.autostart_enabled = [] { return app::helper_tool_client_t().is_autostart_enabled(); };
    context.set_autostart = [](bool on) { app::helper_tool_client_t().set_autostart(on); };
  }
  // The client is looked up on each call and not kept, as the frontend can go away in between;
  // null also when the service has no account service.
  context.account = [this]() -> app::account_client_t* {
    if (link_.frontend == nullptr) return nullptr;
    app::service_client_t& client = link_.frontend->service_client();
    return client.account_service() != nullptr ? client.account_client() : nullptr;
  };
  context.open_url = [](const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
  };

  context.telemetry_consent = [this]() -> uint32_t {
    return link_.frontend != nullptr ? link_.frontend->usage_reporter().consent() : 0;
  };
  context.set_telemetry_consent = [this](uint32_t value) {
    if (link_.frontend != nullptr) link_.frontend->usage_reporter().set_consent(value);
  };
  // The first argument of quit tells this callback from the next one: true starts the program
  // again, false ends it.
  context.restart = [this] {
    if (link_.actions.quit) link_.actions.quit(true, false);
  };
  context.quit = [this] {
    if (link_.actions.quit) link_.actions.quit(false, false);
  };
  context.show_address_book = [this] {
    if (link_.shell) link_.shell->show_address_book();
  };
  context.close_address_book = [this] {
    if (link_.shell) link_.shell->close_address_book();
  };
  // Posted: the settings window may be what asks.
  context.reset_settings_window = [this] {
    // A zero timer fires only after the current call has returned to the event loop, and
    // link_.shell is tested then, not now.
    QTimer::singleShot(0, qApp, [this] {
      if (link_.shell) link_.shell->reset_settings_window();
    });
  };
  // Set only for a copy that is not the installed one and whose configuration allows installing.
  if (!runs_installed_copy() && client_config_t(settings).allows(client_feature_t::install)) {
    context.open_install = [this] {
      if (link_.shell) link_.shell->open_install();
    };
  }
  context.report = [this](const char* event, const char* detail) {
    if (link_.frontend == nullptr) return;
    link_.frontend->usage_reporter().report({3, 2}, event, detail);
  };
  return context;
}

}  // namespace ui
