#pragma once
// The user-interface language and the text and link tables built for it:
// the part of a user-interface role's application object that settles the
// language once per process from the settings "tq.ui.lang.auto" and
// "tq.ui.lang" (per-user file), then builds the translation table in front
// of the shipped string tables and the link table for that language.

#include <functional>
#include <memory>
#include <string>

#include "base/i18n/link_table.h"
#include "base/i18n/translation_table.h"
#include "base/strings/string.h"
#include "base/strings/url.h"
#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "platform/bundle_strings.h"

namespace app {

// Logs the screens' scales (of base::screen_dpi_t) and turns the
// program-wide 2x-picture flag on (through `set_high_resolution`) when
// either resolution is above 96 dots per inch, off otherwise; gives the
// flag.
bool settle_picture_resolution(int dpi_x, int dpi_y, void (*set_high_resolution)(bool));

// Lower case (ASCII only, whatever the locale) with "-" for "_".
base::string_t normalized_ui_language(const base::string_t& language);

// A non-empty explicit language is the choice. Otherwise, when
// "tq.ui.lang.auto" is true or "tq.ui.lang" is empty, the system language
// is taken and written into "tq.ui.lang" of the per-user file unless the
// setting already holds it; else "tq.ui.lang" is taken. The result is
// normalised. A failed write changes nothing about the choice.
base::string_t choose_ui_language(config::config_provider_t& provider,
                                  const base::string_t& explicit_language,
                                  const base::string_t& system_language);

// The shipped string tables (platform::bundle_strings_directory) for a
// language.
std::unique_ptr<platform::i_string_bundle_t> shipped_string_bundle(const std::string& language);

class ui_texts_t : public i_ui_texts_t {
 public:
  using bundle_factory_t =
      std::function<std::unique_ptr<platform::i_string_bundle_t>(const std::string& language)>;

  // Chooses the language (with base::system_language) and builds the
  // tables from the built-in translation and link texts. Without a factory
  // the shipped string tables answer the keys the translation text lacks.
  ui_texts_t(config::config_provider_t& provider, const base::string_t& explicit_language,
             bundle_factory_t bundle_factory = nullptr);
  ~ui_texts_t() override;

  base::string_t translate(const char* key) override;
  base::url_t link(const char* name) override;
  const base::string_t& language() const override { return language_; }

  base::translation_table_t& translation_table() { return *translations_; }
  base::link_table_t& link_table() { return *links_; }

 private:
  base::string_t language_;
  std::unique_ptr<base::translation_table_t> translations_;
  std::unique_ptr<base::link_table_t> links_;
};

}  // namespace app
