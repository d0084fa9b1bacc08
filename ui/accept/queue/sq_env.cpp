#include "ui/accept/queue/sq_env.h"

#include "supportqueue/request_times.h"
#include "supportqueue/time_text.h"
#include "ui/widgets/ui_text.h"

namespace ui {

std::uint64_t sq_env_t::now() const { return now_ms ? now_ms() : app::wall_clock_ms(); }

QString sq_env_t::text(const char* key) const { return ui_text(*texts, key); }

QString sq_env_t::time_text(std::uint64_t time_ms, bool blank_now) const {
  app::time_text_env_t clock = app::current_time_text_env();
  clock.now_s = static_cast<std::int64_t>(now() / 1000);
  const base::string_t none;
  const base::string_t text =
      app::format_request_time(time_ms, *texts, blank_now ? &none : nullptr, clock);
  return QString::fromUtf8(text.c_str(), static_cast<int>(text.length()));
}

QString sq_env_t::line_text(const app::state_line_t& line, bool blank_now) const {
  if (!line.timed) return text(line.key);
  return text(line.key) + QStringLiteral(" ") + time_text(line.time_ms, blank_now);
}

}  // namespace ui
