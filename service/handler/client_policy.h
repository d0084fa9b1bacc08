#pragma once
// Who may have the service act on a client packet. The handler itself
// checks no sender; every row it serves is first put to this table, which
// decides on the link's kernel-verified uid and its registered role only.

#include <cstdint>
#include <span>

namespace app {

// The reach of a row's effect.
enum class policy_reach_t : std::uint8_t {
  // Answers on the link, or acts for the sender's own user only.
  own_user,
  // Acts for the whole machine: root, or the console user's process of a
  // named role (a per-user service: its own user's process of that role).
  machine,
  // A change of what the system-wide service does for every user: as
  // machine, and on the system-wide service a console user's process only
  // while an administrator's unlock of its settings holds.
  machine_unlocked,
  // 0x12 kind 0: the last frontend of the service's user (or root).
  last_frontend,
  // 0x45 kinds 1 and 2: the console user's backend while a session runs.
  console_backend,
  // 0x45 kind 0: the console user's backend also after its last session
  // ended, which is when it gives the input back.
  console_backend_release,
  // 0x44: the console user's frontend answering the service (or root).
  console_frontend,
  // An answer only a process of the named role gives (0x67, 0x6b).
  role_only,
};

inline constexpr std::uint32_t role_bit(std::uint32_t role) { return 1u << role; }

struct policy_row_t {
  std::uint8_t id;
  // The kind the row covers; any_kind for every kind.
  std::int16_t kind;
  policy_reach_t reach;
  // Roles admitted (role_bit); 0: any role.
  std::uint32_t roles;
  const char* what;
};
inline constexpr std::int16_t any_kind = -1;
// 0x25 has no kind field: this kind names its second effect, the identity
// the machine shows on the LAN.
inline constexpr std::int16_t identity_on_lan = 1;

// Who sent the packet, as the kernel and the namespace tell it.
struct link_identity_t {
  std::uint32_t uid = 0;
  // The registered role, or 0 when the registration did not match the
  // kernel's word on the process.
  std::uint32_t role = 0;
  std::uint32_t pid = 0;
};

// What the decision reads of the service at the time.
struct policy_facts_t {
  bool system_wide = false;
  // The uid the service runs as.
  std::uint32_t service_uid = 0;
  // 0 when nobody (or the login screen) is at the console.
  std::uint32_t console_uid = 0;
  // An incoming session runs (its backend is the console user's).
  bool session_running = false;
  // No other frontend link of the sender's user is open.
  bool last_frontend_of_user = false;
  // The sending process holds an administrator's unlock (settings_unlock.h);
  // asked only for machine_unlocked rows.
  bool sender_unlocked = false;
};

struct policy_decision_t {
  bool admitted = false;
  const char* why = "";
};

std::span<const policy_row_t> client_policy_table();
// The row for a packet id and kind; the kind-specific row wins over the
// id's any_kind row. Null for an id and kind without a row.
const policy_row_t* find_policy_row(std::uint8_t id, std::uint32_t kind);
policy_decision_t decide(const policy_row_t& row, const link_identity_t& sender,
                         const policy_facts_t& facts);
// decide on the id's row; refused when the id and kind have none.
policy_decision_t decide_packet(std::uint8_t id, std::uint32_t kind, const link_identity_t& sender,
                                const policy_facts_t& facts);

}  // namespace app
