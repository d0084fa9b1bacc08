#pragma once
// The rows of the tunnel dialog and their conversion to and from a peer's
// rule sets. Ports stay the texts the user typed; the rule set checks them.

#include <QString>
#include <vector>

#include "netservices/tunnel/tcp_tunnel_rules.h"

namespace ui {

struct tunnel_item_t {
  bool reverse = false;
  QString local_address;   // destination host of a reverse rule
  QString local_port;      // listening port (forward) or destination port (reverse)
  QString remote_address;  // destination host of a forward rule
  QString remote_port;     // destination port (forward) or listening port (reverse)
  bool operator==(const tunnel_item_t&) const = default;
};

std::vector<tunnel_item_t> items_from_rules(const app::tcp_tunnel_rules_t& rules);
// The set's rules replaced by the items of its direction, in order; blank
// ones are kept (they are neither errors nor stored).
void store_items(app::tcp_tunnel_rules_t& rules, const std::vector<tunnel_item_t>& items);

}  // namespace ui
