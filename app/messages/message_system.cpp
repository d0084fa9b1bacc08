/*
 * Keeps one message per channel and decides when to ask the service for it, when to tell listeners
 * and when to drop it. Requests go out through a replaceable sender; replies update the table,
 * re-arm one timer for the earliest refresh time and are then saved. Changes of language, client
 * id or account lead to a reset, which empties the table and asks again for the channels it held.
 * Methods copy what they need under a mutex and release it before sending or calling listeners,
 * which keeps the locks from nesting.
 */
#include "app/messages/message_system.h"

#include <algorithm>
#include <utility>

#include "app/client/guarded_packet_handler.h"
#include "app/ipc/ipc_endpoint.h"
#include "app/messages/message_events.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/error/exception.h"
#include "base/files/file.h"
#include "base/time/time_values.h"
#include "config/locations/data_locations.h"
#include "config/store/config_location.h"
#include "protocol/service/message_packets.h"

namespace app {
namespace {

// Bounds for the refresh delay in microseconds; the lower one is a second, so that a refresh time
// just ahead does not make the timer fire in quick succession.
constexpr std::uint64_t min_timer_us = 1000000;
constexpr std::uint64_t max_timer_us = 922337203685477580ull;

}  // namespace

// The setting callbacks do nothing until the component has started, and then only post their work,
// so a reset does not run inside the settings' own notification. The timer is different: its
// handler calls refresh directly.
message_system_t::message_system_t(base::event_dispatcher_t* dispatcher,
                                   config::config_provider_t* provider, i_message_host_t* host,
                                   message_system_options_t options)
    : base::dispatch_component_t(dispatcher),
      provider_(provider),
      host_(host),
      options_(std::move(options)),
      loop_(dispatcher->poster(), this) {
  if (!options_.clock) options_.clock = [] { return base::wall_clock_us(); };
  timer_handler_ = std::make_unique<base::wait_handler_t>(
      dispatcher, &timer_,
      base::wait_handler_t::callable_t([this](std::int32_t*) { refresh(true); }));
  using config::config_callback_t;
  states_item_ = std::make_unique<config::config_item_t<base::string_t>>(
      provider, config::config_location_user, key_channel_states, config_callback_t([this] {
        if (!started()) return;
        log_.debug("Channel states changed");
        post([this] { apply_channel_states(); });
      }));
  messages_item_ = std::make_unique<config::config_item_t<base::string_t>>(
      provider, config::config_location_user, key_messages, config_callback_t([this] {
        if (!started()) return;
        post([this] {
          // Only another writer's empty text: our own writes change nothing.
          bool cleared = false;
          {
            std::lock_guard<std::recursive_mutex> guard(message_mutex_);
            // Both conditions are needed: an empty stored text alone may be this component's own,
            // written for an empty table. Clearing the remembered text at once means that a second
            // notification already in the queue finds nothing to do.
            cleared = messages_item_->get().empty() && !written_messages_.empty();
            if (cleared) written_messages_.clear();
          }
          // Acts only after the message mutex is released, because reset calls listeners and sends
          // requests.
          if (cleared) {
            log_.info("Stored messages cleared elsewhere: reset");
            reset(true);
          }
        });
      }));
  language_item_ = std::make_unique<config::config_item_t<base::string_t>>(
      provider, config::config_location_user, "tq.ui.lang", config_callback_t([this] {
        if (!started()) return;
        post([this] { set_language(language_item_->get()); });
      }));
  id_item_ = std::make_unique<config::config_item_t<std::uint32_t>>(
      provider, config::config_location_system, "tq.tqnet.id", config_callback_t([this] {
        if (!started()) return;
        log_.info("Client id changed: reset");
        post([this] { reset(true); });
      }));
}

message_system_t::~message_system_t() {
  // Callbacks go before the members they read.
  id_item_.reset();
  language_item_.reset();
  messages_item_.reset();
  states_item_.reset();
}

std::uint64_t message_system_t::now() { return options_.clock(); }

void message_system_t::post(std::function<void()> work) {
  loop_.post(base::ret_method_t<void>([work = std::move(work)] { work(); }), this);
}

void message_system_t::detach() {
  std::lock_guard<std::recursive_mutex> guard(link_mutex_);
  if (endpoint_ != nullptr) {
    endpoint_->remove_packet_handler(guarded_packet_handler_t<message_packet_t, message_system_t>(
        this, &message_system_t::on_message_reply));
    endpoint_->remove_packet_handler(
        guarded_packet_handler_t<message_notice_packet_t, message_system_t>(
            this, &message_system_t::on_message_notice));
  }
  endpoint_ = nullptr;
  sender_ = nullptr;
}

// The old link is removed first, so a null endpoint simply leaves the component detached. The
// sender keeps the bare pointer, so the endpoint must live until it is replaced or the component
// stops.
void message_system_t::attach_endpoint(ipc_endpoint_t* endpoint) {
  detach();
  std::lock_guard<std::recursive_mutex> guard(link_mutex_);
  endpoint_ = endpoint;
  if (endpoint == nullptr) return;
  endpoint->add_packet_handler(guarded_packet_handler_t<message_packet_t, message_system_t>(
      this, &message_system_t::on_message_reply));
  endpoint->add_packet_handler(guarded_packet_handler_t<message_notice_packet_t, message_system_t>(
      this, &message_system_t::on_message_notice));
  sender_ = [endpoint](const tqnet::packet_t& packet) { return endpoint->send(packet); };
}

// endpoint_ stays null here, so a later detach has no handlers to remove.
void message_system_t::attach_sender(std::function<bool(const tqnet::packet_t&)> sender) {
  detach();
  std::lock_guard<std::recursive_mutex> guard(link_mutex_);
  sender_ = std::move(sender);
}

bool message_system_t::send(const tqnet::packet_t& packet) {
  // Held during the send as well: detach on another thread waits for it, and once detach returns
  // the old sender is no longer in use.
  std::lock_guard<std::recursive_mutex> guard(link_mutex_);
  return sender_ && sender_(packet);
}

void message_system_t::send_request(std::uint32_t channel, const base::string_t& id,
                                    const base::auto_blob_t& token) {
  bool attached = false;
  {
    // Only looks whether a sender is there and lets go again, so that the message mutex taken by
    // language() below is not nested inside this one.
    std::lock_guard<std::recursive_mutex> guard(link_mutex_);
    attached = static_cast<bool>(sender_);
  }
  if (!attached) return;
  log_.debug("Requesting channel %u (id \"%s\")", channel, id.c_str());
  send(message_request_packet_t(language(), id, dpi_.load(), channel,
                                token.is_valid() ? token : base::auto_blob_t::shared_empty()));
}

void message_system_t::set_language(const base::string_t& language) {
  {
    std::lock_guard<std::recursive_mutex> guard(message_mutex_);
    // A repeated notice of the same language must stop here, or each one would throw away the
    // messages and their images.
    if (language == language_) return;
    language_ = language;
  }
  if (started()) {
    log_.info("Language now \"%s\": reset", language.c_str());
    reset(true);
  }
}

base::string_t message_system_t::language() {
  std::lock_guard<std::recursive_mutex> guard(message_mutex_);
  return language_;
}

void message_system_t::set_dpi(std::uint16_t dpi) { dpi_ = dpi; }

std::vector<std::uint32_t> message_system_t::frontend_channels() {
  return {0, 10, 11, 12, 13, 1, 20, 21, 22, 23};
}

std::uint32_t message_system_t::channel_state(std::uint32_t channel) {
  std::lock_guard<std::recursive_mutex> guard(state_mutex_);
  // A channel without an entry counts as active, so a channel is off or suspended only when the
  // table says so.
  const auto found = states_.find(channel);
  return found == states_.end() ? channel_active : found->second;
}

// Answers from memory when it can. A missing or due message is asked for, and listeners hear once
// the reply is in; a fresh one is handed out at once, but only on an active channel. A suspended
// channel is thus still refreshed while its listeners stay undisturbed.
void message_system_t::request_channel(std::uint32_t channel) {
  if (!started() || channel_state(channel) == channel_off) return;
  bool have = false;
  app_message_t message;
  {
    std::lock_guard<std::recursive_mutex> guard(message_mutex_);
    const auto found = messages_.find(channel);
    if (found != messages_.end()) {
      have = true;
      message = found->second;
    }
  }
  if (!have || message.needs_refresh(now())) {
    // The id of a held message goes along; a "not modified" reply then keeps that record and only
    // renews its refresh time.
    send_request(channel, have ? message.id : base::string_t(), host_->message_account_token());
    return;
  }
  if (channel_state(channel) == channel_active) notify_message(message);
}

// Reads the table only and sends no request. When it returns false, be it for an inactive channel
// or for a missing, due or incomplete message, the caller's `message` is left untouched.
bool message_system_t::get_message(std::uint32_t channel, app_message_t& message) {
  if (channel_state(channel) != channel_active) return false;
  std::lock_guard<std::recursive_mutex> guard(message_mutex_);
  const auto found = messages_.find(channel);
  if (found == messages_.end() || found->second.needs_refresh(now())) return false;
  if (!found->second.is_displayable()) {
    log_.debug("Message of channel %u is incomplete", channel);
    return false;
  }
  message = found->second;
  return true;
}

void message_system_t::add_listener(message_listener_t* listener) {
  std::lock_guard<std::recursive_mutex> guard(listener_mutex_);
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void message_system_t::add_channel_listener(std::uint32_t channel, message_listener_t* listener) {
  {
    std::lock_guard<std::recursive_mutex> guard(listener_mutex_);
    auto& list = channel_listeners_[channel];
    if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
  }
  // Comes after the registration because a fresh message is announced from inside this call, and a
  // listener added later would miss it. The mutex is released by then.
  request_channel(channel);
}

void message_system_t::remove_listener(message_listener_t* listener) {
  // notify holds this mutex during its calls, so removal from another thread waits until a running
  // round is over.
  std::lock_guard<std::recursive_mutex> guard(listener_mutex_);
  auto drop_first = [listener](std::vector<message_listener_t*>& list) {
    const auto found = std::find(list.begin(), list.end(), listener);
    if (found != list.end()) list.erase(found);
  };
  drop_first(listeners_);
  for (auto& [channel, list] : channel_listeners_) drop_first(list);
}

// Tells the one-shot listeners of the channel first, then the permanent ones, each once even if it
// is in both lists. With one-shot A, B and permanent B, C the round is A, B, C.
template <class F>
void message_system_t::notify(std::uint32_t channel, F call) {
  std::lock_guard<std::recursive_mutex> guard(listener_mutex_);
  std::vector<message_listener_t*> told;
  const auto found = channel_listeners_.find(channel);
  if (found != channel_listeners_.end()) {
    // The one-shot list is taken out before the calls, so a listener that registers again from its
    // callback lands in a new list and is kept for the next round. The separate `told` also lets
    // callbacks change the lists while it is walked.
    told = std::move(found->second);
    channel_listeners_.erase(found);
  }
  for (message_listener_t* listener : listeners_) {
    if (std::find(told.begin(), told.end(), listener) == told.end()) told.push_back(listener);
  }
  for (message_listener_t* listener : told) call(*listener);
}

void message_system_t::notify_message(const app_message_t& message) {
  const bool displayable = message.is_displayable();
  notify(message.channel, [&](message_listener_t& listener) {
    if (displayable) {
      listener.on_message(message);
    } else {
      listener.on_message_unavailable(message.channel);
    }
  });
}

void message_system_t::notify_no_message(std::uint32_t channel) {
  notify(channel, [&](message_listener_t& listener) { listener.on_no_message(channel); });
}

void message_system_t::notify_removed(std::uint32_t channel) {
  notify(channel, [&](message_listener_t& listener) { listener.on_message_removed(channel); });
}

// Sets the state directly, since set_channel_state would request the channel again. The record
// stays in the table, so refreshes go on with its id, and listeners are not told.
void message_system_t::suspend_message(const app_message_t& message) {
  {
    std::lock_guard<std::recursive_mutex> guard(state_mutex_);
    states_[message.channel] = channel_suspended;
  }
  save_channel_states();
}

void message_system_t::report_user_action(std::uint8_t event, const app_message_t& message) {
  // The flags are those of the record passed in, which may differ from the one now held for the
  // channel.
  if (!message_event_packet_t::enabled(message.report_flags, event)) return;
  log_.info("Reporting %s of the message tracked as \"%s\"", message_event_name(event),
            message.tracking_id.c_str());
  send(message_event_packet_t(event, message.channel, message.id, message.language,
                              message.tracking_id));
}

// Success brings a new record, "not modified" renews the held one, "not found" stores an empty
// one, and other results change nothing. The state is read once on arrival, because the choice to
// notify further down depends on what it was before new content made the channel active.
void message_system_t::on_message_reply(const base::auto_acquire_t<message_packet_t>& reply) {
  const std::uint32_t channel = reply->channel;
  const std::uint32_t state = channel_state(channel);
  const bool success = result_is_success(reply->result);
  const bool not_modified = reply->result == result_t::from_tqnet_code(tqnet_not_modified);
  if (success || not_modified) {
    if (state == channel_off) return;
    app_message_t record;
    if (not_modified) {
      std::lock_guard<std::recursive_mutex> guard(message_mutex_);
      const auto found = messages_.find(channel);
      if (found == messages_.end()) {
        log_.warning("\"Not modified\" for channel %u, which has no message", channel);
        return;
      }
      record = found->second;
      record.refresh_at = app_message_t::refresh_at_for(reply->refresh_seconds, now());
    } else {
      record = app_message_t::from_reply(*reply, now());
      log_.info("Message \"%s\" for channel %u (type %u)", record.id.c_str(), channel, record.type);
      // New content ends a suspension; "not modified" does not, so a dismissed message stays
      // dismissed until it really changes.
      if (state == channel_suspended) {
        std::lock_guard<std::recursive_mutex> guard(state_mutex_);
        states_[channel] = channel_active;
      }
    }
    {
      std::lock_guard<std::recursive_mutex> guard(message_mutex_);
      messages_[channel] = record;
    }
    // Skips one case only: unchanged content on a suspended channel, which gets its new refresh
    // time in silence.
    if (!(state == channel_suspended && not_modified)) {
      // Types 1 and 2 with an image address go to the download first; the others have nothing to
      // wait for and are announced now.
      if (record.image_uri.empty() || (record.type != 1 && record.type != 2)) {
        notify_message(record);
      } else {
        start_image_download(record);
      }
    }
    // Has to follow the store into the table, since it sets the timer from the refresh times found
    // there.
    refresh(true);
  } else if (reply->result == result_t::from_tqnet_code(tqnet_not_found)) {
    // Stands for "nothing at present". It keeps a refresh time for the channel, so the timer asks
    // again later, with an empty id.
    app_message_t empty;
    empty.channel = channel;
    empty.refresh_at = app_message_t::refresh_at_for(reply->refresh_seconds, now());
    {
      std::lock_guard<std::recursive_mutex> guard(message_mutex_);
      messages_[channel] = empty;
    }
    notify_no_message(channel);
    refresh(true);
  } else {
    log_.info("Channel %u: %s", channel, result_to_string(reply->result).c_str());
    // Leaves before the saves, as neither the record nor the state has changed.
    return;
  }
  save_messages();
  save_channel_states();
}

void message_system_t::on_message_notice(
    const base::auto_acquire_t<message_notice_packet_t>& notice) {
  log_.info("Notice for channel %u", notice->channel);
  // Sends an empty id even if a message is held, so the request does not offer the old copy for a
  // "not modified" answer.
  send_request(notice->channel, base::string_t(), host_->message_account_token());
}

// Requests what is due and sets the timer for the next refresh time. At 100 s, with messages due
// at 90 s and 130 s, the first is requested and marked pending, and the timer is set to 30 s. With
// false, due records are marked in the same way but nothing is sent.
void message_system_t::refresh(bool with_requests) {
  const std::uint64_t current = now();
  const base::auto_blob_t token =
      with_requests ? host_->message_account_token() : base::auto_blob_t();
  // Here pending means "none found yet"; std::min relies on it being larger than real refresh
  // times.
  std::uint64_t earliest = app_message_t::pending;
  std::vector<std::pair<std::uint32_t, base::string_t>> due;
  {
    std::lock_guard<std::recursive_mutex> guard(message_mutex_);
    for (auto& [channel, message] : messages_) {
      if (message.refresh_at != app_message_t::pending && message.refresh_at > current) {
        earliest = std::min(earliest, message.refresh_at);
        continue;
      }
      if (message.refresh_at == app_message_t::pending) continue;
      // Takes the state mutex while the message mutex is held. Code that holds the state mutex
      // must therefore not take the message mutex, or two threads could block each other.
      if (with_requests && channel_state(channel) != channel_off) {
        due.emplace_back(channel, message.id);
      }
      // Marks the message as asked for, so later passes skip it until a reply sets a new time.
      message.refresh_at = app_message_t::pending;
    }
  }
  // Sent after the message mutex is released, so a slow send does not hold up readers of the
  // table.
  for (const auto& [channel, id] : due) send_request(channel, id, token);
  if (earliest != app_message_t::pending && earliest > current) {
    // A refresh time 200000 microseconds ahead is raised to 1000000, the lower bound.
    const std::uint64_t delay = std::clamp(earliest - current, min_timer_us, max_timer_us);
    timer_.start(delay);
  } else {
    timer_.cancel();
  }
}

// Only channels that had a record are asked for again, with an empty id since the old content is
// gone. Listeners hear of the removal for all dropped channels, whatever their state.
void message_system_t::reset(bool with_requests) {
  message_table_t dropped;
  {
    std::lock_guard<std::recursive_mutex> guard(message_mutex_);
    // Swapped out in one step, so a listener that calls get_message while being told of a removal
    // no longer finds the old message.
    dropped.swap(messages_);
  }
  timer_.cancel();
  // The folder goes before the requests are sent, so that images fetched for the new replies are
  // not deleted with the old ones.
  remove_tree(options_.image_root.empty() ? data_locations::user_data_path("msg_thumbnails")
                                          : options_.image_root);
  const base::auto_blob_t token = host_->message_account_token();
  for (const auto& [channel, message] : dropped) {
    notify_removed(channel);
    if (with_requests && channel_state(channel) != channel_off) {
      send_request(channel, base::string_t(), token);
    }
  }
}

// An unlisted channel is compared as active, so setting it to active changes nothing and adds no
// entry. The new states are not written to the settings here.
void message_system_t::set_channel_state(std::uint32_t channel, std::uint32_t state) {
  {
    std::lock_guard<std::recursive_mutex> guard(state_mutex_);
    const auto found = states_.find(channel);
    const std::uint32_t old = found == states_.end() ? channel_active : found->second;
    if (old == state) return;
    states_[channel] = state;
  }
  if (state == channel_active || state == channel_suspended) {
    request_channel(channel);
  } else if (state == channel_off) {
    // The state is already off at this point, so a listener asking for the message from its
    // callback gets none even though the record is erased afterwards.
    notify_removed(channel);
    std::lock_guard<std::recursive_mutex> guard(message_mutex_);
    messages_.erase(channel);
  }
}

void message_system_t::on_login(const result_t& result, const base::string_t&) {
  if (result != result_t::from_tqnet_code(tqnet_success)) return;
  signed_in_ = true;
  log_.info("Signed in: reset");
  post([this] { reset(true); });
}

void message_system_t::on_logout(const result_t&, const base::string_t&) {
  // A sign-out report while nobody was signed in (as at every start
  // without a stored token) leaves the account's messages as they are.
  if (!signed_in_.exchange(false)) {
    log_.debug("Signed out while nobody was signed in: nothing to reset");
    return;
  }
  log_.info("Signed out: reset");
  post([this] { reset(true); });
}

void message_system_t::on_start() {
  host_->add_download_listener(this);
  // Set before the account listener is added, so that a sign-in reported right after cannot be
  // overwritten by this older answer.
  signed_in_ = host_->message_account_token().size() > 0;
  account_listener_id_ = host_->add_account_listener(this);
  load_messages();
  load_channel_states();
  timer_handler_->start();
  // Sets the timer from the loaded messages, and so needs both the tables and the timer's handler
  // in place. No requests are sent from here.
  refresh(false);
  loop_.start();
}

// Stops the sources of change first: posted work, downloads, account reports, the link and the
// timer. The table is saved last, so the stored text holds its final content.
void message_system_t::on_stop() {
  loop_.stop();
  host_->remove_download_listener(this);
  host_->remove_account_listener(account_listener_id_);
  detach();
  timer_.cancel();
  timer_handler_->stop();
  save_messages();
}

}  // namespace app
