// Keeping the support queues in step with the server: the start-up query
// and registrations, registering on a frontend's command, and the server's
// notifications, each change passed on to the frontends.

#include <algorithm>
#include <string>

#include "base/error/exception.h"
#include "base/strings/text_number.h"
#include "supportqueue/queue_service.h"

namespace app {
namespace {

using request_t = session_queue_server_request_packet_t;
using reply_t = session_queue_server_reply_packet_t;
using update_t = session_queue_update_packet_t;
using server_update_t = session_queue_server_update_packet_t;

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

template <class T>
void note_once(std::vector<T>& list, const T& value) {
  if (!contains(list, value)) list.push_back(value);
}

base::string_t joined_ids(const std::vector<std::uint64_t>& ids) {
  base::string_t text;
  for (const std::uint64_t id : ids)
    text.append_joined(base::string_t::format("%llu", static_cast<unsigned long long>(id)), ",");
  return text;
}

base::auto_acquire_t<update_t> new_update(std::uint32_t kind) {
  return base::auto_acquire_t<update_t>(new update_t(kind));
}

}  // namespace

void session_queue_service_t::handle_init() {
  if (!feature_enabled_.get() || !init_enabled_) return;
  logger_.info("Support queue starting");
  query_state(base::auto_blob_t());
  if (!register_queues_.empty()) {
    std::vector<std::uint64_t> ids;
    const std::string text(register_queues_.c_str(), register_queues_.length());
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t end = std::min(text.find_first_of(",;", start), text.size());
      const std::string token = text.substr(start, end - start);
      if (!token.empty()) {
        try {
          const std::uint64_t id = base::string_to_uint64(token.c_str());
          if (!contains(supporter_queues_, id)) note_once(ids, id);
        } catch (const base::exception_t&) {
          logger_.warning("Supporter queue \"%s\" is no queue id; skipped", token.c_str());
        }
      }
      start = end + 1;
    }
    if (!ids.empty()) {
      logger_.info("Registering the supporter queues %s", register_queues_.c_str());
    } else {
      logger_.info("The configured supporter queues are registered already");
    }
    register_queue_ids(ids, session_queue_supporter, false, base::auto_blob_t());
  }
  if (register_user_queue_ != 0 && !contains(user_queues_, register_user_queue_))
    register_queue_ids({register_user_queue_}, session_queue_user, false, base::auto_blob_t());
}

std::uint8_t session_queue_service_t::query_state(const base::auto_blob_t& token) {
  if (!init_enabled_) return sq_not_authorized;
  base::auto_acquire_t<request_t> request(new request_t(request_t::query_state));
  base::auto_acquire_t<reply_t> reply;
  const std::uint8_t status = send_server_request(request, reply, token);
  if (status != sq_success || !reply) {
    logger_.error("Support-queue state query: %s", session_queue_result_name(status));
    return status;
  }
  const session_queue_state_t& state = reply->state;
  if (!state.queues.empty()) {
    auto update = new_update(update_t::queues_added);
    for (const session_queue_ref_t& ref : state.queues) {
      std::vector<std::uint64_t>& list = queues_of(ref.role);
      if (contains(list, ref.queueId)) continue;
      list.push_back(ref.queueId);
      update->refs.push_back({ref.queueId, ref.role, 0, ""});
      logger_.debug("Queue %llu (%s) from the state", static_cast<unsigned long long>(ref.queueId),
                    session_queue_role_name(ref.role));
    }
    broadcast(update);
  }
  if (!state.names.empty()) {
    logger_.debug("%zu queue names from the state", state.names.size());
    auto update = new_update(update_t::names_changed);
    for (const session_queue_name_t& name : state.names) {
      queue_names_[name.queueId] = name.name;
      update->names.push_back(name);
    }
    broadcast(update);
  }
  if (!state.requests.empty()) {
    logger_.debug("%zu requests from the state", state.requests.size());
    auto update = new_update(update_t::requests_changed);
    for (const session_request_t& record : state.requests) {
      requests_[record.requestId] = record;
      update->requests.push_back(record);
    }
    broadcast(update);
  }
  state_text_ = state.stateText;
  logger_.info("Support-queue state: %zu requests, %zu supporter queues", requests_.size(),
               supporter_queues_.size());
  return status;
}

std::uint8_t session_queue_service_t::register_queue_ids(const std::vector<std::uint64_t>& ids,
                                                         std::uint8_t role, bool unregister,
                                                         const base::auto_blob_t& token) {
  const char* prefix = unregister ? "Un" : "";
  const char* word = session_queue_role_name(role);
  const base::string_t listed = joined_ids(ids);
  if (ids.empty()) {
    logger_.info("%sregistering no %s queue", prefix, word);
  } else {
    logger_.info("%sregistering %s queues %s", prefix, word, listed.c_str());
  }
  base::auto_acquire_t<request_t> request(
      new request_t(unregister ? request_t::unregister_queues : request_t::register_queues));
  for (const std::uint64_t id : ids) request->refs.push_back({id, role, 0, ""});
  if (ids.empty()) request->refs.push_back({0, role, 0, ""});
  base::auto_acquire_t<reply_t> reply;
  const std::uint8_t status = send_server_request(request, reply, token);
  if (status != sq_success) {
    logger_.error("%sregistering %s queues %s: %s", prefix, word, listed.c_str(),
                  session_queue_result_name(status));
    return status;
  }
  auto update = new_update(unregister ? update_t::queues_removed : update_t::queues_added);
  std::vector<std::uint64_t>& list = queues_of(role);
  for (const std::uint64_t id : ids) {
    const auto found = std::find(list.begin(), list.end(), id);
    if (unregister == (found == list.end())) continue;
    if (unregister) {
      list.erase(found);
    } else {
      list.push_back(id);
    }
    update->refs.push_back({id, role, 0, ""});
    logger_.info("%s queue %llu %sregistered", word, static_cast<unsigned long long>(id),
                 unregister ? "un" : "");
  }
  if (!update->refs.empty()) broadcast(update);
  return status;
}

