// The frontend's address-book window: made the first time it is asked for,
// once the frontend and its settings are known, and kept when closed.

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "app/frontend/frontend.h"
#include "config/locations/data_locations.h"
#include "ui/accept/session_chat.h"
#include "ui/shell/window_host.h"
#include "ui/widgets/window_helpers.h"

namespace ui {

// Gathers the frontend, queue, texts, settings and a set of callbacks into one context and moves
// it into the window, so the window can reach the session windows, the shell and the speed dial
// through this host. Most callbacks hold `this` and look those parts up at call time, since the
// shell or the speed dial may be absent. Later calls skip the building and only report, show and
// raise.
void window_host_t::open_address_book() {
  if (!address_book_) {
    // Returning here leaves `address_book_` null, so the next request tries again from the start.
    if (link_.frontend == nullptr || link_.settings == nullptr) {
      logger_.info("No address book before the frontend and its settings are known");
      return;
    }
    address_book_context_t context;
    context.frontend = link_.frontend;
    context.queue = &link_.queue;
    context.texts = &link_.texts(link_.settings);
    context.settings = link_.settings;
    context.recordings_folder = QString::fromUtf8(app::data_locations::recordings_dir().c_str());
    details_hooks_t& hooks = context.hooks;
    hooks.open_session = [this](const QString& address, int session_type) {
      logger_.info("The address book connects (type %d)", session_type);
      session_windows_->activate_or_connect(address, session_type);
    };
    hooks.report_usage = [this](const char* detail) {
      if (link_.frontend != nullptr)
        link_.frontend->usage_reporter().report({3, 1}, "addressbook", detail);
    };
    // Captured by value: the hook keeps using the provider the window was built with, even if
    // `link_.settings` changes, so that provider must outlive the hook's use.
    config::config_provider_t* settings = link_.settings;
    hooks.chat_history_path = [settings](std::uint32_t client_id) {
      return chat_history_path(settings, client_id);
    };
    // Recordings and chat logs open in the desktop's program for them.
    const auto open_file = [](const QString& path) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    // A recording plays in this program, as the session player plays it.
    hooks.play_recording = [this](const QString& path) {
      if (link_.shell) link_.shell->play_recording(path);
    };
    hooks.open_file = open_file;
    // Opens the containing folder, not the file: "/rec/a.txt" opens "/rec".
    hooks.reveal_file = [open_file](const QString& path) {
      open_file(QFileInfo(path).absolutePath());
    };
    hooks.is_favorite = [this](const address_data_t& item) {
      return session_windows_->speed_dial() != nullptr &&
             session_windows_->speed_dial()->is_favorite(item);
    };
    hooks.set_favorite = [this](const address_data_t& item, bool favorite) {
      if (session_windows_->speed_dial() == nullptr) return;
      session_windows_->speed_dial()->set_favorite(item, favorite);
      // Listeners are told last, after the change is stored and the tiles have been asked to
      // fetch.
      session_windows_->speed_dial()->fetch();
      session_windows_->speed_dial()->notify();
    };
    // The tiles change favourites too; the model outlives the window.
    hooks.watch_favorites = [this](std::function<void()> changed) {
      // An id of 0 means nothing was registered; `unwatch_favorites` skips it.
      return session_windows_->speed_dial() != nullptr
                 ? session_windows_->speed_dial()->add_update_listener(std::move(changed))
                 : 0;
    };
    hooks.unwatch_favorites = [this](int id) {
      if (session_windows_->speed_dial() != nullptr && id != 0)
        session_windows_->speed_dial()->remove_update_listener(id);
    };
    address_book_ = std::make_unique<address_book_window_t>(std::move(context));
    // Set before the first show, because changing window flags hides a visible widget.
    address_book_->setWindowFlag(Qt::Window);
    address_book_->resize(900, 650);
  }
  // Counts each request that gets this far, also for a window already open.
  link_.report_usage("address_book_panel");
  logger_.info("The address book window shows");
  show_placed(*address_book_);
  // A window already visible behind others needs this to come forward.
  address_book_->raise();
  address_book_->activateWindow();
}

}  // namespace ui
