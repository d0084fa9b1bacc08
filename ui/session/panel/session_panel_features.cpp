// The session panel's reports for the window's feature views.
#include "ui/session/panel/session_panel.h"

namespace ui {

void session_panel_t::playback_progress(std::uint32_t field, std::uint64_t value) {
  post_or_run(&session_panel_t::apply_playback, field, value);
}

void session_panel_t::peer_info_changed() {
  refresh_title();
  post_or_run(&session_panel_t::apply_peer_info);
}

void session_panel_t::apply_playback(std::uint32_t field, std::uint64_t value) {
  if (feature_hooks_.playback) feature_hooks_.playback(field, value);
}

void session_panel_t::apply_peer_info() {
  if (feature_hooks_.peer_info) feature_hooks_.peer_info();
}

}  // namespace ui
