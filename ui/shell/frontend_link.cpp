#include "ui/shell/frontend_link.h"

#include <QDesktopServices>

#include "app/frontend/frontend.h"
#include "app/platform/command_runner.h"
#include "app/platform/external_commands.h"
#include "config/i18n/ui_language.h"

namespace ui {

namespace {

// A key without a translation shows the key: the texts of a window made
// before the settings were known.
class key_texts_t final : public app::i_ui_texts_t {
 public:
  base::string_t translate(const char* key) override { return base::string_t(key); }
  base::url_t link(const char*) override { return {}; }
  const base::string_t& language() const override { return language_; }

 private:
  base::string_t language_ = "en";
};

}  // namespace

void start_program(const QStringList& arguments) {
  app::command_argv_t argv;
  for (const QString& argument : arguments) argv.push_back(argument.toStdString());
  const auto runner = app::make_process_command_runner();
  app::external_commands_t(*runner).relaunch(argv);
}

bool setting_on(config::config_provider_t* settings, const char* key) {
  if (settings == nullptr) return false;
  base::string_t value;
  if (!settings->get(key, value)) return false;
  return value == "1" || value == "true";
}

app::i_ui_texts_t& frontend_link_t::texts(config::config_provider_t* with) {
  if (!texts_) {
    if (with != nullptr) {
      texts_ = std::make_unique<app::ui_texts_t>(*with, base::string_t());
    } else {
      texts_ = std::make_unique<key_texts_t>();
    }
  }
  return *texts_;
}

relay_source_t frontend_link_t::relay_source() {
  return {[this] { return relay_state(); },
          [this] { return actions.relay_info ? actions.relay_info() : app::relay_info_t{}; },
          [this] {
            if (actions.reconnect_relay) actions.reconnect_relay();
          }};
}

bool frontend_link_t::open_page(const QUrl& url) const {
  if (open_url) {
    open_url(url);
    return true;
  }
  return QDesktopServices::openUrl(url);
}

}  // namespace ui
