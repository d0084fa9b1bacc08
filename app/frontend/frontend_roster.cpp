// The frontend's address-book (roster) requests and the dispatch of their
// answers, and the server notification that address books changed.

#include "app/frontend/frontend.h"
#include "app/frontend/roster_manager.h"
#include "base/i18n/translation_format.h"
#include "protocol/service/roster_names.h"

namespace app {

namespace {

// Unlocks the roster records however the batch ends.
class records_hold_t {
 public:
  // Taking the lock in the constructor ties it to the scope, so the destructor gives it back on an
  // early return as well. The object keeps only a reference, so the records must outlive it.
  explicit records_hold_t(i_roster_records_t& records) : records_(records) { records_.lock(); }
  ~records_hold_t() { records_.unlock(); }
  // A copy would unlock the same records a second time, so copying is ruled out.
  records_hold_t(const records_hold_t&) = delete;
  records_hold_t& operator=(const records_hold_t&) = delete;

 private:
  i_roster_records_t& records_;
};

// Collects the ids in the order of the answer without looking at each entry's own result. An
// answer with entry 11 succeeded and entry 12 failed gives {11, 12}.
std::vector<std::uint64_t> result_ids(const roster_reply_packet_t& reply) {
  std::vector<std::uint64_t> ids;
  ids.reserve(reply.item_results.size());
  for (const roster_item_result_t& result : reply.item_results) ids.push_back(result.item_id);
  return ids;
}

// The req_types whose failure the user is told of with the number.
bool reports_failure_with_number(std::uint8_t req_type) {
  // A type that is not listed gets no numbered message. Its failure is only logged, except for
  // req_add_roster_item, which report_roster_failure gives a text of its own.
  switch (req_type) {
    case req_add_roster:
    case req_delete_roster:
    case req_update_roster:
    case req_delete_roster_item:
    case req_update_roster_item:
    case req_tag_roster_item:
    case req_untag_roster_item:
    case req_delete_roster_tag:
    case req_rename_roster_tag:
    case req_add_multiple_roster_items:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Waits for roster_lock_, which on_roster_reply and on_server_notice hold while they call the
// sink. Once this returns, no other thread is still inside a call to the previous sink. The
// pointer can also be loaded without the lock, as the request methods do.
void frontend_t::set_roster_sink(i_roster_sink_t* sink) {
  std::lock_guard<std::recursive_mutex> guard(roster_lock_);
  roster_sink_.store(sink);
}

// The common last step of the roster requests. Without a sink it refuses, since on_roster_reply
// would drop the answer anyway. The account token is filled in here, at the moment of sending,
// which is why the request is taken by non-const reference. The result tells only whether the
// request was sent; the answer comes later through on_roster_reply.
bool frontend_t::send_roster_request(roster_items_packet_t& request) {
  if (roster_sink_.load() == nullptr) return false;
  request.token = account_token();
  return send(request);
}

bool frontend_t::request_rosters() {
  roster_items_packet_t request(req_get_rosters);
  return send_roster_request(request);
}

bool frontend_t::add_roster(const roster_t& roster) {
  roster_items_packet_t request(req_add_roster);
  request.roster_id = roster.id;
  request.name = roster.name;
  return send_roster_request(request);
}

bool frontend_t::delete_roster(std::uint64_t roster_id) {
  roster_items_packet_t request(req_delete_roster);
  request.roster_id = roster_id;
  return send_roster_request(request);
}

bool frontend_t::update_roster(const roster_t& roster) {
  roster_items_packet_t request(req_update_roster);
  request.roster_id = roster.id;
  request.name = roster.name;
  return send_roster_request(request);
}

bool frontend_t::request_roster_items(std::uint64_t roster_id, const roster_query_t& query) {
  roster_items_packet_t request(req_get_roster_items);
  request.roster_id = roster_id;
  request.query = query;
  // The tags flag is added to whatever the caller asked for, on the request's copy of the query,
  // so the caller's query stays as it was. Flags 1 go out as 1 | 4 = 5.
  request.query.flags |= roster_reply_packet_t::item_flag_tags;
  return send_roster_request(request);
}

bool frontend_t::update_roster_item(std::uint64_t roster_id, const roster_item_t& item) {
  roster_items_packet_t request(req_update_roster_item);
  request.roster_id = roster_id;
  request.item = item;
  return send_roster_request(request);
}

bool frontend_t::request_roster_tags(std::uint64_t roster_id, std::uint64_t word) {
  roster_items_packet_t request(req_get_roster_tags);
  request.roster_id = roster_id;
  request.value = word;
  return send_roster_request(request);
}

// A single entry travels as a list of one under req_add_multiple_roster_items. Its answer and its
// failure therefore take the paths of that type and not those of req_add_roster_item.
bool frontend_t::add_roster_item(std::uint64_t roster_id, const roster_item_t& item) {
  return add_roster_items(roster_id, {item});
}

bool frontend_t::add_roster_items(std::uint64_t roster_id,
                                  const std::vector<roster_item_t>& items) {
  roster_items_packet_t request(req_add_multiple_roster_items);
  request.roster_id = roster_id;
  request.items = items;
  return send_roster_request(request);
}

bool frontend_t::delete_roster_items(std::uint64_t roster_id,
                                     const std::vector<std::uint64_t>& item_ids) {
  roster_items_packet_t request(req_delete_multiple_roster_items);
  request.roster_id = roster_id;
  request.item_ids = item_ids;
  return send_roster_request(request);
}

// The ids and the tags are two separate lists, not pairs, so their lengths may differ: two ids
// with one tag is a valid request.
bool frontend_t::tag_roster_items(std::uint64_t roster_id,
                                  const std::vector<std::uint64_t>& item_ids,
                                  const std::vector<base::string_t>& tags) {
  roster_items_packet_t request(req_tag_multiple_roster_items);
  request.roster_id = roster_id;
  request.item_ids = item_ids;
  request.tags = tags;
  return send_roster_request(request);
}

bool frontend_t::untag_roster_items(std::uint64_t roster_id,
                                    const std::vector<std::uint64_t>& item_ids,
                                    const std::vector<base::string_t>& tags) {
  roster_items_packet_t request(req_untag_multiple_roster_items);
  request.roster_id = roster_id;
  request.item_ids = item_ids;
  request.tags = tags;
  return send_roster_request(request);
}

bool frontend_t::delete_roster_tags(std::uint64_t roster_id,
                                    const std::vector<base::string_t>& tags) {
  roster_items_packet_t request(req_delete_multiple_roster_tags);
  request.roster_id = roster_id;
  request.tags = tags;
  return send_roster_request(request);
}

bool frontend_t::send_roster_batch(const std::vector<roster_t>& added,
                                   const std::vector<roster_t>& updated,
                                   const std::vector<roster_t>& removed) {
  // Checked before the batch is built, so that without a sink the records are neither locked nor
  // searched.
  if (roster_sink_.load() == nullptr) return false;
  roster_items_packet_t request(req_roster_batch_o);
  // The first number of a change is its kind: 2 for added, 3 for removed, 4 for updated. Additions
  // and removals leave the old value empty and carry the book as the new one. The order in the
  // packet is additions, removals, updates, whatever the order of the parameters.
  for (const roster_t& roster : added) request.changes.push_back({2, 0, roster_t(), roster});
  for (const roster_t& roster : removed) request.changes.push_back({3, 0, roster_t(), roster});
  i_roster_records_t& records = *roster_records_.load();
  records_hold_t hold(records);
  for (const roster_t& roster : updated) {
    roster_t old;
    // A book the records don't know is still sent as an update, with an empty record as its old
    // value. The reset also discards anything a failed look-up may have left in `old`.
    if (!records.find_roster(roster.id, old)) old = roster_t();
    request.changes.push_back({4, 0, old, roster});
  }
  return send_roster_request(request);
}

// Subscribing and unsubscribing use the same packet and differ only in its second value, 0 here
// and 1 below. The packet carries no account token and does not pass through send_roster_request,
// so both methods check for a sink themselves.
bool frontend_t::subscribe_server_notices(std::uint16_t kind) {
  if (roster_sink_.load() == nullptr) return false;
  return send(service_packet_38_t(kind, 0));
}

bool frontend_t::unsubscribe_server_notices(std::uint16_t kind) {
  if (roster_sink_.load() == nullptr) return false;
  return send(service_packet_38_t(kind, 1));
}

// Holds roster_lock_ from the first check to the end of the dispatch, so the sink can't be
// exchanged by another thread between the null check and the call.
void frontend_t::on_roster_reply(const base::auto_acquire_t<roster_reply_packet_t>& packet) {
  std::lock_guard<std::recursive_mutex> guard(roster_lock_);
  const roster_reply_packet_t& reply = *packet;
  if (roster_sink_.load() == nullptr) {
    logger_.warning("Roster answer %u without a roster sink", reply.req_type);
    return;
  }
  if (reply.req_type == req_invalid) {
    logger_.warning("Roster answer without an operation");
    return;
  }
  // A failed answer ends here and none of the sink's methods is called for it. Failures of single
  // entries inside an answer that succeeded as a whole go on to dispatch_roster_reply.
  if (!result_is_success(reply.result)) {
    report_roster_failure(reply);
    return;
  }
  dispatch_roster_reply(reply);
}

void frontend_t::report_roster_failure(const roster_reply_packet_t& reply) {
  const base::string_t reason = reply.result.to_text();
  logger_.error("Roster operation %s (%u) failed: %s", roster_req_type_name(reply.req_type),
                reply.req_type, reason.c_str());
  base::string_t message;
  // Three outcomes are possible. A failed deletion of a book (3) gives "Address book operation 3
  // failed: ..." with the reason, a failed req_add_roster_item gives the text about an existing
  // entry, and a failed request for a list stays in the log.
  if (reports_failure_with_number(reply.req_type)) {
    message = base::format_translation(translate("tq.abook.dlg.error"),
                                       "Address book operation %u failed: %s",
                                       static_cast<unsigned>(reply.req_type), reason.c_str());
  } else if (reply.req_type == req_add_roster_item) {
    const base::string_t existing = translate("tq.abook.dlg.error.item.existing");
    message = base::format_translation(translate("tq.abook.dlg.error.item"),
                                       "The entry could not be added: %s", existing.c_str());
  } else {
    return;
  }
  // The address-book window shows it; without one it goes as a message.
  roster_manager().tell_message(reply.req_type, message);
  show_message(translate("tq.global.error"), message, 1, category_address_book);
}

// Relies on on_roster_reply for its preconditions: the lock is held, a sink is set and the answer
// succeeded. The sink pointer is dereferenced here without another check.
void frontend_t::dispatch_roster_reply(const roster_reply_packet_t& reply) {
  i_roster_sink_t& listener = *roster_sink_.load();
  switch (reply.req_type) {
    case req_get_rosters:
      listener.on_rosters_received(reply.rosters);
      break;
    case req_add_roster:
      // The sink takes the new book by reference, so an answer that carries none leads to no call.
      if (!reply.rosters.empty()) listener.on_roster_added(reply.rosters.front());
      break;
    case req_delete_roster:
      listener.on_roster_deleted(reply);
      break;
    case req_update_roster:
      listener.on_roster_updated(reply);
      break;
    case req_get_roster_items:
      listener.on_items_received(reply);
      break;
    case req_add_roster_item: {
      std::vector<std::uint64_t> ids;
      // The single answer is brought into the list form of the multiple one, so both end in
      // on_items_added. Without an entry the sink is still called, with an empty list.
      if (!reply.entries.empty()) ids.push_back(reply.entries.front().item.id);
      listener.on_items_added(ids);
      break;
    }
    case req_delete_roster_item:
    case req_delete_multiple_roster_items:
      listener.on_items_deleted(reply);
      break;
    case req_update_roster_item:
      listener.on_item_updated(reply);
      break;
    case req_get_roster_tags:
      listener.on_tags_received(reply);
      break;
    case req_rename_roster_tag:
    case req_rename_multiple_roster_tags:
    case req_tag_multiple_roster_items:
      // Only the two multiple operations have their entry results logged here. A failed entry does
      // not hold back the call below, which passes the whole answer on so the sink can read the
      // results itself.
      if (reply.req_type != req_rename_roster_tag) {
        for (const roster_item_result_t& result : reply.item_results) {
          if (!result_is_success(result.result)) {
            logger_.error("Roster entry %llu: %s", static_cast<unsigned long long>(result.item_id),
                          result.result.to_text().c_str());
          }
        }
      }
      if (reply.req_type == req_tag_multiple_roster_items) {
        listener.on_items_tagged(reply);
      } else {
        listener.on_tags_renamed(reply);
      }
      break;
    case req_add_multiple_roster_items:
      listener.on_items_added(result_ids(reply));
      break;
    case req_move_multiple_roster_items:
      listener.on_items_moved(result_ids(reply));
      break;
    case req_untag_multiple_roster_items:
      listener.on_items_untagged(reply);
      break;
    case req_delete_multiple_roster_tags:
      listener.on_tags_deleted(reply);
      break;
    case req_roster_batch_o:
      listener.on_batch_done(reply.changes);
      break;
    // The single forms req_tag_roster_item, req_untag_roster_item and req_delete_roster_tag have
    // no case above, since the requests in this file use the multiple forms. A successful answer
    // of such a type ends here.
    default:
      // An answer to nothing the frontend asks: dropped, the link goes on.
      logger_.error("Received invalid roster response (%u).", reply.req_type);
      break;
  }
}

void frontend_t::on_server_notice(const base::auto_acquire_t<service_packet_37_t>& packet) {
  logger_.debug("Server notification of kind %u", packet->kind);
  // Notices of other kinds leave no trace but the debug line above.
  if (packet->kind != service_packet_37_t::kind_numbers) return;
  logger_.debug("Address books changed: %u", static_cast<unsigned>(packet->numbers.size()));
  std::lock_guard<std::recursive_mutex> guard(roster_lock_);
  i_roster_sink_t* listener = roster_sink_.load();
  if (listener == nullptr) return;
  // The new list is asked for before the sink is told. The sink thus gets the changed ids at once
  // and the books themselves later, through on_rosters_received.
  request_rosters();
  listener->on_rosters_changed(packet->numbers);
}

}  // namespace app
