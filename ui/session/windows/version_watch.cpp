#include "ui/session/windows/version_watch.h"

#include <cstdio>

namespace ui {

version_watch_t::version_watch_t(platform::main_queue_t& queue, config::config_provider_t* settings,
                                 const base::version_t& own, hooks_t hooks)
    : queue_(queue),
      own_(own),
      hooks_(std::move(hooks)),
      setting_(settings, config::config_location_system, "tq.tqnet.cur_version",
               config::config_callback_t(this, &version_watch_t::on_changed)) {
  check();
}

version_watch_t::~version_watch_t() = default;

void version_watch_t::on_changed() {
  queue_.post([this, alive = std::weak_ptr<char>(alive_)] {
    if (alive.lock()) check();
  });
}

void version_watch_t::check() {
  if (hooks_.standard && !hooks_.standard()) return;
  std::uint64_t announced = 0;
  try {
    announced = setting_.get();
  } catch (const base::exception_t&) {
    // Logged by the item; a text that is no number announces nothing.
    return;
  }
  std::optional<std::string> text =
      newer_version_text(announced, own_.major, own_.minor, own_.patch);
  if (!text) return;
  if (!hooks_.installed || !hooks_.installed()) return;
  newer_ = text;
  if (hooks_.announce) hooks_.announce(*text);
}

std::optional<std::string> newer_version_text(std::uint64_t announced, std::uint32_t major,
                                              std::uint32_t minor, std::uint32_t patch) {
  const std::uint64_t own = (static_cast<std::uint64_t>(major & 0xffff) << 32) |
                            (static_cast<std::uint64_t>(minor & 0xffff) << 16) | (patch & 0xffff);
  // Bits above 47 name no version part.
  const std::uint64_t theirs = announced & 0xffffffffffffULL;
  if (theirs <= own) return std::nullopt;
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u", static_cast<unsigned>((theirs >> 32) & 0xffff),
                static_cast<unsigned>((theirs >> 16) & 0xffff),
                static_cast<unsigned>(theirs & 0xffff));
  return std::string(text);
}

}  // namespace ui
