// The model's operations: one command (0x78) each to the service, the
// read-only queries of the windows, the error texts, the outgoing support
// sessions and the command of the command line.

#include <algorithm>
#include <cctype>

#include "base/strings/text_number.h"
#include "config/store/config_location.h"
#include "supportqueue/queue_frontend.h"

namespace app {

namespace {

// The number a packet carries as its command, which the service reads, so the values must stay
// fixed. They are not consecutive: 12 and 14 are not used here. They are also not the op_ codes of
// the class: accepting is 1 here but op_accept is 6, so the two sets must not be mixed.
enum command_t : std::uint8_t {
  cmd_init = 0,
  cmd_accept = 1,
  cmd_permit = 2,
  cmd_connect = 3,
  cmd_reject = 4,
  cmd_request_support = 5,
  cmd_create_request = 6,
  cmd_close = 7,
  cmd_reopen = 8,
  cmd_extend = 9,
  cmd_session_started = 10,
  cmd_report_abuse = 11,
  cmd_send_email = 13,
  cmd_get_requests = 15,
  cmd_delete = 16,
};

// Trims after joining, so a missing part leaves no stray space: an empty first name with "Lee"
// gives " Lee", then "Lee", and two empty names give an empty string. Spaces inside a name are
// kept.
base::string_t trimmed_name(const base::string_t& first, const base::string_t& last) {
  std::string joined = std::string(first.c_str()) + " " + last.c_str();
  // Takes an unsigned char because isspace is undefined for negative values, which bytes of
  // non-ASCII text can be where char is signed.
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!joined.empty() && space(joined.back())) joined.pop_back();
  std::size_t start = 0;
  while (start < joined.size() && space(joined[start])) ++start;
  return base::string_t(joined.substr(start).c_str());
}

}  // namespace

// The way out for the operations of this model. Returns 0 when the feature is off or there is no
// sender, and then no sequence is used up and no target registered. A failed send is only logged,
// and its sequence is still returned.
std::uint32_t session_queue_frontend_t::send_command(session_queue_packet_t& packet,
                                                     i_session_queue_reply_handler_t* target) {
  if (!feature_on()) return 0;
  // The sender is copied under the data lock and called after its release, so a slow send or one
  // that comes back into the model does not hold up other threads that need the data.
  sender_t sender;
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    sender = sender_;
  }
  if (!sender) return 0;
  // fetch_add returns the value before the addition, so with the counter starting at 1 the first
  // command gets 2. Being atomic, it gives two threads that send at once different numbers.
  packet.sequence = sequence_.fetch_add(1) + 1;
  // Must come before the send: the reply arrives on another thread and may be there before sender
  // returns, when its sequence has to be known already.
  register_reply(packet.sequence, target);
  // A command that did not go keeps its entry until its target cancels it.
  if (!sender(packet))
    logger_.warning("Support-queue command %u did not reach the service", packet.command);
  return packet.sequence;
}

std::uint32_t session_queue_frontend_t::send_id_command(std::uint8_t command,
                                                        const base::string_t& id,
                                                        i_session_queue_reply_handler_t* target) {
  session_queue_packet_t packet(command);
  packet.request_text = id;
  return send_command(packet, target);
}

// Sends the model itself as the target, so the answer comes back to its own on_reply and not to a
// window.
std::uint32_t session_queue_frontend_t::initialise() {
  session_queue_packet_t packet(cmd_init);
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    packet.flag = query_state_;
  }
  logger_.debug("Support-queue init (state asked for: %s)", packet.flag ? "yes" : "no");
  return send_command(packet, this);
}

// The flag goes with the email: both are set only when one was given. The user's name is added
// only if that email is also the name of the signed-in account.
std::uint32_t session_queue_frontend_t::request_support(const base::string_t& text,
                                                        const base::string_t& email,
                                                        i_session_queue_reply_handler_t* target) {
  session_queue_packet_t packet(cmd_request_support);
  packet.request.text = text;
  if (!email.empty()) {
    packet.request.userEmail = email;
    packet.flag = true;
    // Null while the account feature is off; the request then goes out without a name.
    if (i_account_client_t* account = host_.account_service(); account != nullptr) {
      const account::account_info_t info = account->get_account_info();
      // Someone else's email must not be sent under this user's name, so the account's name is
      // used only on an exact match.
      if (!info.account_name.empty() && info.account_name == email)
        packet.request.username = trimmed_name(info.first_name, info.surname);
    }
  }
  return send_command(packet, target);
}

