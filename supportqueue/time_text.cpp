/*
 * Turns a request's time into display text, measured against the clock in the environment passed
 * in. A strftime format made of a day word or date and a clock time is built first. When the
 * distance from now falls in one of the near ranges, a relative text replaces that format.
 * Translated texts go through one escaping helper, so the single strftime call at the end prints
 * them as written.
 */
#include "supportqueue/time_text.h"

#include <time.h>

#include <algorithm>
#include <string>

#include "base/i18n/translation_format.h"

namespace app {
namespace {

// A translation as strftime prints it unchanged.
std::string literal(const base::string_t& text) {
  std::string out;
  // Doubles each percent sign because the result is later read as a strftime format: "100%"
  // becomes "100%%" and prints as "100%" again.
  for (const char c : std::string(text.c_str(), text.length())) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string relative(i_ui_texts_t& texts, const char* key, const char* english, int number) {
  // The number has to go in before the escaping. In the other order "%d" would become "%%d" and
  // take no number.
  return literal(base::format_translation(texts.translate(key), english, number));
}

}  // namespace

time_text_env_t current_time_text_env() {
  time_text_env_t env;
  env.now_s = static_cast<std::int64_t>(::time(nullptr));
  const time_t now = static_cast<time_t>(env.now_s);
  struct tm local {};
  char designation[3] = {};
  // strftime returns 0 when the locale's "%p" is empty, which selects the 24-hour clock.
  if (::localtime_r(&now, &local) != nullptr)
    env.twelve_hour = ::strftime(designation, sizeof designation, "%p", &local) != 0;
  return env;
}

base::string_t format_request_time(std::uint64_t time_ms, i_ui_texts_t& texts,
                                   const base::string_t* now_text, const time_text_env_t& env) {
  if (time_ms == 0) return base::string_t();
  const time_t t = static_cast<time_t>(time_ms / 1000);
  const time_t now = static_cast<time_t>(env.now_s);
  struct tm at {};
  struct tm today {};
  if (::localtime_r(&t, &at) == nullptr || ::localtime_r(&now, &today) == nullptr)
    return base::string_t();

  std::string format;
  if (at.tm_year == today.tm_year && at.tm_yday == today.tm_yday) {
    format = literal(texts.translate("tq.session_queue.weekday.today"));
  } else if (at.tm_year == today.tm_year && at.tm_yday == today.tm_yday + 1) {
    format = literal(texts.translate("tq.session_queue.weekday.tomorrow"));
  } else if (at.tm_year == today.tm_year && at.tm_yday + 1 == today.tm_yday) {
    format = literal(texts.translate("tq.session_queue.weekday.yesterday"));
  } else {
    format = "%x";
  }
  format += ", ";
  format += env.twelve_hour ? "%I:%M %p" : "%H:%M";

  // Positive means ahead of now. Integer division below drops the remainder: -7300 gives 2 hours
  // ago, and 119 gives 1 minute ahead.
  const std::int32_t d = static_cast<std::int32_t>(static_cast<std::int64_t>(t) - env.now_s);
  if (d >= -21599 && d <= -3601) {
    format =
        relative(texts, "tq.session_queue.time.hours_ago", "%d hours ago", std::max(-d / 3600, 1));
  } else if (d >= -3600 && d <= -11) {
    format = relative(texts, "tq.session_queue.time.minutes_ago", "%d minutes ago",
                      std::max(-d / 60, 1));
  } else if (d >= -10 && d <= 50) {
    format =
        literal(now_text != nullptr ? *now_text : texts.translate("tq.session_queue.time.now"));
  } else if (d >= 51 && d <= 3600) {
    format =
        relative(texts, "tq.session_queue.time.in_minutes", "in %d minutes", std::max(d / 60, 1));
  } else if (d >= 3601 && d <= 89999) {
    format = relative(texts, "tq.session_queue.time.in_hours", "in %d hours", d / 3600);
  }
  // An empty "now" text, given by the caller or by the translation, ends here.
  if (format.empty()) return base::string_t();
  char out[256];
  // A text that does not fit is no time text: nothing rather than a cut one.
  const std::size_t written = ::strftime(out, sizeof out, format.c_str(), &at);
  if (written == 0) return base::string_t();
  return base::string_t(base::string_t::native, out, static_cast<std::int64_t>(written));
}

}  // namespace app
