#include "ui/session/windows/frontend_window.h"

#include "session/outgoing/session_actions.h"

namespace ui {

frontend_window_t::frontend_window_t(const panel_context_t& context, window_controller_t* window,
                                     const std::optional<base::string_t>& password)
    : queue_(*context.queue),
      window_(window),
      view_(&window->remote_view()),
      panel_(std::make_unique<session_panel_t>(context, &window->panel_view())),
      chat_(std::make_unique<session_chat_window_t>(*context.queue)) {
  if (password) panel_->set_preset_password(*password);
  features_ = std::make_unique<session_features_t>(*context.texts, *context.queue,
                                                   window->panel_view(), context.settings);
  session_features_t* features = features_.get();
  panel_->set_feature_hooks({[features](std::uint32_t field, std::uint64_t value) {
                               features->playback_progress(field, value);
                             },
                             [features, window = QPointer<window_controller_t>(window)] {
                               features->peer_info_changed();
                               if (window) window->session_info_changed();
                             }});
  panel_->attach(&relay_);
  session_panel_t* panel = panel_.get();
  claim_ = window->claim(&relay_, &relay_, nullptr, [panel] { panel->release_view(); });
  window->set_comment_hook(claim_, [panel](std::function<void()> done) {
    return panel->ask_comment_on_close(std::move(done));
  });
  window->set_channel_chooser(claim_,
                              [panel](std::int32_t channel) { panel->choose_channel(channel); });
  session_chat_window_t* chat = chat_.get();
  window->set_chat_opener(claim_, [chat] { chat->show(); });
  chat_->set_unread_handler(
      [window = QPointer<window_controller_t>(window)](bool unread, bool focused) {
        if (window) window->chat_unread(unread, focused);
      });
}

frontend_window_t::~frontend_window_t() {
  relay_.detach();
  queue_.post_and_wait([this] {
    if (window_) window_->unclaim(claim_);
    chat_.reset();
    panel_->set_feature_hooks({});
    features_.reset();
  });
  panel_.reset();
}

void frontend_window_t::attach(const app::window_session_t& session) {
  relay_.attach(session.listener, session.input, session.control_loop);
  auto map = session.map_point;
  auto resized = session.surface_changed;
  auto content_view = session.content_view;
  view_scroller_t scroller;
  if (session.scroll_state) {
    scroller.state = [state = session.scroll_state] {
      view_scroll_t out;
      if (!state(out.offset_x, out.offset_y, out.range_x, out.range_y)) return view_scroll_t{};
      return out;
    };
  }
  scroller.scroll_to = session.scroll_to;
  app::frontend_controller_t* controller = session.controller;
  const app::user_identity_t peer =
      controller != nullptr ? controller->remote_identity() : app::user_identity_t{};
  queue_.post([this, map, resized, content_view, scroller, controller, peer] {
    // A later session that took the window meanwhile keeps it.
    if (!window_ || !window_->set_session_view(claim_, map, resized, scroller)) return;
    window_->set_content_view(claim_, content_view);
    session_relay_t* relay = &relay_;
    window_->set_session_runner(claim_,
                                [relay](std::function<void()> work) { return relay->run(work); });
    session_panel_t* panel = panel_.get();
    window_controller_t::request_hooks_t requests;
    requests.elevation = [panel] { panel->request_elevation(); };
    requests.switch_sides = [panel, peer] { panel->request_switch_sides(peer.alias); };
    // The dialog the service's word would bring, at once: its answer goes
    // to the session's restart request as the service-prompted one does.
    requests.restart = [panel, peer, controller] {
      app::session_actions_t* actions =
          controller != nullptr ? controller->session_actions() : nullptr;
      const bool credentials =
          actions != nullptr && actions->remote_restart_with_password_available();
      panel->remote_restart_dialog(peer.alias, credentials);
    };
    session_features_t* features = features_.get();
    requests.tunnel = [features] { features->show_tunnel_dialog(); };
    features->attach(
        controller, [relay](std::function<void()> work) { return relay->run(std::move(work)); },
        peer);
    window_->set_request_hooks(claim_, std::move(requests));
    window_->set_controller(claim_, controller);
    panel_->set_controller(controller);
    panel_->refresh_title();
    chat_->set_controller(controller);
  });
}

void frontend_window_t::detach() {
  relay_.detach();
  // The map and the redraw reach into the session's screen, which goes
  // with the session.
  queue_.post_and_wait([this] {
    panel_->set_controller(nullptr);
    chat_->set_controller(nullptr);
    if (features_) features_->detach();
    if (!window_) return;
    window_->set_session_view(claim_, nullptr, nullptr);
    window_->set_controller(claim_, nullptr);
  });
}

}  // namespace ui