// Reads the language and the own client id from the configuration first. If either can't be read,
// it returns 0 and nothing is sent.
std::uint32_t session_queue_frontend_t::create_request(const base::string_t& name,
                                                       const base::string_t& email, bool send_link,
                                                       std::uint64_t queue_id, bool assign_to_me,
                                                       const base::string_t& text,
                                                       std::uint32_t duration,
                                                       i_session_queue_reply_handler_t* target) {
  session_queue_packet_t packet(cmd_create_request);
  packet.request.username = name;
  packet.request.userEmail = email;
  try {
    // The items allow one reader at a time. The lock ends with the try block, before send_command
    // runs, because this mutex is not recursive and must not be held into code that might read an
    // item again.
    std::lock_guard<std::mutex> guard(items_lock_);
    packet.request.userLocale = language_.get();
    // 0 stands for a request assigned to nobody, and may_handle relies on this: it does not take a
    // sourceCid of 0 as a match.
    packet.request.sourceCid = assign_to_me ? client_id_.get() : 0;
  } catch (const base::exception_t&) {
    return 0;  // logged by the item
  }
  packet.request.queueId = queue_id;
  packet.request.text = text;
  packet.value32 = duration;
  packet.flag = send_link;
  return send_command(packet, target);
}

// Unlike close, reopen and extend, this does not ask may_handle, and neither do permit and
// connect_request. An id that is not in the local copy is still sent, as execute_command does with
// ids from the command line.
std::uint32_t session_queue_frontend_t::accept(const base::string_t& id,
                                               i_session_queue_reply_handler_t* target) {
  return send_id_command(cmd_accept, id, target);
}

std::uint32_t session_queue_frontend_t::permit(const base::string_t& id,
                                               i_session_queue_reply_handler_t* target) {
  return send_id_command(cmd_permit, id, target);
}

std::uint32_t session_queue_frontend_t::connect_request(const base::string_t& id,
                                                        i_session_queue_reply_handler_t* target) {
  return send_id_command(cmd_connect, id, target);
}

// The side travels in the packet's reason field; on_session_ended passes 1. There is no check
// against the local copy here.
std::uint32_t session_queue_frontend_t::reject(const base::string_t& id, std::uint8_t side,
                                               i_session_queue_reply_handler_t* target) {
  session_queue_packet_t packet(cmd_reject);
  packet.request_text = id;
  packet.reason = side;
  return send_command(packet, target);
}

// Returns 0 without sending when may_handle refuses, which includes an id the local copy does not
// know. The target then gets no reply, so a caller must not wait for one after a 0. The text may
// be empty, as it is from on_session_ended.
std::uint32_t session_queue_frontend_t::close(const base::string_t& id, const base::string_t& text,
                                              i_session_queue_reply_handler_t* target) {
  if (!may_handle(id)) return 0;
  session_queue_packet_t packet(cmd_close);
  packet.request_text = id;
  packet.second_text = text;
  return send_command(packet, target);
}

std::uint32_t session_queue_frontend_t::reopen(const base::string_t& id, const base::string_t& text,
                                               i_session_queue_reply_handler_t* target) {
  if (!may_handle(id)) return 0;
  session_queue_packet_t packet(cmd_reopen);
  packet.request_text = id;
  packet.second_text = text;
  return send_command(packet, target);
}

// The duration uses value32, the same field as in create_request, and is passed on without a range
// check.
std::uint32_t session_queue_frontend_t::extend(const base::string_t& id, std::uint32_t duration,
                                               i_session_queue_reply_handler_t* target) {
  if (!may_handle(id)) return 0;
  session_queue_packet_t packet(cmd_extend);
  packet.request_text = id;
  packet.value32 = duration;
  return send_command(packet, target);
}

std::uint32_t session_queue_frontend_t::report_session_started(
    const base::string_t& id, std::uint64_t session_id, i_session_queue_reply_handler_t* target) {
  session_queue_packet_t packet(cmd_session_started);
  packet.request_text = id;
  packet.value64 = session_id;
  return send_command(packet, target);
}

// Open to requests the user does not handle, so may_handle is not asked.
std::uint32_t session_queue_frontend_t::report_abuse(const base::string_t& id,
                                                     const base::string_t& text,
                                                     i_session_queue_reply_handler_t* target) {
  session_queue_packet_t packet(cmd_report_abuse);
  packet.request_text = id;
  packet.second_text = text;
  return send_command(packet, target);
}

std::uint32_t session_queue_frontend_t::send_email(const base::string_t& id,
                                                   i_session_queue_reply_handler_t* target) {
  return send_id_command(cmd_send_email, id, target);
}

