#include "ui/session/features/tunnel_items.h"

namespace ui {

namespace {

QString q(const base::string_t& text) { return QString::fromUtf8(text.c_str()); }
base::string_t s(const QString& text) { return base::string_t(text.toUtf8().constData()); }

}  // namespace

std::vector<tunnel_item_t> items_from_rules(const app::tcp_tunnel_rules_t& rules) {
  std::vector<tunnel_item_t> items;
  for (const app::tcp_tunnel_rule_t& rule : rules.rules()) {
    tunnel_item_t item;
    item.reverse = !rules.forward();
    if (item.reverse) {
      item.local_address = q(rule.host());
      item.local_port = q(rule.dest_port_text());
      item.remote_port = q(rule.listen_port_text());
    } else {
      item.remote_address = q(rule.host());
      item.remote_port = q(rule.dest_port_text());
      item.local_port = q(rule.listen_port_text());
    }
    items.push_back(item);
  }
  return items;
}

void store_items(app::tcp_tunnel_rules_t& rules, const std::vector<tunnel_item_t>& items) {
  while (rules.rule_count() != 0) rules.erase_rule(0);
  const std::int32_t kind = rules.alias().empty() ? app::tcp_tunnel_rule_t::kind_client_id
                                                  : app::tcp_tunnel_rule_t::kind_alias;
  const bool reverse = !rules.forward();
  for (const tunnel_item_t& item : items) {
    if (item.reverse != reverse) continue;
    app::tcp_tunnel_rule_t rule = app::tcp_tunnel_rule_t::new_rule(kind);
    if (reverse) {
      rule.set_host(s(item.local_address));
      rule.set_dest_port_text(s(item.local_port));
      rule.set_listen_port_text(s(item.remote_port));
    } else {
      rule.set_host(s(item.remote_address));
      rule.set_dest_port_text(s(item.remote_port));
      rule.set_listen_port_text(s(item.local_port));
    }
    rules.append_rule(rule);
  }
}

}  // namespace ui
