#include "service/handler/client_policy.h"

#include "app/ipc/ipc_role.h"

namespace app {
namespace {

constexpr std::uint32_t frontend = role_bit(ipc_role_frontend);
constexpr std::uint32_t backend = role_bit(ipc_role_backend);
// The command-line control client registers as global settings.
constexpr std::uint32_t control = role_bit(ipc_role_control) | role_bit(ipc_role_global_settings);
constexpr std::uint32_t settings = role_bit(ipc_role_settings) | role_bit(ipc_role_global_settings);

using enum policy_reach_t;

// Every packet the handler serves has a row; an id without one is refused.
// Every user id an own_user row forwards to is the link's uid, never one a
// packet names.
constexpr policy_row_t table[] = {
    {0x12, 0, last_frontend, frontend, "stop the service"},
    {0x12, 1, own_user, 0, "test request (logged only)"},
    {0x12, 2, own_user, 0, "notice to the user's frontends"},
    {0x12, 3, machine, frontend | backend, "forced update"},
    {0x13, any_kind, machine, frontend | backend, "client information for the relay"},
    {0x16, any_kind, machine, frontend | backend | settings, "relay reconnect"},
    {0x19, any_kind, machine, frontend | settings, "wake-up through another client"},
    {0x1f, any_kind, machine, frontend | settings, "roster operation of the machine's account"},
    {0x2e, any_kind, machine, frontend | settings, "trace collection"},
    {0x2f, any_kind, machine, frontend | settings, "claim the machine's alias"},
    {0x31, any_kind, machine, frontend, "the machine's open-session list"},
    {0x33, any_kind, machine, frontend, "the machine's open-session selection"},
    {0x38, any_kind, machine, frontend, "the relay's server notifications"},
    {0x3b, any_kind, machine, frontend | settings, "LAN discovery on"},
    {0x3f, any_kind, machine, frontend | settings, "LAN discovery off"},
    {0x44, any_kind, console_frontend, frontend, "frontend's answer on a backend"},
    {0x45, 0, console_backend_release, backend, "input unblock"},
    {0x45, 1, console_backend, backend, "input block"},
    {0x45, 2, console_backend, backend, "input block until a key"},
    {0x45, 3, own_user, 0, "key notice to the user's backend"},
    {0x67, any_kind, role_only, backend, "backend's answer"},
    {0x6b, any_kind, role_only, control, "control client's answer"},
    {0x6c, any_kind, machine_unlocked, frontend | settings, "proxy settings"},
    {0x7d, any_kind, machine_unlocked, frontend | settings, "proxy password"},
    {0x7e, any_kind, machine_unlocked, frontend | settings, "two-factor key and logon-token salt"},
    // The locked Access page shows whether a key is stored.
    {0x7e, 3, machine, frontend | settings, "whether a two-factor key is stored"},
    {0x6d, any_kind, machine_unlocked, frontend | settings | control, "key table"},
    {0x76, any_kind, machine_unlocked, frontend | settings, "configuration reset"},
    {0x25, any_kind, own_user, 0, "identity of the link's user"},
    {0x25, identity_on_lan, machine, frontend, "the machine's identity for LAN discovery"},
    {0x4b, any_kind, machine, frontend | settings, "the machine's Wake-on-LAN group"},
    {0x4a, any_kind, own_user, 0, "value list (logged only)"},
    // The support queue serves the machine's user; it answers only frontends.
    {0x78, any_kind, machine, 0, "support-queue command"},
    {0x63, any_kind, own_user, 0, "configuration taken (logged only)"},
    // Rows that answer on the link or reach the link's own user.
    {0x03, any_kind, own_user, 0, "envelope to the user's sessions"},
    {0x07, any_kind, own_user, 0, "settings changed: a reload notice"},
    {0x1a, any_kind, own_user, 0, "counts to the user's control clients"},
    {0x1b, any_kind, own_user, 0, "peer lookup answered on the link"},
    {0x1d, any_kind, own_user, 0, "notice to the user's control client"},
    {0x23, any_kind, own_user, 0, "session comment through the relay"},
    {0x26, any_kind, own_user, 0, "online states for the link"},
    {0x2d, any_kind, own_user, 0, "value to the user's frontend"},
    {0x40, any_kind, own_user, 0, "discovery list to the user's frontends"},
    {0x35, any_kind, own_user, 0, "in-app message request through the relay"},
    {0x3d, any_kind, own_user, 0, "message image into the link user's folder"},
    {0x47, any_kind, own_user, 0, "in-app message event"},
    {0x4f, any_kind, own_user, 0, "file-transfer event to the user's processes"},
    {0x55, any_kind, own_user, 0, "value for a session of the user"},
    {0x57, any_kind, own_user, 0, "server time answered on the link"},
    {0x59, any_kind, own_user, 0, "relay state changes for the link"},
    {0x5d, any_kind, own_user, 0, "usage event of the link's user"},
    {0x5e, any_kind, own_user, 0, "invitation"},
    {0x64, any_kind, own_user, 0, "the user's account object"},
    {0x66, any_kind, own_user, 0, "numbered request to the user's backend"},
    {0x6a, any_kind, own_user, 0, "request to the user's control client"},
    {0x6e, any_kind, own_user, 0, "clipboard hand-over to the user's sessions"},
    {0x75, any_kind, own_user, 0, "value to the user's control client"},
    {0x7b, any_kind, own_user, 0, "screen recording of the link's user"},
};

bool role_in(const policy_row_t& row, std::uint32_t role) {
  return row.roles == 0 || (role < 32 && (row.roles & role_bit(role)) != 0);
}

// The user whose processes act for the machine: the console user on the
// system-wide service, the service's own user on a per-user one.
bool is_machine_user(std::uint32_t uid, const policy_facts_t& facts) {
  if (facts.system_wide) return facts.console_uid != 0 && uid == facts.console_uid;
  return uid == facts.service_uid;
}

}  // namespace

std::span<const policy_row_t> client_policy_table() { return table; }

const policy_row_t* find_policy_row(std::uint8_t id, std::uint32_t kind) {
  const policy_row_t* any = nullptr;
  for (const policy_row_t& row : table) {
    if (row.id != id) continue;
    if (row.kind == any_kind) {
      any = &row;
    } else if (static_cast<std::uint32_t>(row.kind) == kind) {
      return &row;
    }
  }
  return any;
}

policy_decision_t decide(const policy_row_t& row, const link_identity_t& sender,
                         const policy_facts_t& facts) {
  const bool root = sender.uid == 0;
  switch (row.reach) {
    case own_user:
      return {true, "own user"};
    case role_only:
      if (!role_in(row, sender.role)) return {false, "wrong role"};
      return {true, "role"};
    case machine:
    case machine_unlocked:
      if (root) return {true, "root"};
      if (!role_in(row, sender.role)) return {false, "wrong role"};
      if (!is_machine_user(sender.uid, facts)) return {false, "not the console user"};
      if (row.reach == machine_unlocked && facts.system_wide && !facts.sender_unlocked) {
        return {false, "no administrator unlocked the settings"};
      }
      return {true, "console user"};
    case console_frontend:
      if (root) return {true, "root"};
      if (!role_in(row, sender.role)) return {false, "wrong role"};
      if (sender.uid != facts.console_uid &&
          (facts.system_wide || sender.uid != facts.service_uid)) {
        return {false, "not the console user"};
      }
      return {true, "console user"};
    case last_frontend:
      if (root) return {true, "root"};
      if (!role_in(row, sender.role)) return {false, "wrong role"};
      if (!is_machine_user(sender.uid, facts)) return {false, "not the service's user"};
      if (!facts.last_frontend_of_user) return {false, "another frontend runs"};
      return {true, "last frontend"};
    case console_backend:
    case console_backend_release:
      // Not even root: only the backend whose sessions blank the screen.
      if (!role_in(row, sender.role)) return {false, "wrong role"};
      if (facts.console_uid == 0 || sender.uid != facts.console_uid) {
        return {false, "not the console user"};
      }
      if (!facts.system_wide && sender.uid != facts.service_uid) {
        return {false, "not the service's user"};
      }
      if (row.reach == console_backend && !facts.session_running) {
        return {false, "no session runs"};
      }
      return {true, "console user's backend"};
  }
  return {false, "unknown reach"};
}

policy_decision_t decide_packet(std::uint8_t id, std::uint32_t kind, const link_identity_t& sender,
                                const policy_facts_t& facts) {
  const policy_row_t* row = find_policy_row(id, kind);
  if (row == nullptr) return {false, "no row"};
  return decide(*row, sender, facts);
}

}  // namespace app