// Spreads the filter over three packet fields: the queues in ids, the flags in third_value and the
// mode in a single byte, so a mode must fit into 8 bits.
std::uint32_t session_queue_frontend_t::get_requests(std::uint32_t first, std::uint32_t second,
                                                     const session_queue_filter_t& filter,
                                                     i_session_queue_reply_handler_t* target) {
  session_queue_packet_t packet(cmd_get_requests);
  packet.first_value = first;
  packet.second_value = second;
  packet.ids = filter.common_queues();
  packet.third_value = filter.flags;
  packet.filter = static_cast<std::uint8_t>(filter.mode);
  logger_.intern("Support-queue requests %u, %u with flags 0x%x, mode %u, %zu queues", first,
                 second, filter.flags, filter.mode, packet.ids.size());
  return send_command(packet, target);
}

// Asks may_delete, which is stricter than the may_handle test of close: a request the user may
// close is not always one that can be deleted.
std::uint32_t session_queue_frontend_t::delete_request(const base::string_t& id,
                                                       i_session_queue_reply_handler_t* target) {
  if (!may_delete(id)) return 0;
  return send_id_command(cmd_delete, id, target);
}

// Gives back a null reference for an unknown id. The shared pointer keeps the record alive for the
// caller even if the map drops it after the lock is released.
session_queue_frontend_t::request_ref_t session_queue_frontend_t::find_request(
    const base::string_t& id) {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  const auto found = requests_.find(id);
  return found == requests_.end() ? request_ref_t() : found->second;
}

// True when the request lies in a queue the user supports or is assigned to the user's own client
// id. With supporter queues 3 and 7, a request in queue 7 passes; one in queue 9 passes only if
// its sourceCid is the own id.
bool session_queue_frontend_t::may_handle(const base::string_t& id) {
  if (!feature_on()) return false;
  std::uint64_t own = 0;
  try {
    std::lock_guard<std::mutex> guard(items_lock_);
    own = client_id_.get();
  } catch (const base::exception_t&) {
    // Without a readable client id only the queue can grant the right, since 0 matches no request
    // below.
    own = 0;
  }
  // Taken after items_lock_ is released, so this method does not hold both locks at once and sets
  // no order between them.
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  const auto found = requests_.find(id);
  if (found == requests_.end()) return false;
  const session_request_t& record = *found->second;
  const bool in_queue = std::find(supporter_queues_.begin(), supporter_queues_.end(),
                                  record.queueId) != supporter_queues_.end();
  // The test for 0 matters when the own id could not be read: without it, 0 == 0 would let the
  // user handle every unassigned request.
  return in_queue || (record.sourceCid != 0 && record.sourceCid == own);
}

bool session_queue_frontend_t::may_delete(const base::string_t& id) {
  if (!may_handle(id)) return false;
  // The lock is taken anew here, so an update may have removed the request since may_handle found
  // it; hence the null test below. A request with a caseIdRef can't be deleted.
  const request_ref_t record = find_request(id);
  return record && record->caseIdRef.empty();
}

// False for a missing, empty or malformed setting. "10" and "#0A" give true; "0", "#", "-1" and
// "1x" give false.
bool session_queue_frontend_t::shown(const char* key) {
  base::string_t text;
  if (!host_.provider()->get(key, text)) return false;
  // Decimal, or hexadecimal after "#"; any non-zero digit makes it shown,
  // so a number too wide for any type still counts as not 0.
  const std::string value = text.c_str();
  const bool hex = !value.empty() && value[0] == '#';
  const std::string digits = hex ? value.substr(1) : value;
  if (digits.empty()) return false;
  bool nonzero = false;
  // Does not stop at the first non-zero digit, because a bad character further on, as in "1x",
  // must still make the whole value count as false.
  for (const char c : digits) {
    const bool valid =
        hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : c >= '0' && c <= '9';
    if (!valid) return false;
    nonzero |= c != '0';
  }
  return nonzero;
}

bool session_queue_frontend_t::show_help_button() { return feature_on() && help_button_; }

// Returns a copy, like the getters below, so the caller can walk through it without the data lock
// while updates come in.
std::vector<base::string_t> session_queue_frontend_t::accepted_ids() {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  return accepted_ids_;
}

std::vector<std::uint64_t> session_queue_frontend_t::supporter_queues() {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  return supporter_queues_;
}

std::vector<std::uint64_t> session_queue_frontend_t::user_queues() {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  return user_queues_;
}

std::map<std::uint64_t, base::string_t> session_queue_frontend_t::queue_names() {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  return queue_names_;
}

