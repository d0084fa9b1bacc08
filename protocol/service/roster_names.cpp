#include "protocol/service/roster_names.h"

#include <array>

namespace app {
namespace {

constexpr std::array<const char*, roster_req_type_count> req_type_names{
    "req_invalid",
    "req_get_rosters",
    "req_add_roster",
    "req_delete_roster",
    "req_update_roster",
    "req_get_roster_items",
    "req_add_roster_item",
    "req_delete_roster_item",
    "req_update_roster_item",
    "req_tag_roster_item",
    "req_untag_roster_item",
    "req_get_roster_tags",
    "req_delete_roster_tag",
    "req_rename_roster_tag",
    "req_add_multiple_roster_items",
    "req_delete_multiple_roster_items",
    "req_move_multiple_roster_items",
    "req_tag_multiple_roster_items",
    "req_untag_multiple_roster_items",
    "req_delete_multiple_roster_tags",
    "req_rename_multiple_roster_tags",
    "req_add_multiple_rosters",
    "req_delete_multiple_rosters",
    "req_update_multiple_rosters",
    "req_roster_batch_o",
};

// Index = event number; 17 is an event that is never logged by name.
constexpr std::array<const char*, 24> invitation_event_names{
    nullptr,
    "si_send_invite",
    "si_accept_invite",
    "si_reject_invite",
    "si_cancel_invite",
    "si_validate_invite",
    "si_invite_sent",
    "si_invite_received",
    "si_invite_validated",
    "si_created_invite_canceled",
    "si_received_invite_canceled",
    "si_created_invite_accepted",
    "si_received_invite_accepted",
    "si_created_invite_rejected",
    "si_received_invite_rejected",
    "si_timer_start",
    "si_timer_stop",
    nullptr,
    "si_invite_timeout",
    "si_prepare_invite",
    "si_blocking_timer_start",
    "si_blocking_timer_ask",
    "si_blocking_timer_running",
    "si_blocking_timer_ended",
};

}  // namespace

const char* roster_req_type_name(std::uint32_t req_type) {
  return req_type < req_type_names.size() ? req_type_names[req_type] : req_type_names[0];
}

const char* invitation_event_name(std::uint32_t event) {
  const char* name =
      event < invitation_event_names.size() ? invitation_event_names[event] : nullptr;
  return name ? name : "unknown";
}

}  // namespace app
