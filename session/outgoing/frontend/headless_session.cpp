#include "session/outgoing/frontend/headless_session.h"

#include <cstdio>

#include "base/error/exception.h"
#include "config/locations/data_locations.h"
#include "session/outgoing/session_service_link.h"

namespace app {

headless_session_t::headless_session_t(const ipc_scope_t& scope, const base::upid_t& self,
                                       const base::upid_t& service,
                                       base::event_dispatcher_t* dispatcher,
                                       base::wake_pipe_t* wake,
                                       const outgoing_session_config_t& config,
                                       std::unique_ptr<i_frontend_window_t> window)
    : window_(std::move(window)),
      address_(config.typed_address),
      link_(dispatcher, wake),
      packet_link_(&link_),
      // The folder the settings page names for screenshots made on their
      // own (the desktop), unless the settings name another.
      screen_(dispatcher, data_locations::desktop_path().c_str()) {
  bound_received_queue(link_);
  if (window_) {
    ui_.answer_with(&window_->ui());
    screen_.show_in(&window_->surface(), &window_->screen_window());
  }
  if (config.kind == outgoing_session_config_t::kind_playback) {
    // A playback's own link hands the recording's descriptor to the
    // service beside it, so the session makes that link itself.
    service_address_t address;
    address.dispatcher = dispatcher;
    address.scope = scope;
    address.self = self;
    address.service = service;
    session_owns_link_ = true;
    session_ = std::make_unique<outgoing_session_t>(config, address, &ui_, screen_.factory());
    ui_.inner().attach(session_.get());
    attach_window(config);
    return;
  }
  if (!link_.connect(scope, self, service)) {
    throw base::construct_exception_t("No link to the service for the session.");
  }
  build(config);
}

headless_session_t::headless_session_t(ipc_endpoint_t& listener,
                                       base::event_dispatcher_t* dispatcher,
                                       base::wake_pipe_t* wake,
                                       const outgoing_session_config_t& config)
    : address_(config.typed_address),
      link_(dispatcher, wake),
      packet_link_(&link_),
      screen_(dispatcher, data_locations::desktop_path().c_str()) {
  bound_received_queue(link_);
  if (!link_.accept(listener)) throw base::construct_exception_t("Couldn't accept.");
  build(config);
}

void headless_session_t::build(const outgoing_session_config_t& config) {
  if (config.has_password) ui_.inner().set_password(config.password);
  session_ = std::make_unique<outgoing_session_t>(config, &packet_link_, &ui_, screen_.factory());
  ui_.inner().attach(session_.get());
  attach_window(config);
  link_.set_close_handler([this] { session_->on_link_closed(); });
}

void headless_session_t::attach_window(const outgoing_session_config_t& config) {
  if (!window_) return;
  window_session_t held;
  held.listener = session_.get();
  held.input = session_.get();
  held.controller = session_.get();
  held.control_loop = config.control_loop;
  held.map_point = [this](std::int32_t& x, std::int32_t& y) { return screen_.map_point(x, y); };
  held.surface_changed = [this] { screen_.surface_changed(); };
  held.content_view = [this](std::int32_t& width, std::int32_t& height, bool& stretched) {
    return screen_.content_view(width, height, stretched);
  };
  held.scroll_state = [this](std::int32_t& x, std::int32_t& y, std::int32_t& range_x,
                             std::int32_t& range_y) {
    return screen_.scroll_state(x, y, range_x, range_y);
  };
  held.scroll_to = [this](float fx, float fy) { return screen_.scroll_to(fx, fy); };
  window_->attach(held);
}

headless_session_t::~headless_session_t() {
  files_.reset();
  // No handler may reach the session once it goes.
  link_.set_close_handler(nullptr);
  link_.stop();
  if (window_) window_->detach();
  ui_.inner().attach(nullptr);
  session_.reset();
}

file_manager_console_t* headless_session_t::files(const file_manager_console_t::print_t& print) {
  if (!files_) {
    std::shared_ptr<file_manager_feature_t> feature = session_->file_manager();
    if (!feature) return nullptr;
    files_ = std::make_unique<file_manager_console_t>(std::move(feature), print);
  }
  return files_.get();
}

bool headless_session_t::save_frame(const std::string& path) {
  const std::string partial = path + ".partial";
  if (!screen_.save_png(partial)) return false;
  return std::rename(partial.c_str(), path.c_str()) == 0;
}

void headless_session_t::start() {
  // Handlers first, then reading: an accepted session's service speaks
  // first, and a frame read before its handler exists would be dropped.
  session_->start();
  if (!session_owns_link_) link_.start();
}

}  // namespace app
