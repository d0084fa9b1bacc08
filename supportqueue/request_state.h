#pragma once
// What the support-queue windows show of a request, decided apart from
// the widgets: the queue list's state image and text, and every label,
// button and spacing of the accept-support window.

#include <cstdint>

#include "protocol/service/session_queue_packet.h"

namespace app {

// A translation key, followed by the time text of `time_ms` when `timed`.
struct state_line_t {
  const char* key = "";
  bool timed = false;
  std::uint64_t time_ms = 0;
};

const char* queue_state_image(const session_request_t& request);
state_line_t queue_state_line(const session_request_t& request, std::uint64_t now_ms);

struct accept_inputs_t {
  bool initialised = false;  // the model's start was answered
  const session_request_t* request = nullptr;
  bool error = false;
  bool reported = false;
  bool permissions_granted = false;
  bool show_terms = false;
  bool show_privacy = false;
  bool show_report = false;
  std::uint64_t now_ms = 0;
};

struct accept_view_t {
  bool ready = false;
  bool expired = false;
  bool loading = false;
  base::string_t title;  // trimmed issuer
  bool status_shown = false;
  state_line_t status;
  const char* subtitle = "";
  bool subtitle_shown = false;
  const char* description = "";
  bool description_shown = false;
  bool title_shown = false;
  bool info_shown = false;
  bool alert_shown = false;
  bool buttons_shown = false;
  bool accept_warns = false;  // a permission is missing
  bool terms_shown = false;
  bool privacy_shown = false;
  bool report_shown = false;
  int deny_spacing = 8;
  int report_spacing = 8;
};

// `expired_before`: the window's expired flag as it was (kept for a
// request that is no longer open).
accept_view_t accept_view(const accept_inputs_t& in, bool expired_before);

}  // namespace app
