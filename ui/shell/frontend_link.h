#pragma once
// What the parts of the frontend's windows read of the frontend as it
// becomes known: its object and actions, its settings and their texts, the
// desktop shell made with them, and where web pages open. Main thread.

#include <QStringList>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "config/store/config_provider.h"
#include "platform/main_queue.h"
#include "session/outgoing/frontend/window_side.h"
#include "ui/session/info/relay_popover.h"
#include "ui/shell/desktop_shell.h"

namespace ui {

// Starts this program with `arguments` beside this process.
void start_program(const QStringList& arguments);

// The setting is "1" or "true"; off without settings.
bool setting_on(config::config_provider_t* settings, const char* key);

struct frontend_link_t {
  explicit frontend_link_t(platform::main_queue_t& main) : queue(main) {}

  // The texts of the first settings asked with; a window made before the
  // settings were known shows the keys.
  app::i_ui_texts_t& texts(config::config_provider_t* with);
  // The frontend's link to the relays, read when asked: its actions may
  // come after the window that shows it.
  relay_source_t relay_source();
  std::uint32_t relay_state() const { return actions.relay_state ? actions.relay_state() : 0u; }
  void report_usage(const char* event) const {
    if (actions.report_usage) actions.report_usage(event);
  }
  void quit(bool relaunch) const {
    if (actions.quit) actions.quit(relaunch, false);
  }
  // A web page through the tests' opener, else the desktop's browser.
  bool open_page(const QUrl& url) const;

  platform::main_queue_t& queue;
  // Null before the frontend is known.
  app::frontend_t* frontend = nullptr;
  // The same as any thread may read it: the frontend comes on its own.
  std::atomic<app::frontend_t*> account_source{nullptr};
  app::i_window_side_t::frontend_actions_t actions;
  // The frontend's settings, else those of the first session: whether the
  // screen stays on too.
  config::config_provider_t* settings = nullptr;
  // The tray and the start-up reminder while the settings last; null before.
  std::unique_ptr<desktop_shell_t> shell;
  // Where web pages open (tests); null: the desktop's browser.
  std::function<void(const QUrl&)> open_url;

 private:
  std::unique_ptr<app::i_ui_texts_t> texts_;
};

}  // namespace ui
