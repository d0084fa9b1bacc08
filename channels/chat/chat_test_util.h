#pragma once
// Fakes for chat tests: texts by key and settings that keep no log file.

#include <memory>
#include <string>

#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "config/store/text_layer.h"

namespace app::test {

// "Me" for the own name, the VPN format with two texts, "<key>" else.
class chat_texts_t : public i_ui_texts_t {
 public:
  base::string_t translate(const char* key) override {
    const std::string k = key;
    if (k == "tq.chat.myself") return "Me";
    if (k == "tq.status.chat.vpn.started") return "VPN %S - %S %d%%";
    return base::string_t::format("<%s>", key);
  }
  base::url_t link(const char*) override { return base::url_t(); }
  const base::string_t& language() const override { return language_; }

 private:
  base::string_t language_ = "en";
};

// The chat settings as defaults; the transcript shows what would be logged.
class chat_settings_t : public config::config_provider_t {
 public:
  // `more`: further default lines.
  explicit chat_settings_t(const std::string& more = "")
      : defaults_("tq.privacy.chat.path_cfg=0\ntq.privacy.chat.path=\n" + more) {
    add_layer(config::config_location_defaults,
              std::make_unique<config::config_text_layer_t>(
                  defaults_.data(), static_cast<uint32_t>(defaults_.size())));
  }

 private:
  const std::string defaults_;
};

}  // namespace app::test
