#include "supportqueue/request_state.h"

#include <cctype>
#include <string>

#include "supportqueue/request_times.h"

namespace app {

namespace {

constexpr std::int64_t overdue_ms = -86400;  // compared with milliseconds, as the list does
constexpr std::int64_t last_day_s = 86399;

base::string_t trimmed(const base::string_t& text) {
  std::string all(text.c_str(), text.length());
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!all.empty() && blank(all.back())) all.pop_back();
  std::size_t first = 0;
  while (first < all.size() && blank(all[first])) ++first;
  return base::string_t(all.substr(first).c_str());
}

}  // namespace

const char* queue_state_image(const session_request_t& request) {
  switch (request.status) {
    case request_open:
      return is_scheduled(request) ? "sq_state_scheduled" : "sq_state_open";
    case request_waiting:
      return "sq_state_waiting";
    case request_ready:
      return "sq_state_ready";
    case request_connected:
      return "sq_state_busy";
    default:
      return "sq_state_closed";
  }
}

state_line_t queue_state_line(const session_request_t& request, std::uint64_t now_ms) {
  if (is_expired(request, now_ms))
    return {"tq.session_queue.queue_view.request_expired", true, request.expireDate};
  switch (request.status) {
    case request_closed:
      return {"tq.session_queue.queue_view.request_closed", true, request.closeDate};
    case request_ready:
      return {"tq.session_queue.queue_view.request_ready", true, request.acceptDate};
    case request_waiting:
      return {"tq.session_queue.queue_view.request_waiting"};
    case request_connected:
      return {"tq.session_queue.queue_view.request_connected"};
    default:
      break;
  }
  if (is_scheduled(request)) {
    if (scheduled_in(request, now_ms) < overdue_ms)
      return {"tq.session_queue.queue_view.request_overdue", true, request.startDate};
    return {"tq.session_queue.queue_view.request_scheduled", true, request.startDate};
  }
  if (expires_in(request, now_ms) <= last_day_s)
    return {"tq.session_queue.queue_view.request_expires_in", true, request.expireDate};
  return {"tq.session_queue.queue_view.request_open"};
}

accept_view_t accept_view(const accept_inputs_t& in, bool expired_before) {
  accept_view_t view;
  view.expired = expired_before;
  // Ready only while the record is there: a vanished record offers nothing.
  view.ready = !in.error && in.request != nullptr;
  bool same_organisation = false;
  const session_request_t* record = in.request;
  if (!in.error && record != nullptr) {
    same_organisation = record->serverFlag;
    view.terms_shown = in.show_terms && !same_organisation;
    view.privacy_shown = in.show_privacy && !same_organisation;
    view.report_shown = in.show_report && !same_organisation;
    if (view.terms_shown || view.privacy_shown) {
      if (view.report_shown) {
        view.report_spacing = 34;
        view.deny_spacing = 60;
      } else {
        view.deny_spacing = 34;
      }
    } else {
      view.deny_spacing = view.report_shown ? 34 : 8;
    }
    view.status_shown = true;
    bool skip = false;
    if (record->status == request_open && record->expireDate != 0) {
      view.expired = record->expireDate < in.now_ms;
      if (view.expired) {
        view.status = {"tq.session_queue.accept_request_dlg.request_expired", true,
                       record->expireDate};
        skip = true;
      }
    } else {
      view.expired = false;
    }
    if (!skip) {
      switch (record->status) {
        case request_closed:
          view.status = {"tq.session_queue.accept_request_dlg.request_closed", true,
                         record->closeDate};
          break;
        case request_connected:
          view.status = {"tq.session_queue.accept_request_dlg.connection_active"};
          break;
        case request_ready:
          if (record->startDate != 0 && record->startDate > in.now_ms) {
            view.status = {"tq.session_queue.accept_request_dlg.starts_in", true,
                           record->startDate};
          } else {
            view.status = {"tq.session_queue.accept_request_dlg.waiting_for"};
          }
          break;
        default:
          view.status_shown = false;
          break;
      }
    }
  }
  if (record != nullptr) view.title = trimmed(record->issuer);
  if (view.expired) {
    view.subtitle = "tq.session_queue.accept_request_panel.expired_text";
  } else if (in.error) {
    view.subtitle = "tq.session_queue.accept_request_panel.no_requests_text";
  } else if (in.reported) {
    view.subtitle = "tq.session_queue.accept_request_panel.reported_text";
  } else {
    view.subtitle = "tq.session_queue.accept_request_dlg.title";
  }
  view.description = same_organisation ? "tq.session_queue.accept_request_dlg.same_license"
                                       : "tq.session_queue.accept_request_dlg.warning_text";
  view.accept_warns = !in.permissions_granted;
  const bool closed_off = !view.ready || view.expired || in.reported;
  view.info_shown = !closed_off;
  view.title_shown = !closed_off;
  view.description_shown = !closed_off;
  view.alert_shown = view.description_shown && !same_organisation;
  view.buttons_shown = view.ready && !view.status_shown && !in.reported;
  view.terms_shown = view.terms_shown && !in.reported;
  view.privacy_shown = view.privacy_shown && !in.reported;
  view.report_shown = view.report_shown && !in.reported;
  view.subtitle_shown = view.ready || view.expired || in.reported || in.error;
  if (!in.initialised) {
    view.loading = true;
    view.status = {"tq.session_queue.accept_request_panel.loading_text"};
    view.status_shown = true;
    view.description_shown = false;
    view.buttons_shown = false;
    view.alert_shown = false;
  }
  return view;
}

}  // namespace app
