#include "ui/session/features/session_features.h"

#include "netservices/tunnel/startup_script_settings.h"
#include "session/outgoing/session_actions.h"
#include "session/outgoing/session_settings.h"

namespace ui {

// The VPN view's settings and controls: read on the main thread, changed
// on the session's.
class session_features_t::vpn_link_t final : public i_vpn_session_t {
 public:
  vpn_link_t(app::frontend_controller_t* controller, runner_t run)
      : controller_(controller), run_(std::move(run)) {}

  bool vpn_auto_config() override { return read(&app::session_settings_t::vpn_auto_config, true); }
  base::ip_address_t vpn_start_ip() override {
    return read(&app::session_settings_t::vpn_start_ip, base::ip_address_t());
  }
  base::ip_address_t vpn_client_ip() override {
    return read(&app::session_settings_t::vpn_client_ip, base::ip_address_t());
  }
  base::ip_address_t vpn_server_ip() override {
    return read(&app::session_settings_t::vpn_server_ip, base::ip_address_t());
  }
  base::ip_address_t vpn_default_netmask() override {
    return read(&app::session_settings_t::vpn_default_netmask, base::ip_address_t());
  }
  void set_vpn_auto_config(bool on) override {
    write([on](app::session_settings_t& s) { s.set_vpn_auto_config(on); });
  }
  void set_vpn_start_ip(const base::ip_address_t& a) override {
    write([a](app::session_settings_t& s) { s.set_vpn_start_ip(a); });
  }
  void set_vpn_client_ip(const base::ip_address_t& a) override {
    write([a](app::session_settings_t& s) { s.set_vpn_client_ip(a); });
  }
  void set_vpn_server_ip(const base::ip_address_t& a) override {
    write([a](app::session_settings_t& s) { s.set_vpn_server_ip(a); });
  }
  void set_vpn_default_netmask(const base::ip_address_t& a) override {
    write([a](app::session_settings_t& s) { s.set_vpn_default_netmask(a); });
  }
  void start_vpn() override { act(true); }
  void stop_vpn() override { act(false); }

 private:
  template <typename T>
  T read(T (app::session_settings_t::*getter)(), T fallback) {
    app::session_settings_t* s = controller_ != nullptr ? controller_->session_settings() : nullptr;
    return s != nullptr ? (s->*getter)() : fallback;
  }
  void write(std::function<void(app::session_settings_t&)> change) {
    if (!run_) return;
    app::frontend_controller_t* c = controller_;
    run_([c, change] {
      if (app::session_settings_t* s = c->session_settings()) change(*s);
    });
  }
  void act(bool start) {
    if (!run_) return;
    app::frontend_controller_t* c = controller_;
    run_([c, start] {
      if (app::session_actions_t* a = c->session_actions()) {
        if (start) {
          a->start_vpn();
        } else {
          a->stop_vpn();
        }
      }
    });
  }

  app::frontend_controller_t* controller_;
  runner_t run_;
};

// The bar's requests, each on the session's thread.
class session_features_t::playback_link_t final : public app::playback_controller_t {
 public:
  playback_link_t(app::playback_controller_t* control, runner_t run)
      : control_(control), run_(std::move(run)) {}
  void set_paused(bool paused) override {
    post([paused](app::playback_controller_t& c) { c.set_paused(paused); });
  }
  void set_speed(float factor) override {
    post([factor](app::playback_controller_t& c) { c.set_speed(factor); });
  }
  void restart() override {
    post([](app::playback_controller_t& c) { c.restart(); });
  }
  void seek(double fraction) override {
    post([fraction](app::playback_controller_t& c) { c.seek(fraction); });
  }