void session_queue_service_t::handle_server_notification(const server_update_t& update) {
  if (!feature_enabled_.get()) return;
  switch (update.kind) {
    case server_update_t::queues_added: {
      auto names = new_update(update_t::names_changed);
      auto queues = new_update(update_t::queues_added);
      for (const session_queue_info_t& info : update.infos) {
        queue_names_[info.queueId] = info.name;
        names->names.push_back({info.queueId, info.name});
        std::vector<std::uint64_t>& list = queues_of(info.role);
        if (contains(list, info.queueId)) continue;
        list.push_back(info.queueId);
        queues->refs.push_back({info.queueId, info.role, 0, ""});
      }
      broadcast(names);
      broadcast(queues);
      break;
    }
    case server_update_t::queues_removed: {
      auto queues = new_update(update_t::queues_removed);
      if (update.infos.empty()) {
        for (const std::uint64_t id : user_queues_)
          queues->refs.push_back({id, session_queue_user, 0, ""});
        for (const std::uint64_t id : supporter_queues_)
          queues->refs.push_back({id, session_queue_supporter, 0, ""});
        user_queues_.clear();
        supporter_queues_.clear();
      }
      for (const session_queue_info_t& info : update.infos) {
        std::vector<std::uint64_t>& list = queues_of(info.role);
        const auto found = std::find(list.begin(), list.end(), info.queueId);
        if (found == list.end()) continue;
        list.erase(found);
        queues->refs.push_back({info.queueId, info.role, 0, ""});
      }
      broadcast(queues);
      break;
    }
    case server_update_t::requests_changed: {
      std::vector<base::string_t> ids;
      bool rearm = false;
      for (const session_request_t& record : update.requests) {
        requests_[record.requestId] = record;
        note_once(ids, record.requestId);
        if (record.status != 3 && keepalive_deadlines_.erase(record.requestId) != 0) rearm = true;
      }
      if (rearm) rearm_keepalive();
      broadcast_records(ids, update_t::requests_changed);
      break;
    }
    case server_update_t::requests_removed: {
      std::vector<base::string_t> ids;
      for (const base::string_t& id : update.ids) {
        if (requests_.erase(id) != 0) note_once(ids, id);
        if (keepalive_deadlines_.erase(id) != 0) rearm_keepalive();
      }
      broadcast_texts(ids, update_t::requests_removed);
      break;
    }
    case server_update_t::names_changed: {
      std::vector<std::uint64_t> ids;
      for (const session_queue_name_t& name : update.names) {
        queue_names_[name.queueId] = name.name;
        note_once(ids, name.queueId);
      }
      broadcast_queue_names(ids);
      break;
    }
    case server_update_t::queues_dropped: {
      std::vector<std::uint64_t> ids;
      for (const std::uint64_t id : update.queueIds) {
        std::erase(supporter_queues_, id);
        std::erase(user_queues_, id);
        queue_names_.erase(id);
        note_once(ids, id);
      }
      broadcast_queue_ids(ids, update_t::queues_dropped);
      break;
    }
    case server_update_t::request_taken:
      requests_[update.request.requestId] = update.request;
      note_once(accepted_ids_, update.request.requestId);
      break;
    default:
      break;
  }
}

void session_queue_service_t::broadcast_records(const std::vector<base::string_t>& ids,
                                                std::uint32_t kind) {
  if (ids.empty()) return;
  auto update = new_update(kind);
  for (const base::string_t& id : ids) {
    const auto found = requests_.find(id);
    if (found == requests_.end()) {
      logger_.warning("Update %u: no record of request %s", kind, id.c_str());
      continue;
    }
    update->requests.push_back(found->second);
  }
  broadcast(update);
}

void session_queue_service_t::broadcast_texts(const std::vector<base::string_t>& ids,
                                              std::uint32_t kind) {
  if (ids.empty()) return;
  auto update = new_update(kind);
  update->ids = ids;
  broadcast(update);
}

void session_queue_service_t::broadcast_queue_names(const std::vector<std::uint64_t>& ids) {
  if (ids.empty()) return;
  auto update = new_update(update_t::names_changed);
  for (const std::uint64_t id : ids) {
    const auto found = queue_names_.find(id);
    if (found == queue_names_.end()) {
      logger_.warning("Update %u: no name of queue %llu", update_t::names_changed,
                      static_cast<unsigned long long>(id));
      continue;
    }
    update->names.push_back({id, found->second});
  }
  broadcast(update);
}

void session_queue_service_t::broadcast_queue_ids(const std::vector<std::uint64_t>& ids,
                                                  std::uint32_t kind) {
  if (ids.empty()) return;
  auto update = new_update(kind);
  update->queueIds = ids;
  broadcast(update);
}

}  // namespace app
