#pragma once
// The text of a request's time in the support-queue windows: near times as
// "5 minutes ago", "in 2 hours" or "now", others as a day word or the
// locale's date with the clock time. Translations are texts, never
// formats: their "%" prints as written.

#include <cstdint>

#include "base/strings/string.h"
#include "config/i18n/translation_source.h"

namespace app {

struct time_text_env_t {
  // Wall-clock seconds since the epoch.
  std::int64_t now_s = 0;
  // The locale has an AM/PM designation: 12-hour clock times.
  bool twelve_hour = false;
};
// The current time and the LC_TIME locale's clock.
time_text_env_t current_time_text_env();

// Empty for 0. `now_text` stands for the "now" text when given (the accept
// window passes an empty one). Broken down in the local time zone.
base::string_t format_request_time(std::uint64_t time_ms, i_ui_texts_t& texts,
                                   const base::string_t* now_text, const time_text_env_t& env);

}  // namespace app