 private:
  void post(std::function<void(app::playback_controller_t&)> work) {
    if (control_ == nullptr || !run_) return;
    app::playback_controller_t* c = control_;
    run_([c, work] { work(*c); });
  }
  app::playback_controller_t* control_;
  runner_t run_;
};

session_features_t::session_features_t(app::i_ui_texts_t& texts, platform::main_queue_t& queue,
                                       panel_view_t& view, config::config_provider_t* settings)
    : texts_(texts),
      queue_(queue),
      view_(&view),
      settings_(settings),
      vpn_(new vpn_view_t(texts, queue)) {
  view.stack().set_page(content_mode_t::vpn, vpn_);
}

session_features_t::~session_features_t() {
  if (tunnel_) delete tunnel_.data();
  if (bar_) delete bar_.data();
  if (vpn_) vpn_->set_session(nullptr);
}

void session_features_t::attach(app::frontend_controller_t* controller, runner_t run,
                                const app::user_identity_t& peer) {
  controller_ = controller;
  run_ = std::move(run);
  peer_ = peer;
  vpn_link_ = controller != nullptr ? std::make_unique<vpn_link_t>(controller, run_) : nullptr;
  if (vpn_) vpn_->set_session(vpn_link_.get());
  app::playback_controller_t* control =
      controller != nullptr ? controller->playback_control() : nullptr;
  playback_link_ = control != nullptr ? std::make_unique<playback_link_t>(control, run_) : nullptr;
  if (bar_) bar_->set_control(playback_link_.get());
  if (controller == nullptr && tunnel_) tunnel_->reject();
}

void session_features_t::show_tunnel_dialog() {
  if (settings_ == nullptr || controller_ == nullptr || !view_) return;
  if (tunnel_) {
    tunnel_->raise();
    return;
  }
  // The peer as the session knows it now: at attach its login may not
  // have told its id yet (the rules of peer 0 are nobody's).
  if (const app::user_identity_t now = controller_->remote_identity(); now.client_id != 0) {
    peer_ = now;
  }
  // A peer-chosen alias must not pick whose rules (and script) apply.
  const bool vouched = (peer_.flags & app::user_identity_t::flag_verified) != 0;
  const base::string_t alias = vouched && peer_.alias != "-" ? peer_.alias : base::string_t();
  auto* dialog = new tunnel_dialog_t(texts_, *settings_, view_->window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->set_rules(app::tcp_tunnel_rules_t(*settings_, 0, peer_.client_id, alias),
                    app::tcp_tunnel_rules_t(*settings_, 1, peer_.client_id, alias));
  dialog->set_script(app::load_startup_script(*settings_, peer_.client_id, alias));
  runner_t run = run_;
  app::frontend_controller_t* controller = controller_;
  dialog->set_callback([run, controller](int answer) {
    if (answer != 0 || !run) return;
    run([controller] { controller->apply_tunnel_rules(); });
  });
  tunnel_ = dialog;
  dialog->open();
}

void session_features_t::playback_progress(std::uint32_t field, std::uint64_t value) {
  if (!view_) return;
  if (!bar_) {
    bar_ = new playback_bar_t(view_);
    bar_->set_control(playback_link_.get());
    fader_ = new bar_fader_t(view_, bar_, fade_);
    bar_->show();
  }
  switch (field) {
    case 0:
      bar_->set_recording_length(value);
      break;
    case 1:
    case 2:
      bar_->update_progress(value);
      break;
    case 3:
      bar_->update_seek_state(value != 0);
      break;
    default:
      break;
  }
  place_bar();
}

void session_features_t::place_bar() {
  if (!bar_ || !view_) return;
  const int width = std::min(620, view_->width() - 20);
  bar_->resize(width, bar_->sizeHint().height());
  bar_->move((view_->width() - width) / 2, view_->height() - bar_->height() - 16);
  bar_->raise();
}

void session_features_t::peer_info_changed() {
  if (controller_ == nullptr || !vpn_) return;
  const app::session_peer_info_t info = controller_->peer_information();
  // The state as reported, with the error of a failure.
  const app::frontend_controller_t::vpn_report_t report = controller_->vpn_report();
  if (!(report == vpn_report_)) {
    vpn_report_ = report;
    vpn_->set_state(report.state, report.error, report.is_local);
  }
  // The session keeps totals, which start again with each connection.
  if (info.vpn_bytes_sent < vpn_sent_ || info.vpn_bytes_received < vpn_received_) {
    vpn_->reset_counters();
    vpn_sent_ = vpn_received_ = 0;
  }
  if (info.vpn_bytes_sent != vpn_sent_ || info.vpn_bytes_received != vpn_received_) {
    vpn_->add_bytes(info.vpn_bytes_sent - vpn_sent_, info.vpn_bytes_received - vpn_received_);
    vpn_sent_ = info.vpn_bytes_sent;
    vpn_received_ = info.vpn_bytes_received;
  }
  // The session has the server's end (the controlled side's) first; this
  // side is the client, whose end the view shows as the local one.
  base::ip_address_t server_end, client_end;
  if (controller_->vpn_addresses(server_end, client_end)) {
    vpn_->set_addresses(client_end, server_end);
  } else {
    vpn_->set_addresses(base::ip_address_t(), base::ip_address_t());
  }
}

}  // namespace ui
