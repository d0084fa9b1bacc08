#include "ui/session/info/info_rows.h"

#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

struct permission_row_t {
  std::uint32_t index;
  const char* label;
  const char* image;
};

constexpr permission_row_t permission_rows[] = {
    {app::permission_input, "tq.status.sess.remote.perm.input", "perm_input"},
    {app::permission_clipboard, "tq.status.sess.remote.perm.clipboard", "perm_clipboard"},
    {app::permission_clipboard_files, "tq.status.sess.remote.perm.clipboard_files",
     "perm_clipboard"},
    {app::permission_file_manager, "tq.status.sess.remote.perm.file_manager", "perm_file_manager"},
    {app::permission_audio, "tq.status.sess.remote.perm.audio", "perm_audio"},
    {app::permission_tcp_tunnel, "tq.status.sess.remote.perm.tcp", "perm_tcp_tunnel"},
    {app::permission_vpn, "tq.status.sess.remote.perm.vpn", "perm_vpn"},
    {app::permission_lock_desk, "tq.status.sess.remote.perm.lock_account", "perm_lock_account"},
    {app::permission_record_session, "tq.status.sess.remote.perm.record_session",
     "perm_record_session"},
    {app::permission_whiteboard, "tq.status.sess.remote.perm.whiteboard", "perm_whiteboard"},
    {app::permission_privacy_feature, "tq.status.sess.remote.perm.privacy", "perm_privacy_mode"},
};

info_row_t row(info_row_t::kind_t kind, const QString& image, const QString& label,
               std::optional<QString> value = std::nullopt) {
  info_row_t r;
  r.kind = kind;
  r.image = image;
  r.label = label;
  r.value = std::move(value);
  return r;
}

QString address_of(const app::user_identity_t& user) {
  const QString alias = QString::fromUtf8(user.alias.c_str());
  if (!alias.isEmpty()) return alias;
  if (user.client_id != 0) return QString::number(user.client_id);
  return "-";
}

QString sized_text(const QString& name, std::uint64_t bytes) {
  return QString("%1 (%2)").arg(name, gib_text(bytes));
}

void add_system_rows(app::i_ui_texts_t& texts, const system_info_t& s,
                     std::vector<info_row_t>& rows) {
  const auto two = [&](const char* image, const char* key, const std::optional<QString>& value) {
    rows.push_back(row(info_row_t::two_column, image, ui_text(texts, key), value));
  };
  if (s.os_bits != 0) {
    two("sys_settings", "tq.sys_info.os",
        QString("%1(%2-bit)").arg(s.os_description.value_or(QString())).arg(s.os_bits));
  }
  two("", "tq.sys_info.comp_name", s.comp_name);
  two("", "tq.sys_info.user_name", s.user_name);
  two("", "tq.sys_info.domain", s.domain);
  two("hardware", "tq.sys_info.ram_total", gib_text(s.ram_size));
  two("", "tq.sys_info.mainboard", s.motherboard);
  for (const auto& p : s.processors) {
    two("", "tq.sys_info.cpu", p.name);
    rows.push_back(row(info_row_t::two_column, "", "Cores", QString::number(p.cores)));
  }
  for (const auto& g : s.graphic_cards) {
    two("", "tq.sys_info.graphics_card", sized_text(g.name, g.size));
  }
  for (const auto& d : s.hard_disks) {
    if (d.size != 0) two("", "tq.sys_info.hdd", sized_text(d.name, d.size));
  }
  for (const auto& m : s.monitors) {
    two("screen", "tq.sys_info.net.name", m.name);
    two("", "tq.cfg.priv.screen_frame.width", QString::number(m.width));
    two("", "tq.cfg.priv.screen_frame.height", QString::number(m.height));
  }
  for (const auto& n : s.network_cards) {
    two("sys_network", "tq.sys_info.net.name", n.name);
    two("", "tq.sys_info.net.ip", n.ip);
    two("", "tq.sys_info.net.mac", n.mac);
    two("", "tq.sys_info.net.netmask", n.mask);
    two("", "tq.sys_info.net.gateway", n.gate);
    two("", "tq.sys_info.net.dhcp", n.dhcp);
    two("", "tq.sys_info.net.dns", n.dns);
  }
}

}  // namespace

