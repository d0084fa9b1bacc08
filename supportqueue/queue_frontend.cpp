#include "supportqueue/queue_frontend.h"

#include <algorithm>
#include <cstring>

#include "app/client/guarded_packet_handler.h"
#include "app/ipc/ipc_endpoint.h"
#include "base/strings/text_number.h"
#include "config/store/config_location.h"

namespace app {

namespace {

using update_t = session_queue_update_packet_t;

const char* command_name(std::int32_t type) {
  static const char* const names[] = {"none", "request_support", "accept", "connect"};
  return type >= 0 && type <= 3 ? names[type] : "invalid";
}

template <class list_t, class value_t>
bool append_once(list_t& list, const value_t& value) {
  if (std::find(list.begin(), list.end(), value) != list.end()) return false;
  list.push_back(value);
  return true;
}

template <class list_t, class value_t>
bool erase_value(list_t& list, const value_t& value) {
  const auto found = std::find(list.begin(), list.end(), value);
  if (found == list.end()) return false;
  list.erase(found);
  return true;
}

// No request id holds a NUL byte; the text type compares up to the first
// one when it orders, so such an id would stand for another in the maps.
bool usable_id(const base::string_t& id) { return std::strlen(id.c_str()) == id.length(); }

}  // namespace

session_queue_frontend_t::session_queue_frontend_t(i_session_queue_host_t& host)
    : host_(host),
      client_id_(host.provider(), config::config_location_none, "tq.tqnet.id"),
      language_(host.provider(), config::config_location_none, "tq.ui.lang"),
      feature_(host.provider(), config::config_location_none, "tq.features.session_queue") {
  base::string_t text;
  if (host.provider()->get_at(config::config_location_custom_overrides,
                              "tq.session_queue.help_button", text)) {
    // A text that is no boolean leaves the button off.
    bool on = false;
    help_button_ = base::try_string_to_bool(text, on) && on;
    if (!base::try_string_to_bool(text, on))
      logger_.warning("tq.session_queue.help_button is no boolean: %s", text.c_str());
  }
}

session_queue_frontend_t::~session_queue_frontend_t() = default;

bool session_queue_frontend_t::feature_on() {
  std::lock_guard<std::mutex> guard(items_lock_);
  try {
    return feature_.get();
  } catch (const base::exception_t&) {
    return false;  // logged by the item
  }
}

void session_queue_frontend_t::attach(ipc_endpoint_t& endpoint) {
  if (!feature_on()) {
    logger_.info("The support queue is off: nothing to attach");
    return;
  }
  using self_t = session_queue_frontend_t;
  endpoint.add_packet_handler(
      guarded_packet_handler_t<update_t, self_t>(this, &self_t::on_update_packet));
  endpoint.add_packet_handler(guarded_packet_handler_t<session_queue_reply_packet_t, self_t>(
      this, &self_t::on_reply_packet));
  attach_sender(
      [&endpoint](const session_queue_packet_t& packet) { return endpoint.send(packet); });
}

void session_queue_frontend_t::on_update_packet(const base::auto_acquire_t<update_t>& update) {
  handle_update(*update);
}

void session_queue_frontend_t::on_reply_packet(
    const base::auto_acquire_t<session_queue_reply_packet_t>& reply) {
  handle_reply(*reply);
}

void session_queue_frontend_t::attach_sender(sender_t sender) {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  sender_ = std::move(sender);
}

void session_queue_frontend_t::set_command(const session_queue_cmd_t& command) {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  command_ = command;
  if (command.type != session_queue_cmd_t::none)
    logger_.info("Support-queue command %s waits for the service", command_name(command.type));
}

session_queue_cmd_t session_queue_frontend_t::command() {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  return command_;
}

void session_queue_frontend_t::set_command_reply_target(i_session_queue_reply_handler_t* target) {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  command_target_ = target;
}

void session_queue_frontend_t::start(bool query_state) {
  if (!feature_on()) return;
  bool first = false;
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    if (!sender_) return;
    if (!started_) {
      started_ = true;
      query_state_ = query_state;
      first = true;
    }
  }
  if (first) {
    initialise();
  } else {
    for_each_listener([](i_session_queue_listener_t& listener) { listener.on_ready(); });
  }
}

