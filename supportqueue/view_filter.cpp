/*
 * Decides which requests a list shows. A filter holds status flags, a mode and two queue lists,
 * and is read from settings text or built from numbers. Matching runs in two stages: the status
 * and dates must pass the mode and flags first, then the request needs a shown queue or must be
 * assigned to the caller. A queue counts as shown when it is in both lists, so a filter fresh from
 * parsing shows none until queues are added.
 */
#include "supportqueue/view_filter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace app {
namespace {

bool holds(const std::vector<std::uint64_t>& list, std::uint64_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

bool add_once(std::vector<std::uint64_t>& list, std::uint64_t id) {
  if (holds(list, id)) return false;
  list.push_back(id);
  return true;
}

// Other values, such as 7, are neither closed nor open; `matches` treats 0 as open.
bool is_closed(std::int32_t status) { return status == 1 || status == 2 || status == 255; }

// A queue id of the settings text: digits only; all zeros is queue 0.
bool queue_token(const std::string& token, std::uint64_t& id) {
  if (token.empty()) return false;
  // strtoull alone would accept leading blanks and signs, so " 8" and "+8" are refused here.
  if (token.find_first_not_of("0123456789") != std::string::npos) return false;
  // Zero is settled before the conversion because a converted value of 0 is refused below.
  if (token.find_first_not_of('0') == std::string::npos) {
    id = 0;
    return true;
  }
  errno = 0;
  const unsigned long long value = std::strtoull(token.c_str(), nullptr, 10);
  // The largest 64-bit value is refused even when written out exactly, as strtoull also returns it
  // on overflow.
  if (value == 0 || value == UINT64_MAX || errno == ERANGE) return false;
  id = value;
  return true;
}

struct flag_letter_t {
  char letter;
  std::uint32_t bit;
};
constexpr flag_letter_t flag_letters[] = {{'a', session_queue_filter_t::assigned},
                                          {'o', session_queue_filter_t::open},
                                          {'c', session_queue_filter_t::closed},
                                          {'e', session_queue_filter_t::expired},
                                          {'s', session_queue_filter_t::scheduled}};

}  // namespace

session_queue_filter_t session_queue_filter_t::parse(const base::string_t& text) {
  session_queue_filter_t filter;
  const std::string all(text.c_str(), text.length());
  for (const auto& letter : flag_letters) {
    // Letters are looked for anywhere in the text, not per token, so "12a" sets a flag although it
    // names no queue.
    if (all.find(letter.letter) != std::string::npos) filter.flags |= letter.bit;
  }
  // The order sets the precedence: "S,A,C" gives mode_all, and "C,S" gives mode_closed_first.
  if (all.find('A') != std::string::npos) {
    filter.mode = mode_all;
  } else if (all.find('C') != std::string::npos) {
    filter.mode = mode_closed_first;
  } else if (all.find('S') != std::string::npos) {
    filter.mode = mode_scheduled_only;
  }
  std::size_t start = 0;
  while (start <= all.size()) {
    const std::size_t comma = all.find(',', start);
    const std::size_t end = comma == std::string::npos ? all.size() : comma;
    std::uint64_t id = 0;
    if (queue_token(all.substr(start, end - start), id)) add_once(filter.selected, id);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return filter;
}

base::string_t session_queue_filter_t::to_text() const {
  std::string text;
  for (const auto& letter : flag_letters) {
    if ((flags & letter.bit) != 0) text += letter.letter;
  }
  // A mode value outside the three known ones is written as 'A'. The letter directly follows the
  // flags, as in "aocA,123456,0".
  text += mode == mode_closed_first ? 'C' : mode == mode_scheduled_only ? 'S' : 'A';
  for (const std::uint64_t id : selected) text += "," + std::to_string(id);
  return base::string_t(text.c_str());
}

session_queue_filter_t session_queue_filter_t::make(std::uint32_t flags, std::uint32_t mode) {
  session_queue_filter_t filter;
  filter.flags = flags;
  filter.mode = mode;
  return filter;
}

bool session_queue_filter_t::add_queues(const std::vector<std::uint64_t>& ids) {
  bool grew = false;
  for (const std::uint64_t id : ids) {
    // Both calls run for every id, since `|=` does not short-circuit; an id already in one list is
    // still added to the other.
    grew |= add_once(available, id);
    grew |= add_once(selected, id);
  }
  return grew;
}

std::vector<std::uint64_t> session_queue_filter_t::common_queues() const {
  std::vector<std::uint64_t> common;
  for (const std::uint64_t id : available) {
    if (holds(selected, id)) add_once(common, id);
  }
  return common;
}

bool session_queue_filter_t::matches(const session_request_t& request, std::uint64_t own_cid,
                                     const base::string_t& own_uid, std::uint64_t now_ms) const {
  const bool open_now = request.status == 0;
  // An expiry of 0 means none, and a request expiring exactly at `now_ms` has not expired yet.
  const bool expired_now = request.expireDate != 0 && request.expireDate < now_ms;
  if (mode == mode_scheduled_only) {
    if (!open_now || request.startDate == 0 || expired_now) return false;
  } else {
    if (!(flags & closed) && is_closed(request.status)) return false;
    if (!(flags & expired) && open_now && expired_now) return false;
    if (!(flags & scheduled) && open_now && request.startDate != 0 && !expired_now) return false;
    // Without the open flag, an open request can still pass as expired or scheduled, because the
    // checks above have already dropped those whose own flag is missing. Status 7 stops here.
    if (!(flags & open) && !is_closed(request.status)) {
      if (!open_now) return false;
      if (!expired_now && request.startDate == 0) return false;
    }
  }
  const auto in_view = [this](std::uint64_t id) {
    return holds(selected, id) && holds(available, id);
  };
  // Queue 0 stands for requests with no queue and no assignee.
  if (in_view(0) && request.queueId == 0 && request.sourceCid == 0 && request.sourceUid.empty())
    return true;
  if (request.queueId != 0 && in_view(request.queueId)) return true;
  // Assignment passes whatever the queue, but not past the status checks above.
  if (flags & assigned) {
    if (own_cid != 0 && own_cid == request.sourceCid) return true;
    if (!own_uid.empty() && own_uid == request.sourceUid) return true;
  }
  return false;
}

}  // namespace app
