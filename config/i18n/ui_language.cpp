#include "config/i18n/ui_language.h"

#include "base/error/exception.h"
#include "base/logging/logger.h"
#include "base/system/env_helpers.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"

namespace app {

namespace {

constexpr const char* auto_key = "tq.ui.lang.auto";
constexpr const char* language_key = "tq.ui.lang";

// A bad "tq.ui.lang.auto" in the user's file must not stop the program
// from starting; the built-in default (follow the system) holds then.
bool read_auto(config::config_item_t<bool>& item) {
  try {
    return item.get(config::config_location_any);
  } catch (const base::exception_t& error) {
    base::logger_t logger("ui_language");
    logger.warning("Following the system language: %s", error.what());
    return true;
  }
}

}  // namespace

bool settle_picture_resolution(int dpi_x, int dpi_y, void (*set_high_resolution)(bool)) {
  constexpr int standard_dpi = 96;
  base::logger_t logger("ui_language");
  logger.info("Screen scale %.2f x %.2f", static_cast<double>(dpi_x) / standard_dpi,
              static_cast<double>(dpi_y) / standard_dpi);
  const bool high = dpi_x > standard_dpi || dpi_y > standard_dpi;
  if (set_high_resolution != nullptr) set_high_resolution(high);
  logger.info(high ? "Pictures in high resolution" : "Pictures in standard resolution");
  return high;
}

base::string_t normalized_ui_language(const base::string_t& language) {
  base::string_t out = language;
  const uint32_t n = out.length();
  if (n == 0) return out;
  std::string bytes(out.c_str(), n);
  for (char& c : bytes) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  return base::string_t(base::string_t::native, bytes.data(), static_cast<int64_t>(n));
}

base::string_t choose_ui_language(config::config_provider_t& provider,
                                  const base::string_t& explicit_language,
                                  const base::string_t& system_language) {
  // Bound without callbacks and released on return: a later change takes
  // effect at the next start.
  config::config_item_t<bool> follow_system(&provider, config::config_location_user, auto_key);
  config::config_item_t<base::string_t> chosen(&provider, config::config_location_user,
                                               language_key);
  if (!explicit_language.empty()) return normalized_ui_language(explicit_language);

  const bool automatic = read_auto(follow_system);
  bool forced = false;
  const base::string_t current = chosen.get(config::config_location_any, &forced);
  if (forced) return normalized_ui_language(current);
  if (automatic || current.empty()) {
    if (system_language != current) chosen.set(system_language);
    // The value just written, even when the write did not reach the file...
    const base::string_t written = chosen.value();
    // ...unless the setting, read again where it takes effect, is held by a
    // policy layer above the user's file.
    const base::string_t effective = chosen.get(config::config_location_any, &forced);
    return normalized_ui_language(forced ? effective : written);
  }
  return normalized_ui_language(current);
}

std::unique_ptr<platform::i_string_bundle_t> shipped_string_bundle(const std::string& language) {
  return std::make_unique<platform::bundle_strings_t>(platform::bundle_strings_directory(),
                                                      language);
}

ui_texts_t::ui_texts_t(config::config_provider_t& provider, const base::string_t& explicit_language,
                       bundle_factory_t bundle_factory) {
  language_ = choose_ui_language(provider, explicit_language, base::system_language());
  const std::string language(language_.c_str(), language_.length());
  std::unique_ptr<platform::i_string_bundle_t> bundle =
      bundle_factory ? bundle_factory(language) : shipped_string_bundle(language);
  const base::string_t translation = base::resource_text(base::builtin_translation_text());
  translations_ =
      std::make_unique<base::translation_table_t>(translation, translation, std::move(bundle));
  links_ = std::make_unique<base::link_table_t>(base::resource_text(base::builtin_link_text()),
                                                language_);
}

ui_texts_t::~ui_texts_t() = default;

base::string_t ui_texts_t::translate(const char* key) { return translations_->translate(key); }

base::url_t ui_texts_t::link(const char* name) { return links_->find(name); }

}  // namespace app
