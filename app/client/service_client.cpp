/*
 * Turns method calls into packets on the service link and hands the packets that come back to
 * listeners, callbacks or one-off answers. Outgoing packets pass through send, which asks the
 * derived class for the endpoint each time; replies come in through the on_ handlers, which
 * register_service_handlers has to install first. A numbered request is matched to its asker by a
 * number from one shared counter, and the asker is stored before the packet leaves. Since handlers
 * run on other threads, the answer maps, the listener contexts and the network status each have
 * their own mutex.
 */
#include "app/client/service_client.h"

#include <algorithm>

#include "app/client/guarded_packet_handler.h"
#include "app/ipc/ipc_endpoint.h"
#include "app/ipc/ipc_namespace.h"
#include "base/strings/text_number.h"
#include "config/store/config_location.h"
#include "platform/console_user.h"

namespace app {

// A null provider is allowed: there is then no account client, and the methods that read settings
// test provider_ first. The provider is kept as a raw pointer, so it has to live as long as this
// object uses it.
service_client_t::service_client_t(config::tncl_config_provider_t* provider)
    : logger_("service_client"),
      provider_(provider),
      account_(provider != nullptr ? std::make_unique<account_client_t>(provider) : nullptr),
      wol_group_sync_(provider) {}

service_client_t::~service_client_t() = default;

// The switch is read again at each call, so a changed setting counts from the next call on. An
// absent or unreadable value counts as off.
i_account_client_t* service_client_t::account_service() {
  if (!account_ || provider_ == nullptr) return nullptr;
  base::string_t text;
  bool on = false;
  if (!provider_->get("tq.features.user_account", text) || !base::try_string_to_bool(text, on)) {
    return nullptr;
  }
  return on ? account_.get() : nullptr;
}

// Has to run once the derived class can return its endpoint; an earlier call installs nothing, and
// answers then find no handler. The handlers keep a raw `this`, so this object must not go before
// the endpoint stops calling them.
void service_client_t::register_service_handlers() {
  ipc_endpoint_t* endpoint = ipc_endpoint();
  if (endpoint == nullptr) return;
  // Linked whatever the feature switch says, so turning the switch on later needs no second
  // registration.
  if (account_) account_->set_endpoint(endpoint);
  using self_t = service_client_t;
  endpoint->add_packet_handler(
      guarded_packet_handler_t<notice_packet_t, self_t>(this, &self_t::on_notice));
  // The service answers a server time request with the two-factor reply packet, which is why the
  // names of packet and handler differ.
  endpoint->add_packet_handler(
      guarded_packet_handler_t<two_factor_reply_packet_t, self_t>(this, &self_t::on_server_time));
  endpoint->add_packet_handler(guarded_packet_handler_t<access_secret_reply_packet_t, self_t>(
      this, &self_t::on_access_secret));
  endpoint->add_packet_handler(guarded_packet_handler_t<alias_claim_answer_packet_t, self_t>(
      this, &self_t::on_alias_answer));
  endpoint->add_packet_handler(
      guarded_packet_handler_t<peer_answer_packet_t, self_t>(this, &self_t::on_peer_answer));
  endpoint->add_packet_handler(
      guarded_packet_handler_t<online_status_packet_t, self_t>(this, &self_t::on_online_status));
  endpoint->add_packet_handler(
      guarded_packet_handler_t<session_packet_67_t, self_t>(this, &self_t::on_request_done));
  endpoint->add_packet_handler(guarded_packet_handler_t<relay_address_list_packet_t, self_t>(
      this, &self_t::on_network_status));
  endpoint->add_packet_handler(
      guarded_packet_handler_t<zaro_config_packet_t, self_t>(this, &self_t::on_config_pushed));
}

bool service_client_t::is_global_service() {
  ipc_namespace_t* ns = ipc_namespace();
  return ns != nullptr && ns->is_global();
}

// The endpoint is fetched anew for each packet, so a link that went away after a caller's own
// check still ends in false and not in a null access.
bool service_client_t::send(const tqnet::packet_t& packet) {
  ipc_endpoint_t* endpoint = ipc_endpoint();
  return endpoint != nullptr && endpoint->send(packet);
}

bool service_client_t::peer_request(std::uint32_t kind, std::uint32_t client_id) {
  return send(service_packet_1b_t(kind, client_id));
}

// The answer is handed to peer listeners and nobody else, so an empty list stops the request.
// Built from text alone, the packet carries kind 0 and client id 0.
bool service_client_t::validate_alias(const base::string_t& alias) {
  if (peer_listeners_.empty()) return false;
  return send(service_packet_1b_t(alias));
}

bool service_client_t::lookup_client_id(std::uint32_t client_id) {
  if (peer_listeners_.empty()) return false;
  return peer_request(service_packet_1b_t::kind_lookup_id, client_id);
}

// Unlike a look-up, a watch goes out with no peer listener too, so it can be set before one is
// added.
bool service_client_t::watch_peer(std::uint32_t client_id) {
  return peer_request(service_packet_1b_t::kind_watch, client_id);
}

bool service_client_t::unwatch_peer(std::uint32_t client_id) {
  return peer_request(service_packet_1b_t::kind_unwatch, client_id);
}

// The same packet as watch_peer under another kind, so the two watches on one client stay apart:
// client 9 gives kind 3 here and 4 in unwatch_peer_wakeup, against 1 and 2 for the plain pair.
bool service_client_t::watch_peer_wakeup(std::uint32_t client_id) {
  logger_.info("Watching client %u for wake-up", client_id);
  return peer_request(service_packet_1b_t::kind_watch_second_form, client_id);
}

bool service_client_t::unwatch_peer_wakeup(std::uint32_t client_id) {
  logger_.info("No longer watching client %u for wake-up", client_id);
  return peer_request(service_packet_1b_t::kind_unwatch_second_form, client_id);
}

bool service_client_t::claim_alias(const base::string_t& alias) {
  if (peer_listeners_.empty()) return false;
  return send(claim_alias_packet_t(alias));
}

// A listener added twice keeps its first context, so queries already sent under it stay its own.
// Contexts count up from 1, which leaves 0 free to mean an unknown listener.
void service_client_t::add_online_status_listener(i_online_status_listener_t* listener) {
  if (listener == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(contexts_mutex_);
    if (contexts_.find(listener) == contexts_.end()) contexts_[listener] = next_context_++;
  }
  online_status_listeners_.add(listener);
}

// Context and map entry go in one locked step, and the packet is sent after the lock is released.
// A query without ids is the withdrawal: for the first listener ever added it carries no ids and
// context 1. was_listed keeps a listener that was never added, or is removed twice, from sending
// one. Added again later, the listener gets a new context.
void service_client_t::remove_online_status_listener(i_online_status_listener_t* listener) {
  const bool was_listed = online_status_listeners_.remove(listener);
  std::uint64_t context = 0;
  {
    std::lock_guard<std::mutex> guard(contexts_mutex_);
    const auto found = contexts_.find(listener);
    if (found != contexts_.end()) {
      context = found->second;
      contexts_.erase(found);
    }
  }
  if (was_listed) send(online_status_query_packet_t({}, context));
}

std::uint64_t service_client_t::context_of(i_online_status_listener_t* listener) {
  std::lock_guard<std::mutex> guard(contexts_mutex_);
  const auto found = contexts_.find(listener);
  return found == contexts_.end() ? 0 : found->second;
}

// With the remote setting on, the ids go out as given, repeats included, and the answer comes
// later through on_online_status. Otherwise the answer is built here and delivered before this
// method returns.
bool service_client_t::query_online_status(const std::vector<std::uint32_t>& client_ids,
                                           i_online_status_listener_t* requester) {
  if (ipc_endpoint() == nullptr) return false;
  // A requester that was never added, null included, has context 0 and is refused before the
  // setting is read.
  const std::uint64_t context = context_of(requester);
  if (context == 0) return false;
  base::string_t text;
  std::uint32_t remote = 0;
  if (provider_ != nullptr && provider_->get(key_remote_online_status, text) &&
      base::try_string_to_uint32(text, remote) && remote != 0) {
    return send(online_status_query_packet_t(client_ids, context));
  }
  // Without the remote status nobody is asked: every id counts as state 3,
  // each once, in the order it first appears.
  std::vector<online_state_t> states;
  // For ids {5, 7, 5} the last 5 is already listed, so states ends as 5 and 7, both in state 3. An
  // empty request gives empty states, and the listeners are still called.
  for (std::uint32_t id : client_ids) {
    const bool seen = std::any_of(states.begin(), states.end(),
                                  [id](const online_state_t& s) { return s.client_id == id; });
    if (!seen) states.push_back(online_state_t{id, local_online_state});
  }
  const result_t success = result_t::from_result_code(result_success);
  // Runs on the caller's thread and goes to the whole list, not just the requester, as an answer
  // from the service does. The caller must not hold a lock that its own on_online_status needs.
  online_status_listeners_.for_each(
      [&](i_online_status_listener_t& listener) { listener.on_online_status(success, states); });
  return true;
}

void service_client_t::notify_online_status_listeners() {
  online_status_listeners_.for_each(
      [](i_online_status_listener_t& listener) { listener.on_refresh(); });
}

bool service_client_t::request_update(std::uint8_t flag) {
  if (ipc_endpoint() == nullptr) return false;
  const auto console = platform::console_user();
  // With nobody at the console the uid goes out as 0; the request is still sent.
  const std::uint32_t uid = console ? console->uid : 0;
  return send(service_packet_12_t(service_packet_12_t::kind_notice, flag, uid));
}

bool service_client_t::request_notices(const base::string_t& first, const base::string_t& second) {
  if (notice_listeners_.empty()) return false;
  return send(notice_request_packet_t(first, second));
}

std::uint32_t service_client_t::request_server_time(i_server_time_callback_t* callback) {
  if (ipc_endpoint() == nullptr || callback == nullptr) return 0;
  const std::uint32_t number = next_number();
  bool sent = false;
  // The callback is entered together with the send, so a quick reply finds it. `sent` changes only
  // inside the lambda. A number is used up even if the send fails: when 4 fails, the next request
  // gets 5.
  server_time_requests_.add(number, callback,
                            [&] { sent = send(two_factor_request_packet_t(number)); });
  // No reply will come for a failed send, so the entry is taken out again and the callback is not
  // left behind after 0 was returned.
  if (!sent) server_time_requests_.take(number);
  return sent ? number : 0;
}

bool service_client_t::ask_server_time(server_time_answer_t answer) {
  if (ipc_endpoint() == nullptr || !answer) return false;
  const std::uint32_t number = next_number();
  {
    // Stored before sending, because the reply can reach on_server_time on a worker before send
    // returns. The lock ends before the send, so that handler is not kept waiting.
    std::lock_guard<std::mutex> hold(answers_mutex_);
    server_time_answers_[number] = std::move(answer);
  }
  if (send(two_factor_request_packet_t(number))) return true;
  // Nothing went out, so the answer is dropped uncalled; false is all the caller learns.
  std::lock_guard<std::mutex> hold(answers_mutex_);
  server_time_answers_.erase(number);
  return false;
}

bool service_client_t::store_two_factor_key(const base::auto_blob_t& key,
                                            access_secret_answer_t answer) {
  return change_access_secret(access_secret_packet_t::store_two_factor_key, key, std::move(answer));
}

bool service_client_t::invalidate_logon_tokens(access_secret_answer_t answer) {
  return change_access_secret(access_secret_packet_t::invalidate_tokens, base::auto_blob_t(),
                              std::move(answer));
}

bool service_client_t::ask_two_factor_stored(access_secret_answer_t answer) {
  return change_access_secret(access_secret_packet_t::ask_two_factor_state, base::auto_blob_t(),
                              std::move(answer));
}

// Shared path of the three access-secret requests. The kind is kept beside the answer because a
// reply is looked up by number alone, and on_access_secret must know whether the request was meant
// to change something.
bool service_client_t::change_access_secret(std::uint8_t kind, const base::auto_blob_t& key,
                                            access_secret_answer_t answer) {
  if (ipc_endpoint() == nullptr || !answer) return false;
  const std::uint32_t number = next_number();
  {
    std::lock_guard<std::mutex> hold(answers_mutex_);
    access_secret_answers_[number] = {kind, std::move(answer)};
  }
  // A copy of its own, since the packet wipes what it holds.
  if (send(access_secret_packet_t(number, kind, key.is_valid() ? key.clone() : key))) return true;
  std::lock_guard<std::mutex> hold(answers_mutex_);
  access_secret_answers_.erase(number);
  return false;
}

// The asker is moved out and erased under the lock but called without it, so an answer may start
// another request, which takes the same non-recursive mutex. A repeated reply finds no entry, so
// each answer runs at most once.
void service_client_t::on_access_secret(
    const base::auto_acquire_t<access_secret_reply_packet_t>& packet) {
  access_secret_asker_t asker;
  {
    std::lock_guard<std::mutex> hold(answers_mutex_);
    auto found = access_secret_answers_.find(packet->sequence);
    if (found == access_secret_answers_.end()) return;
    asker = std::move(found->second);
    access_secret_answers_.erase(found);
  }
  // The service wrote its file; this process reads it before it answers.
  const bool changed = asker.kind != access_secret_packet_t::ask_two_factor_state;
  // Reloading follows only a change the service reports as done; a refusal or a mere question
  // leaves the settings alone. It has to precede the answer, or an asker that reads the provider
  // there would see the old values.
  if (changed && packet->done != 0 && provider_ != nullptr)
    provider_->reload(config::config_location_service);
  asker.answer(packet->done != 0);
}

void service_client_t::cancel_server_time_requests(i_server_time_callback_t* callback) {
  server_time_requests_.cancel(callback);
}

std::uint32_t service_client_t::numbered_service_request(const std::vector<std::uint64_t>& items,
                                                         i_request_callback_t* callback,
                                                         std::uint8_t kind) {
  if (ipc_endpoint() == nullptr) return 0;
  const std::uint32_t number = next_number();
  service_packet_66_t packet(number, kind);
  packet.items = items;
  // Without a callback nothing is stored, so a reply to this number would end in on_request_done
  // as unknown, logged and dropped.
  if (callback == nullptr) return send(packet) ? number : 0;
  bool sent = false;
  service_requests_.add(number, callback, [&] { sent = send(packet); });
  if (!sent) service_requests_.take(number);
  return sent ? number : 0;
}

std::uint32_t service_client_t::send_service_request(const std::vector<std::uint64_t>& items,
                                                     i_request_callback_t* callback) {
  // Refused here, because numbered_service_request takes a null callback to mean that no answer is
  // wanted and would send anyway.
  if (callback == nullptr) return 0;
  return numbered_service_request(items, callback, 0);
}

std::uint32_t service_client_t::post_service_request(const std::vector<std::uint64_t>& items) {
  return numbered_service_request(items, nullptr, 1);
}

void service_client_t::cancel_service_requests(i_request_callback_t* callback) {
  service_requests_.cancel(callback);
}

void service_client_t::set_network_status_listener(i_network_status_listener_t* listener) {
  tqnet::connect_state_t copy;
  {
    std::lock_guard<std::recursive_mutex> guard(network_mutex_);
    network_status_listener_ = listener;
    copy = network_status_;
  }
  // Called with a copy and outside the lock, so a slow listener does not hold up network_status or
  // the status handler on another thread.
  if (listener != nullptr) listener->on_network_status(copy);
}

tqnet::connect_state_t service_client_t::network_status() {
  std::lock_guard<std::recursive_mutex> guard(network_mutex_);
  return network_status_;
}

void service_client_t::on_network_config(const base::auto_acquire_t<zaro_config_packet_t>& packet) {
  logger_.debug("Network configuration pushed by the service");
  // Has to come before the acknowledgement, which tells the service that the configuration was
  // taken over. An override replaces both steps.
  if (provider_ != nullptr) provider_->set_network_config(packet->configuration);
  send(config_merged_packet_t());
}

// One packet serves two lists, notice listeners first. No request number is matched here, so a
// listener has to recognise its own answer by the values.
void service_client_t::on_notice(const base::auto_acquire_t<notice_packet_t>& packet) {
  notice_listeners_.for_each([&](i_notice_listener_t& listener) {
    listener.on_notice(packet->first, packet->second, packet->kind, packet->last);
  });
  download_listeners_.for_each([&](download_listener_t& listener) {
    listener.on_download(packet->first, packet->second, packet->kind, packet->last);
  });
}

// Sends the same packet as request_notices but checks for no listener; a caller that wants the
// answer adds its download listener before asking.
bool service_client_t::fetch_resource(const base::string_t& name, const base::string_t& directory) {
  return send(notice_request_packet_t(name, directory));
}

base::auto_blob_t service_client_t::message_account_token() {
  // Serves only as the test of the feature switch; the token itself comes from account_. With the
  // feature off the result is an empty blob.
  i_account_client_t* account = account_service();
  if (account == nullptr || !account_) return base::auto_blob_t();
  return account_->get_account_token();
}

// Ignores the feature switch, so a listener added while the feature is off need not be added
// again. 0 means there is no account client.
std::uint32_t service_client_t::add_account_listener(account_listener_t* listener) {
  return account_ ? account_->add_listener(listener) : 0;
}

void service_client_t::remove_account_listener(std::uint32_t id) {
  if (account_) account_->remove_listener(id);
}

// A number can belong to a callback or to a one-off answer, so the callback list is tried first
// and the map second. Both draw on one counter, which keeps their numbers apart.
void service_client_t::on_server_time(
    const base::auto_acquire_t<two_factor_reply_packet_t>& packet) {
  // Called after the list's mutex is released.
  i_server_time_callback_t* callback = server_time_requests_.take(packet->sequence);
  if (callback == nullptr) {
    server_time_answer_t answer;
    {
      std::lock_guard<std::mutex> hold(answers_mutex_);
      auto found = server_time_answers_.find(packet->sequence);
      if (found != server_time_answers_.end()) {
        answer = std::move(found->second);
        server_time_answers_.erase(found);
      }
    }
    // Runs after the lock is released, so the answer may call ask_server_time itself.
    if (answer) {
      answer(packet->value);
      return;
    }
    logger_.debug("Server time for unknown request %u ignored", packet->sequence);
    return;
  }
  callback->on_server_time(packet->value);
}

void service_client_t::on_alias_answer(
    const base::auto_acquire_t<alias_claim_answer_packet_t>& packet) {
  peer_listeners_.for_each(
      [&](i_peer_listener_t& listener) { listener.on_alias(packet->result, packet->alias); });
}

void service_client_t::on_peer_answer(const base::auto_acquire_t<peer_answer_packet_t>& packet) {
  peer_listeners_.for_each([&](i_peer_listener_t& listener) {
    listener.on_peer(packet->result, packet->peer, packet->address);
  });
}

// Nothing here compares the answer with a requester's context, so a listener must expect states of
// ids it never asked about.
void service_client_t::on_online_status(
    const base::auto_acquire_t<online_status_packet_t>& packet) {
  online_status_listeners_.for_each([&](i_online_status_listener_t& listener) {
    listener.on_online_status(packet->result, packet->states);
  });
}

void service_client_t::on_request_done(const base::auto_acquire_t<session_packet_67_t>& packet) {
  // Taking the entry makes an answer count once: a second reply for request 2 finds nothing and is
  // logged like one never asked for.
  if (!service_requests_.take_and_call(packet->value,
                                       [](i_request_callback_t& c) { c.on_request_done(); })) {
    logger_.debug("Answer to unknown request %u ignored", packet->value);
  }
}

void service_client_t::on_network_status(
    const base::auto_acquire_t<relay_address_list_packet_t>& packet) {
  i_network_status_listener_t* listener = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(network_mutex_);
    // Stored before others are told, so network_status gives the new state when called from
    // on_network_result or the listener. The first of these runs inside the lock, which is
    // recursive so that such a call does not deadlock.
    network_status_ = packet->state;
    listener = network_status_listener_;
    on_network_result(packet->state.result);
  }
  // The pointer was copied under the lock and is used after it. Another kind, such as 1, changes
  // the stored status without a word to the listener.
  if (listener != nullptr && packet->kind == 0) listener->on_network_status(packet->state);
}

void service_client_t::on_config_pushed(const base::auto_acquire_t<zaro_config_packet_t>& packet) {
  // Goes through the virtual method, so an override sees pushed configurations without installing
  // a handler of its own.
  on_network_config(packet);
}

}  // namespace app