// The ids come in the order of the map's keys. A request may be gone by the time its id is used,
// so the result of find_request needs a null test.
std::vector<base::string_t> session_queue_frontend_t::request_ids() {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  std::vector<base::string_t> ids;
  for (const auto& [id, record] : requests_) ids.push_back(id);
  return ids;
}

base::string_t session_queue_frontend_t::state_text() {
  std::lock_guard<std::recursive_mutex> guard(data_lock_);
  return state_text_;
}

// The new hook goes in before the wait, so calls that start meanwhile already reach it. The wait
// gives up the lock, which lets call_ui_hook count down. Called from inside a hook it would wait
// for its own call, and the count would never get to 0.
void session_queue_frontend_t::set_ui_hook(i_session_queue_ui_hook_t* hook) {
  std::unique_lock<std::mutex> guard(ui_hook_lock_);
  ui_hook_ = hook;
  ui_hook_idle_.wait(guard, [this] { return ui_hook_calls_ == 0; });
}

bool session_queue_frontend_t::offer_ui_hook(i_session_queue_ui_hook_t* hook) {
  std::lock_guard<std::mutex> guard(ui_hook_lock_);
  if (ui_hook_ != nullptr) return false;
  ui_hook_ = hook;
  return true;
}

void session_queue_frontend_t::withdraw_ui_hook(i_session_queue_ui_hook_t* hook) {
  std::unique_lock<std::mutex> guard(ui_hook_lock_);
  // Another hook is in, so it stays and there is nothing to wait for.
  if (ui_hook_ != hook) return;
  ui_hook_ = nullptr;
  ui_hook_idle_.wait(guard, [this] { return ui_hook_calls_ == 0; });
}

// Reads the pointer and raises the count under one lock, so a hook can't be taken out between the
// two without the remover seeing the call. The call itself runs unlocked.
void session_queue_frontend_t::call_ui_hook(
    const std::function<void(i_session_queue_ui_hook_t&)>& call) {
  i_session_queue_ui_hook_t* hook = nullptr;
  {
    std::lock_guard<std::mutex> guard(ui_hook_lock_);
    hook = ui_hook_;
    if (hook == nullptr) return;
    ++ui_hook_calls_;
  }
  call(*hook);
  std::lock_guard<std::mutex> guard(ui_hook_lock_);
  // The waiting methods need a count of exactly 0, so only the last call to finish wakes them.
  if (--ui_hook_calls_ == 0) ui_hook_idle_.notify_all();
}

void session_queue_frontend_t::forward_request_state(const base::string_t& text, std::uint32_t code,
                                                     std::uint32_t first, std::uint32_t second) {
  // Capturing by reference is enough, since call_ui_hook runs the lambda before it returns.
  call_ui_hook(
      [&](i_session_queue_ui_hook_t& hook) { hook.show_request_state(text, code, first, second); });
}

const char* session_queue_frontend_t::error_key(std::uint32_t result) {
  // In the order of the result codes from 2 on: 2 is the first entry, 6 the fifth (not_found) and
  // 11 the last. A new entry needs the upper bound below raised with it.
  static const char* const keys[] = {
      "tq.session_queue.error.not_implemented", "tq.session_queue.error.bad_request",
      "tq.session_queue.error.not_authorized",  "tq.session_queue.error.not_allowed",
      "tq.session_queue.error.not_found",       "tq.session_queue.error.expired",
      "tq.session_queue.error.not_ready",       "tq.session_queue.error.busy",
      "tq.session_queue.error.email_invalid",   "tq.session_queue.error.limit",
  };
  if (result == sq_success) return nullptr;
  if (result >= 2 && result <= 11) return keys[result - 2];
  // Any code outside the table that is not success ends here, for example 12.
  return "tq.session_queue.error.general_error";
}

// Several operations share a heading, and some of the numbers, such as 5, 9 and 18, have no op_
// constant. Null means no heading, and show_error then shows the message alone.
const char* session_queue_frontend_t::heading_key(std::uint32_t operation) {
  switch (operation) {
    case 4:
    case 5:
      return "tq.session_queue.error.create_failed";
    case 6:
    case 8:
      return "tq.session_queue.error.accept_failed";
    case 7:
      return "tq.session_queue.error.permit_failed";
    case 9:
    case 18:
      return "tq.session_queue.error.reject_failed";
    case 10:
    case 11:
    case 12:
    case 21:
      return "tq.session_queue.error.update_failed";
    case 17:
      return "tq.session_queue.error.send_email_failed";
    case 20:
      return "tq.session_queue.error.get_requests_failed";
    default:
      return nullptr;
  }
}

