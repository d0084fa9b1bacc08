#pragma once
// What the settings, About and account windows take from this frontend,
// and the requests of the session windows that open those windows, the
// help page and the system permissions. Main thread.

#include <functional>

#include "base/logging/logger.h"
#include "ui/settings/settings_window.h"
#include "ui/shell/frontend_link.h"
#include "ui/shell/own_desk_host.h"

namespace ui {

class settings_opener_t {
 public:
  // `own_desks` gives the own-desk panels' host, made on first use; null
  // before the settings are known.
  settings_opener_t(frontend_link_t& link, std::function<own_desk_host_t*()> own_desks)
      : link_(link), own_desks_(std::move(own_desks)) {}

  settings_context_t context(config::config_provider_t* settings);
  // While a login is required the program itself asks for it, and the login
  // goes on to the address book.
  void ask_for_account();
  // The support page in the desktop's browser, https only.
  void open_help_page();
  void open_system_permissions();

 private:
  base::logger_t logger_{"windows"};
  frontend_link_t& link_;
  std::function<own_desk_host_t*()> own_desks_;
};

}  // namespace ui
