#pragma once
// A session's feature views in its window: the TCP tunnel rules dialog the
// Actions menu opens, the VPN view (the content of the VPN channel) and the
// playback bar over a recording. What they change reaches the session on
// its own thread through the window's runner; what they show is read from
// the session on the main thread. Main thread only.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "platform/main_queue.h"
#include "protocol/records/user_identity.h"
#include "session/outgoing/session_interfaces.h"
#include "ui/session/features/bar_fader.h"
#include "ui/session/features/playback_bar.h"
#include "ui/session/features/tunnel_dialog.h"
#include "ui/session/features/vpn_view.h"
#include "ui/session/panel/panel_view.h"

namespace ui {

class session_features_t {
 public:
  // Work for the session's thread; false when no session takes it.
  using runner_t = std::function<bool(std::function<void()>)>;

  // `settings` (may be null: no tunnel dialog) holds the peer's rules.
  session_features_t(app::i_ui_texts_t& texts, platform::main_queue_t& queue, panel_view_t& view,
                     config::config_provider_t* settings);
  ~session_features_t();
  session_features_t(const session_features_t&) = delete;
  session_features_t& operator=(const session_features_t&) = delete;

  // The session (null: none) and the peer it goes to.
  void attach(app::frontend_controller_t* controller, runner_t run,
              const app::user_identity_t& peer);
  void detach() { attach(nullptr, nullptr, {}); }

  // The peer's rules, keyed by its client id, and by its alias only when
  // the relay vouched for it; a Save hands them to the session again.
  void show_tunnel_dialog();
  // The player's reports: 0 length, 1 position, 2 the position a seek
  // went to, 3 seeking (1) or not (0).
  void playback_progress(std::uint32_t field, std::uint64_t value);
  // The session's peer information changed: the VPN's state, counters and
  // addresses anew.
  void peer_info_changed();

  tunnel_dialog_t* tunnel_dialog() { return tunnel_; }
  playback_bar_t* playback_bar() { return bar_; }
  // The bar fades in while the pointer is over the window's panel and out
  // a second after it left; the times are for bars made from now on.
  bar_fader_t* bar_fader() { return fader_; }
  void set_bar_fade(bar_fader_t::timing_t timing) { fade_ = timing; }
  vpn_view_t& vpn_view() { return *vpn_; }

 private:
  class vpn_link_t;
  class playback_link_t;
  void place_bar();

  app::i_ui_texts_t& texts_;
  platform::main_queue_t& queue_;
  QPointer<panel_view_t> view_;
  config::config_provider_t* settings_;
  app::frontend_controller_t* controller_ = nullptr;
  runner_t run_;
  app::user_identity_t peer_;
  std::unique_ptr<vpn_link_t> vpn_link_;
  std::unique_ptr<playback_link_t> playback_link_;
  QPointer<vpn_view_t> vpn_;  // a page of the view's stack
  QPointer<playback_bar_t> bar_;
  bar_fader_t::timing_t fade_;
  QPointer<bar_fader_t> fader_;  // the bar's child
  QPointer<tunnel_dialog_t> tunnel_;
  std::uint64_t vpn_sent_ = 0;
  std::uint64_t vpn_received_ = 0;
  app::frontend_controller_t::vpn_report_t vpn_report_;
};

}  // namespace ui
