#pragma once
// What the main window's install tiles offer: how this copy stands to the
// installed package (read once per fetch from the package database), and
// whether the system-wide service is offered.

#include <QString>

#include "ui/widgets/install/install_tiles.h"

namespace app {
class helper_tool_client_t;
}  // namespace app

namespace ui {

struct install_news_t {
  install_tile_mode_t mode = install_tile_mode_t::up_to_date;
  QString version;
  bool operator==(const install_news_t&) const = default;
};

// Read from the process each time the tiles are fetched.
struct install_facts_t {
  bool shows_status_tile = false;   // the branding's status-tile switch
  bool install_allowed = false;     // the install feature switch
  bool installed_instance = false;  // this process runs the installed copy
  bool global_service = false;      // connected to the system-wide service
  bool service_refused = false;     // the user dismissed the service offer
  QString newer_version;            // empty: no newer version known
};

// The program's own version as the tiles show it.
QString own_version_text();

install_news_t install_status_of(app::helper_tool_client_t& helper, const install_facts_t& facts);

}  // namespace ui