bool session_queue_frontend_t::is_started() {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  return started_;
}

void session_queue_frontend_t::add_listener(i_session_queue_listener_t* listener) {
  if (!feature_on() || listener == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(listener_lock_);
  append_once(listeners_, listener);
}

void session_queue_frontend_t::remove_listener(i_session_queue_listener_t* listener) {
  if (!feature_on()) return;
  std::lock_guard<std::recursive_mutex> guard(listener_lock_);
  erase_value(listeners_, listener);
}

void session_queue_frontend_t::cancel_replies(i_session_queue_reply_handler_t* target) {
  std::lock_guard<std::recursive_mutex> guard(pending_lock_);
  for (auto entry = pending_.begin(); entry != pending_.end();) {
    entry = entry->second == target ? pending_.erase(entry) : std::next(entry);
  }
}

void session_queue_frontend_t::register_reply(std::uint32_t sequence,
                                              i_session_queue_reply_handler_t* target) {
  if (target == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(pending_lock_);
  pending_[sequence] = target;
}

template <class call_t>
void session_queue_frontend_t::for_each_listener(const call_t& call) {
  std::lock_guard<std::recursive_mutex> guard(listener_lock_);
  // A listener may leave while it is called: walk a copy.
  const std::vector<i_session_queue_listener_t*> listeners = listeners_;
  for (i_session_queue_listener_t* listener : listeners) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
      call(*listener);
  }
}

void session_queue_frontend_t::notify(bool changed, const std::vector<base::string_t>& added,
                                      const std::vector<base::string_t>& removed) {
  if (changed) for_each_listener([](i_session_queue_listener_t& l) { l.on_update(); });
  if (!added.empty())
    for_each_listener([&](i_session_queue_listener_t& l) { l.on_requests_added(added); });
  if (!removed.empty())
    for_each_listener([&](i_session_queue_listener_t& l) { l.on_requests_removed(removed); });
}

void session_queue_frontend_t::handle_update(const update_t& update) {
  if (!feature_on()) return;
  std::vector<base::string_t> added;
  std::vector<base::string_t> removed;
  bool changed = false;
  switch (update.kind) {
    case update_t::ready: {
      logger_.info("The service's support queue is active");
      bool send_init = false;
      bool became_ready = false;
      {
        std::lock_guard<std::recursive_mutex> guard(data_lock_);
        if (!ready_.load()) {
          if (started_) send_init = true;
          became_ready = true;
        }
      }
      if (send_init) initialise();
      // The init's own answer may have made it ready meanwhile.
      if (became_ready && !ready_.exchange(true)) {
        for_each_listener([](i_session_queue_listener_t& l) { l.on_ready(); });
      }
      i_session_queue_reply_handler_t* target = nullptr;
      bool pending = false;
      {
        std::lock_guard<std::recursive_mutex> guard(data_lock_);
        target = command_target_;
        pending = command_.type != session_queue_cmd_t::none;
      }
      if (pending && target != nullptr) execute_command(target);
      return;
    }
    case update_t::reset: {
      std::lock_guard<std::recursive_mutex> guard(data_lock_);
      supporter_queues_.clear();
      user_queues_.clear();
      accepted_ids_.clear();
      queue_names_.clear();
      requests_.clear();
      changed = true;
      break;
    }
    case update_t::queues_added:
    case update_t::queues_removed: {
      std::lock_guard<std::recursive_mutex> guard(data_lock_);
      const bool adding = update.kind == update_t::queues_added;
      for (const session_queue_ref_t& ref : update.refs) {
        std::vector<std::uint64_t>* list = ref.role == session_queue_user ? &user_queues_
                                           : ref.role == session_queue_supporter
                                               ? &supporter_queues_
                                               : nullptr;
        if (list == nullptr) continue;
        changed |= adding ? append_once(*list, ref.queueId) : erase_value(*list, ref.queueId);
      }
      break;
    }
    case update_t::requests_changed: {
      std::lock_guard<std::recursive_mutex> guard(data_lock_);
      for (const session_request_t& record : update.requests) {
        if (!usable_id(record.requestId)) continue;
        requests_[record.requestId] = std::make_shared<const session_request_t>(record);
        append_once(added, record.requestId);
      }
      changed = !added.empty();
      break;
    }
    case update_t::requests_removed: {
      std::lock_guard<std::recursive_mutex> guard(data_lock_);
      for (const base::string_t& id : update.ids) {
        if (!usable_id(id)) continue;
        requests_.erase(id);
        erase_value(accepted_ids_, id);
        append_once(removed, id);
      }
      changed = !removed.empty();
      break;
    }
    case update_t::names_changed: {
      std::lock_guard<std::recursive_mutex> guard(data_lock_);
      for (const session_queue_name_t& name : update.names) queue_names_[name.queueId] = name.name;
      changed = !update.names.empty();
      break;
    }
    case update_t::queues_dropped: {
      std::lock_guard<std::recursive_mutex> guard(data_lock_);
      for (const std::uint64_t id : update.queueIds) {
        changed |= queue_names_.erase(id) != 0;
        changed |= erase_value(supporter_queues_, id);
        changed |= erase_value(user_queues_, id);
      }
      break;
    }
    case update_t::taken_added:
    case update_t::taken_removed: {
      std::lock_guard<std::recursive_mutex> guard(data_lock_);
      for (const base::string_t& id : update.ids) {
        if (!usable_id(id)) continue;
        changed |= update.kind == update_t::taken_added ? append_once(accepted_ids_, id)
                                                        : erase_value(accepted_ids_, id);
      }
      break;
    }
    default:
      return;
  }
  notify(changed, added, removed);
}

void session_queue_frontend_t::handle_reply(const session_queue_reply_packet_t& reply) {
  if (reply.kind == 15 && reply.result == sq_success) {
    std::vector<base::string_t> ids;
    {
      std::lock_guard<std::recursive_mutex> guard(data_lock_);
      for (const session_request_t& record : reply.requests) {
        if (!usable_id(record.requestId)) continue;
        requests_[record.requestId] = std::make_shared<const session_request_t>(record);
        ids.push_back(record.requestId);
      }
    }
    for_each_listener([&](i_session_queue_listener_t& l) { l.on_requests_added(ids); });
    if (!ids.empty()) for_each_listener([](i_session_queue_listener_t& l) { l.on_update(); });
  }
  if (reply.kind == 0 && reply.result == sq_success) {
    // The init's answer carries the state in its state text.
    bool changed = false;
    {
      std::lock_guard<std::recursive_mutex> guard(data_lock_);
      if (!(reply.stateText == state_text_)) {
        state_text_ = reply.stateText;
        changed = true;
      }
    }
    if (changed) for_each_listener([](i_session_queue_listener_t& l) { l.on_update(); });
  }
  std::lock_guard<std::recursive_mutex> guard(pending_lock_);
  const auto entry = pending_.find(reply.sequence);
  if (entry == pending_.end()) return;
  i_session_queue_reply_handler_t* target = entry->second;
  pending_.erase(entry);
  target->on_reply(reply);
}

void session_queue_frontend_t::on_reply(const session_queue_reply_packet_t& reply) {
  switch (reply.kind) {
    case 3:
      if (reply.result == sq_not_ready && !reply.text.empty()) {
        forward_request_state(reply.text, sq_not_ready, 0, 0);
      } else if (reply.result == sq_success && reply.request.destinationCid != 0) {
        connect_to(reply.request.requestId, reply.request.destinationCid);
      } else {
        show_error(op_connect, reply.result);
      }
      break;
    case 4:
    case 7:
    case 10:
      if (reply.result != sq_success)
        logger_.error("Support-queue command %u of request %s failed with %u", reply.kind,
                      reply.text.c_str(), reply.result);
      break;
    default:
      break;
  }
}

}  // namespace app
