#pragma once
// What the About page and window show and do: the version, build number
// and commit, the grouped certificate fingerprint, the components'
// licences, the connection trace and the support mail with the program's
// log attached. Main thread only.

#include <QString>
#include <string>

#include "base/strings/version.h"
#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"

namespace ui {

struct support_mail_t {
  std::string address;  // from "tq.ui.support_mail"; empty: none set
  std::string subject;
  std::string body;
  std::string attachment;  // the program's own log file
};

class about_model_t {
 public:
  // `provider` may be null (no client id, no fingerprint).
  about_model_t(config::config_provider_t* provider, app::i_ui_texts_t& texts,
                const base::version_t& version = base::program_version());

  QString version() const;
  // The first 8 characters of the build's revision.
  QString commit() const;
  // The fourth part of a dotted four-part build text, else "0".
  static QString build_number_of(const QString& dotted);
  QString build_number() const;
  // The version, then " (n)" when the build number is above 0.
  QString version_text() const;
  // The first four digits of the build stamp.
  QString build_year() const;
  // The caption of the fingerprint: its translation without ": %s".
  QString fingerprint_caption() const;
  // "tq.tqnet.fpr" in groups of four characters joined by one blank.
  QString fingerprint() const;
  static QString group_fingerprint(const QString& text);
  static const char* third_party_text();

  // The connection trace of the system-wide installation when it is
  // present, else the user's.
  static std::string connection_trace_path(bool system_installed);
  support_mail_t support_mail() const;

 private:
  config::config_provider_t* provider_;
  app::i_ui_texts_t& texts_;
  base::version_t version_;
};

// Whether a setting's value must never reach a log line.
bool setting_is_secret(const std::string& key);

}  // namespace ui

namespace base {
class logger_t;
}

namespace ui {

// Writes the custom-build overrides (location 11) to `log` at info level,
// one line per key; a secret key's value never: only its name. One line
// saying so when the build carries no custom settings.
void dump_custom_overrides(config::config_provider_t* provider, bool custom_block_present,
                           base::logger_t& log);

}  // namespace ui