QString session_time_text(std::uint64_t microseconds) {
  const std::uint64_t s = microseconds / 1000000;
  return QString::asprintf("%02llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                           static_cast<unsigned long long>(s / 60 % 60),
                           static_cast<unsigned long long>(s % 60));
}

QString or_none(const QString& text) { return text.isEmpty() ? QStringLiteral("n/a") : text; }

QString gib_text(std::uint64_t bytes) {
  return QString::asprintf("%.1f GiB", static_cast<double>(bytes) / double(1ull << 30));
}

QString fingerprint_text(const std::vector<std::uint8_t>& bytes) {
  QString out;
  for (std::uint8_t b : bytes) out += QString::asprintf("%02x", b);
  return out;
}

std::vector<info_row_t> build_info_rows(app::i_ui_texts_t& texts, const info_inputs_t& in) {
  std::vector<info_row_t> rows;
  const auto state = [&](std::uint32_t index) {
    return in.permission ? in.permission(index) : app::permission_state_t(0);
  };
  // The session.
  rows.push_back(row(info_row_t::two_column, "sess_connected", ui_text(texts, "tq.sys_info.alias"),
                     address_of(in.user)));
  rows.push_back(row(info_row_t::two_column, "", ui_text(texts, "tq.sys_info.korvane_id"),
                     QString::number(in.user.client_id)));
  rows.push_back(row(info_row_t::two_column, "", ui_text(texts, "tq.sys_info.version"),
                     in.system ? in.system->version : std::nullopt));
  const bool verified = (in.user.flags & app::user_identity_t::flag_verified) != 0;
  rows.push_back(row(info_row_t::one_column, "",
                     ui_text(texts, verified ? "tq.status.sess.remote.identity_verified"
                                             : "tq.status.sess.remote.identity_not_verified")));
  rows.push_back(row(info_row_t::one_column, "",
                     ui_text(texts, in.direct ? "tq.status.tooltip.direct_conn"
                                              : "tq.status.tooltip.tunnel_conn")));
  rows.push_back(row(info_row_t::text_column, "",
                     format_ui_text(texts, "tq.status.tooltip.cipher",
                                    {or_none(in.cipher), or_none(in.fingerprint)})));
  info_row_t time = row(info_row_t::two_column, "", ui_text(texts, "tq.status.sess.remote.time"),
                        in.session_time);
  time.time = true;
  rows.push_back(time);
  const bool privacy = state(app::permission_privacy_feature).is_enabled();
  rows.push_back(row(info_row_t::one_column,
                     privacy ? "sys_privacy_mode_on" : "sys_privacy_mode_off",
                     ui_text(texts, privacy ? "tq.status.tooltip.privacy"
                                            : "tq.status.tooltip.privacy_disabled")));
  // The permissions.
  rows.push_back(row(info_row_t::separator, "", ""));
  for (const auto& p : permission_rows) {
    const app::permission_state_t s = state(p.index);
    const QString name = ui_text(texts, p.label);
    info_row_t r = row(info_row_t::two_column, p.image, name);
    if (!s.is_supported()) {
      r.label = QString("%1 - %2").arg(name, ui_text(texts, "tq.menu.unsupported"));
      r.disabled = true;
    } else if (s.is_allowed()) {
      r.label = format_ui_text(texts, "tq.status.sess.remote.perm.is_allowed", {name});
    } else {
      r.label = format_ui_text(texts, "tq.status.sess.remote.perm.is_not_allowed", {name});
      r.disabled = true;
    }
    rows.push_back(r);
  }
  // The remote machine.
  rows.push_back(row(info_row_t::separator, "", ""));
  if (in.system && (in.system->os_bits != 0 || in.system->ram_size != 0)) {
    add_system_rows(texts, *in.system, rows);
  }
  return rows;
}

}  // namespace ui
