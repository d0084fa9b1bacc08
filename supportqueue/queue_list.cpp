/*
 * Keeps a supporter's list of request ids in step with the answers to its fetches, and turns the
 * answers to its actions into messages, forwarded states or connections. A refresh sends the
 * filter through the model; the answer comes back to on_reply(), which merges the ids and then
 * looks up their records. `lock_` guards the filter, its changed flag, the ids and the records. It
 * is released before requests are sent, records are looked up or the owner's callback runs.
 */
#include "supportqueue/queue_list.h"

#include <algorithm>
#include <string>

#include "supportqueue/request_times.h"

namespace app {

namespace {

constexpr std::uint32_t get_requests_limit = 30;

// A translation's "%s" stands for `value`; the translation is never a format.
base::string_t fill_in(const base::string_t& text, const base::string_t& value) {
  std::string out(text.c_str(), text.length());
  const std::string with(value.c_str(), value.length());
  // The search goes on behind the inserted text, so a value that holds "%s" itself is not filled
  // in again: "to %s" with "a%sb" gives "to a%sb".
  for (std::size_t at = out.find("%s"); at != std::string::npos; at = out.find("%s", at)) {
    out.replace(at, 2, with);
    at += with.size();
  }
  return base::string_t(out.c_str());
}

}  // namespace

session_queue_list_t::session_queue_list_t(session_queue_frontend_t& model) : model_(model) {
  base::string_t settings;
  if (config::config_provider_t* provider = model_.host_provider(); provider != nullptr)
    provider->get("tq.session_queue.view.settings", settings);
  filter_ = session_queue_filter_t::parse(settings);
  ids_.reserve(5);
  // Registration comes last, so a callback from the model finds the filter already parsed.
  model_.add_listener(this);
}

session_queue_list_t::~session_queue_list_t() {
  model_.remove_listener(this);
  model_.cancel_replies(this);
}

std::uint32_t session_queue_list_t::refresh() {
  session_queue_filter_t filter;
  {
    std::lock_guard<std::mutex> guard(lock_);
    filter_.add_queues(model_.supporter_queues());
    // The request is sent from this copy, so the lock is not held while the model sends.
    filter = filter_;
  }
  return model_.get_requests(get_requests_limit, 0, filter, this);
}

std::uint32_t session_queue_list_t::set_filter_status(std::uint32_t mask, bool enabled) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (enabled) {
      filter_.flags |= mask;
    } else {
      filter_.flags &= ~mask;
    }
    // Set under the same lock as the flags and kept until the next merge, which then drops the old
    // ids. It is set even when `mask` changes no bit.
    filter_changed_ = true;
  }
  return refresh();
}

session_queue_filter_t session_queue_list_t::filter() {
  std::lock_guard<std::mutex> guard(lock_);
  return filter_;
}

std::vector<session_queue_list_t::request_ref_t> session_queue_list_t::shown() {
  std::lock_guard<std::mutex> guard(lock_);
  return shown_;
}

std::vector<base::string_t> session_queue_list_t::ids() {
  std::lock_guard<std::mutex> guard(lock_);
  return ids_;
}

void session_queue_list_t::fetch() {
  std::vector<base::string_t> ids;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ids = ids_;
  }
  // Ids whose record the model dropped are left out.
  std::vector<request_ref_t> found;
  for (const base::string_t& id : ids) {
    if (request_ref_t record = model_.find_request(id)) found.push_back(std::move(record));
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    shown_ = std::move(found);
  }
  // Called with the lock released, so the callback may call shown() or ids(), which take the same
  // non-recursive mutex.
  if (on_fetched_) on_fetched_();
}

void session_queue_list_t::merge(const std::vector<session_request_t>& arrived) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<base::string_t> merged;
  // Keeps the first place of an id and skips repeats: {b, c} merged with an answer of {d, b} gives
  // {b, c, d}.
  const auto add = [&merged](const base::string_t& id) {
    if (std::find(merged.begin(), merged.end(), id) == merged.end()) merged.push_back(id);
  };
  // A new filter starts the list afresh from the answer.
  if (!filter_changed_) {
    for (const base::string_t& id : ids_) add(id);
  }
  for (const session_request_t& record : arrived) add(record.requestId);
  ids_ = std::move(merged);
  filter_changed_ = false;
}

void session_queue_list_t::on_reply(const session_queue_reply_packet_t& reply) {
  // Operations whose answer only shows an error: {operation, error context}.
  static constexpr std::uint32_t error_only[][2] = {{7, 10}, {8, 11},  {9, 12},
                                                    {12, 2}, {14, 18}, {16, 21}};
  // A success passes through show_error() too, so that call has to stay silent for it. Kind 7 is
  // shown with context 10.
  for (const auto& [operation, context] : error_only) {
    if (reply.kind == operation) return model_.show_error(context, reply.result);
  }
  switch (reply.kind) {
    case 3:
      // Not ready with a text is passed on as a request state; without a text it ends in the error
      // branch below.
      if (reply.result == sq_not_ready && !reply.text.empty()) {
        model_.forward_request_state(reply.text, sq_not_ready, 0, 0);
      } else if (reply.result == sq_success) {
        // A success with destination 0 does nothing at all.
        if (reply.request.destinationCid != 0) {
          logger_.info("Connecting to the machine of support request %s",
                       reply.request.requestId.c_str());
          model_.connect_to(reply.request.requestId, reply.request.destinationCid);
        }
      } else {
        model_.show_error(8, reply.result);
      }
      break;
    case 13:
      if (reply.result == sq_success) {
        i_session_queue_host_t& host = model_.host();
        host.show_message(
            host.translate("tq.session_queue.menu.send_email"),
            fill_in(host.translate("tq.session_queue.send_email.success"), reply.secondText), 1, 0);
      } else {
        model_.show_error(17, reply.result);
      }
      break;
    case 15:
      if (reply.result == sq_success || reply.result == sq_not_allowed) {
        // The merge goes first because fetch() works from `ids_`. The records shown come from the
        // model, not from the reply.
        merge(reply.requests);
        fetch();
      } else {
        model_.show_error(20, reply.result);
      }
      break;
    default:
      logger_.error("An answer to support-queue operation %u (%s) was not expected here",
                    reply.kind, result_name(reply.result));
      break;
  }
}

}  // namespace app