// Operation 6 with result 6 shows the accept_failed text, an empty line and the not_found text.
void session_queue_frontend_t::show_error(std::uint32_t operation, std::uint32_t result) {
  const char* message_key = error_key(result);
  if (message_key == nullptr) return;
  base::string_t text = host_.translate(message_key);
  if (const char* heading = heading_key(operation); heading != nullptr)
    text = host_.translate(heading) + "\n\n" + text;
  logger_.error("Support-queue operation %u failed with %u", operation, result);
  host_.show_message(host_.translate("tq.session_queue.error.request_heading"), text, 1, 0);
}

// Remembers which request the session belongs to, so the session's start and end can be reported
// for it. There is one entry per client: a second request to the same client replaces the first.
bool session_queue_frontend_t::connect_to(const base::string_t& id, std::uint64_t client_id) {
  logger_.debug("Support session for request %s to %llu", id.c_str(),
                static_cast<unsigned long long>(client_id));
  {
    // The entry is made before connecting, since on_session_started looks it up and ignores a
    // client it does not find. The lock is released before the host is called.
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    support_sessions_[client_id] = id;
  }
  host_.connect_for_request(
      base::string_t::format("%llu", static_cast<unsigned long long>(client_id)), id);
  return true;
}

// Sessions that connect_to did not record are ignored. The id is copied out so that the command is
// sent without the data lock.
void session_queue_frontend_t::on_session_started(std::uint64_t session_id,
                                                  std::uint64_t client_id) {
  if (!feature_on()) return;
  logger_.debug("Session %llu with %llu started", static_cast<unsigned long long>(session_id),
                static_cast<unsigned long long>(client_id));
  base::string_t id;
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    const auto found = support_sessions_.find(client_id);
    if (found == support_sessions_.end()) return;
    id = found->second;
  }
  report_session_started(id, session_id, this);
}

void session_queue_frontend_t::on_session_ended(std::uint64_t client_id, bool close_request) {
  if (!feature_on()) return;
  logger_.debug("Support session with %llu ended", static_cast<unsigned long long>(client_id));
  base::string_t id;
  {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    const auto found = support_sessions_.find(client_id);
    if (found == support_sessions_.end()) return;
    id = found->second;
  }
  // Goes out before the reject, which is sent in either case. If may_handle refuses the close,
  // only the reject goes.
  if (close_request) close(id, base::string_t(), this);
  reject(id, 1, this);
}

// The setting must exist, be readable as a boolean and be on; a missing or malformed one counts as
// not allowed.
bool session_queue_frontend_t::feature_allows(const char* key) {
  base::string_t text;
  bool on = false;
  return host_.provider()->get(key, text) && base::try_string_to_bool(text, on) && on;
}

void session_queue_frontend_t::refuse_command(const char* message_key) {
  logger_.error("The support-queue command is refused: %s", message_key);
  host_.show_message(host_.translate("tq.global.error"), host_.translate(message_key), 1, 0);
}

// Works on a copy of the command, so no lock is held while the hook or a send runs. Does nothing
// until the model is ready; the command is kept for a later call.
void session_queue_frontend_t::execute_command(i_session_queue_reply_handler_t* target) {
  if (!feature_on() || !ready_.load()) return;
  const session_queue_cmd_t pending = command();
  if (pending.type == session_queue_cmd_t::none) return;
  logger_.debug("Support-queue command %d runs", pending.type);
  // Clearing the type is what keeps a command from running twice; its texts stay but no longer
  // count. A refused command returns before this and so stays pending.
  const auto done = [this] {
    std::lock_guard<std::recursive_mutex> guard(data_lock_);
    command_.type = session_queue_cmd_t::none;
  };
  switch (pending.type) {
    case session_queue_cmd_t::request_support:
      // Asking for support and accepting a request both lead to an incoming session and need the
      // accept feature; connect_request below needs the connect feature instead.
      if (!feature_allows("tq.features.accept"))
        return refuse_command("tq.session_queue.error.no_incoming");
      call_ui_hook([&](i_session_queue_ui_hook_t& hook) {
        hook.request_support(pending.text, pending.email);
      });
      done();
      break;
    case session_queue_cmd_t::accept_request:
      if (!feature_allows("tq.features.accept"))
        return refuse_command("tq.session_queue.error.no_incoming");
      accept(pending.request_id, target);
      done();
      break;
    case session_queue_cmd_t::connect_request:
      if (!feature_allows("tq.features.connect"))
        return refuse_command("tq.session_queue.error.no_outgoing");
      connect_request(pending.request_id, target);
      done();
      break;
    default:
      break;
  }
}

}  // namespace app
