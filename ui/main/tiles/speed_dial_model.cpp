/*
 * Gathers the roster, the discovered hosts, the messages and the settings into one set of groups
 * for the views. fetch builds a new set aside and then swaps it in, but tells nobody; its callers
 * follow with notify or notify_now. Notices from other threads come through the two bridges and
 * settings_changed_, which touch no model data and only post work to the main queue. That work
 * holds a weak reference, so it does nothing once the model is destroyed. The sources are raw
 * pointers that detach clears and attach sets again.
 */
#include "ui/main/tiles/speed_dial_model.h"

#include <QSet>
#include <algorithm>
#include <mutex>
#include <utility>

#include "app/client/service_client.h"
#include "app/client/service_listeners.h"
#include "app/frontend/address_entry.h"
#include "app/frontend/discovery_hosts.h"
#include "app/frontend/local_roster.h"
#include "app/messages/message_system.h"
#include "app/platform/helper_tool_client.h"
#include "app/telemetry/usage_reporter.h"
#include "base/strings/string.h"
#include "config/store/config_item.h"
#include "config/store/config_provider.h"
#include "platform/main_queue.h"

namespace ui {

// What posted work reaches: gone once the model is, so an answer that
// arrives late does nothing.
struct speed_dial_model_t::shared_t {
  // A plain pointer is enough: the model is destroyed on the main thread, where the posted work
  // also runs, so it cannot vanish between lock() and the call.
  speed_dial_model_t* model;
};

// Carries the service's answers over to the main queue. The service holds a raw pointer to it, so
// it must be unregistered before it is destroyed.
class speed_dial_model_t::bridge_t : public app::i_online_status_listener_t {
 public:
  bridge_t(std::weak_ptr<shared_t> shared, platform::main_queue_t& queue)
      : shared_(std::move(shared)), queue_(queue) {}

  void on_online_status(const result_t& result,
                        const std::vector<app::online_state_t>& states) override {
    // A failed answer is dropped: the items keep the state they have and no listener runs.
    if (!result_is_success(result)) return;
    // The list is lent only for this call while the posted work runs later, so the ids and states
    // are copied out.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> copy;
    copy.reserve(states.size());
    for (const auto& state : states) copy.emplace_back(state.client_id, state.state);
    queue_.post([weak = shared_, copy = std::move(copy)] {
      if (const auto shared = weak.lock()) shared->model->apply_online_states(copy);
    });
  }
  // No notify here: the fetch asks for the online states, and a successful answer notifies through
  // apply_online_states.
  void on_refresh() override {
    queue_.post([weak = shared_] {
      if (const auto shared = weak.lock()) shared->model->fetch();
    });
  }

 private:
  std::weak_ptr<shared_t> shared_;
  platform::main_queue_t& queue_;
};

// The message system's notices come on its thread, under its listener
// lock: each only posts a fetch.
class speed_dial_model_t::news_bridge_t : public app::message_listener_t {
 public:
  news_bridge_t(std::weak_ptr<shared_t> shared, platform::main_queue_t& queue)
      : shared_(std::move(shared)), queue_(queue) {}

  // The arguments are ignored, as a fetch reads every tile channel again anyway.
  void on_message(const app::app_message_t&) override { refetch(); }
  void on_message_removed(std::uint32_t) override { refetch(); }
  void on_no_message(std::uint32_t) override { refetch(); }
  void on_message_unavailable(std::uint32_t) override { refetch(); }

 private:
  void refetch() {
    queue_.post([weak = shared_] {
      if (const auto shared = weak.lock()) {
        // Already on the main queue, so the listeners are called directly instead of through
        // another post.
        shared->model->fetch();
        shared->model->notify_now();
      }
    });
  }

  std::weak_ptr<shared_t> shared_;
  platform::main_queue_t& queue_;
};

// The members are built in the order the class declares them: shared_ stands before the bridges
// and settings_changed_, which each take a weak reference from it.
speed_dial_model_t::speed_dial_model_t(app::local_roster_t& roster, app::discovery_hosts_t& hosts,
                                       app::service_client_t* service,
                                       platform::main_queue_t& queue)
    : roster_(&roster),
      hosts_(&hosts),
      service_(service),
      queue_(queue),
      shared_(std::make_shared<shared_t>(shared_t{this})),
      bridge_(std::make_unique<bridge_t>(shared_, queue)),
      news_bridge_(std::make_unique<news_bridge_t>(shared_, queue)),
      settings_changed_([weak = std::weak_ptr<shared_t>(shared_), &queue] {
        // Runs on the writer's thread, so it captures the queue and the weak reference but not the
        // model itself.
        queue.post([weak] {
          if (const auto shared = weak.lock()) {
            shared->model->fetch();
            shared->model->notify_now();
          }
        });
      }) {
  if (service_ != nullptr) service_->add_online_status_listener(bridge_.get());
}

// The sources forget the bridges first, while these still exist. Dropping shared_ then turns work
// that is already posted into nothing.
speed_dial_model_t::~speed_dial_model_t() {
  detach();
  shared_.reset();
}

// May be called twice, as when the model is destroyed after a detach: each step then finds null
// and does nothing. groups_ keeps its old content until the next fetch.
void speed_dial_model_t::detach() {
  use_messages(nullptr);
  follow_settings(nullptr);
  reporter_ = nullptr;
  if (service_ != nullptr) service_->remove_online_status_listener(bridge_.get());
  service_ = nullptr;
  roster_ = nullptr;
  hosts_ = nullptr;
}

void speed_dial_model_t::attach(app::local_roster_t& roster, app::discovery_hosts_t& hosts,
                                app::service_client_t* service) {
  // This also drops the messages, the settings and the reporter, so they have to be set again
  // after attach. The update listeners and the install facts stay.
  detach();
  roster_ = &roster;
  hosts_ = &hosts;
  service_ = service;
  if (service_ != nullptr) service_->add_online_status_listener(bridge_.get());
}

void speed_dial_model_t::use_messages(app::message_system_t* messages) {
  // Setting the same source again must not register the bridge a second time.
  if (messages_ == messages) return;
  if (messages_ != nullptr) messages_->remove_listener(news_bridge_.get());
  messages_ = messages;
  if (messages_ != nullptr) messages_->add_listener(news_bridge_.get());
}

void speed_dial_model_t::follow_settings(config::config_provider_t* settings) {
  if (settings_ == settings) return;
  // One callback serves three keys, so it is removed from all of them before the new settings are
  // taken.
  if (settings_ != nullptr) settings_->remove_listener_everywhere(&settings_changed_);
  settings_ = settings;
  if (settings_ == nullptr) return;
  // The usage consent, given in the settings, drops the notice too.
  for (const char* key :
       {app::local_roster_t::key_items, app::local_roster_t::key_favorites, key_consent})
    settings_->add_listener(key, &settings_changed_);
}

void speed_dial_model_t::report_clicked(const news_message_t& message) {
  if (messages_ == nullptr) return;
  // Reported before a possible suspend, so the message system hears of the click first.
  messages_->report_user_action(event_clicked, message.raw());
  if (message.close_on_click()) suspend(message);
}

// Unlike a click, a close suspends the channel whatever the message's flags say.
void speed_dial_model_t::report_closed(const news_message_t& message) {
  if (messages_ == nullptr) return;
  messages_->report_user_action(event_closed, message.raw());
  suspend(message);
}

void speed_dial_model_t::use_usage_reporter(app::usage_reporter_t* reporter) {
  reporter_ = reporter;
}

void speed_dial_model_t::use_install_facts(std::function<install_facts_t()> facts) {
  install_facts_ = std::move(facts);
}

void speed_dial_model_t::consent_accepted(const std::function<void()>& open_settings) {
  // Recorded before the fetch, which shows the notice only while consent() is 0.
  if (reporter_ != nullptr) reporter_->set_consent(1);
  if (open_settings) open_settings();
  fetch();
  notify();
}

void speed_dial_model_t::consent_closed() {
  if (settings_ != nullptr)
    settings_->set_bool(config::config_location_user, key_show_consent, false);
  fetch();
  notify();
}

// Both callers have checked messages_. The message may belong to groups_.news, which the fetch
// replaces, so it is not used after that.
void speed_dial_model_t::suspend(const news_message_t& message) {
  messages_->suspend_message(message.raw());
  fetch();
  notify();
}

// Everything goes into `next`, so groups_ stays whole until the swap. Sources that are null simply
// leave their part empty.
void speed_dial_model_t::fetch() {
  groups_t next;
  if (install_facts_) {
    const install_facts_t facts = install_facts_();
    if (facts.shows_status_tile) {
      app::helper_tool_client_t helper;
      next.install = install_status_of(helper, facts);
    }
    // The offer needs all four facts: installing allowed, this an installed instance, no global
    // service yet and the offer not refused.
    next.service_install = facts.install_allowed && facts.installed_instance &&
                           !facts.global_service && !facts.service_refused;
  }
  // A build without in-app messages shows none ("tq.features.motd").
  const bool motd =
      settings_ == nullptr || config::read_bool_setting(settings_, "tq.features.motd", true);
  if (messages_ != nullptr && motd) {
    for (const std::uint32_t channel : app::message_system_t::frontend_channels()) {
      app::app_message_t message;
      // A channel without a current message is skipped, and so is one whose message cannot be
      // shown, for example because its picture cannot be read.
      if (!messages_->get_message(channel, message)) continue;
      if (auto news = news_message_t::from_message(message))
        next.news.push_back(std::make_shared<const news_message_t>(std::move(*news)));
    }
  }
  // The null checks come first because the later terms use both pointers. Both switches default to
  // false, so a missing key hides the notice.
  next.consent = reporter_ != nullptr && settings_ != nullptr &&
                 config::read_bool_setting(settings_, "tq.features.telemetry", false) &&
                 config::read_bool_setting(settings_, key_show_consent, false) &&
                 reporter_->consent() == 0;
  // After a detach there are no peers to read, but what was gathered so far is still stored.
  if (roster_ == nullptr || hosts_ == nullptr) {
    groups_ = std::move(next);
    return;
  }
  std::vector<std::uint32_t> ids;
  ids.reserve(5);
  for (const auto& raw : roster_->recent_items()) {
    const bool favorite = roster_->is_favorite(raw);
    auto item = std::make_shared<address_data_t>(app::address_entry_t::from_item(raw, favorite));
    ids.push_back(raw.client_id);
    // The favourite and the recent entry share one object, so its id is also asked for only once.
    next.history.push_back(item);
    if (favorite) next.favorites.push_back(item);
  }
  // The discovered entries are copied under the lock, so the items do not depend on the host list
  // afterwards.
  hosts_->lock();
  try {
    for (const auto& entry : hosts_->snapshot()) {
      ids.push_back(entry->client_id());
      next.discovered.push_back(std::make_shared<address_data_t>(*entry));
    }
  } catch (...) {
    // An exception must not leave the host list locked. It is passed on, and groups_ still holds
    // the previous set.
    hosts_->unlock();
    throw;
  }
  hosts_->unlock();
  groups_ = std::move(next);
  // With remote states off the service answers inside the query; the
  // answer is posted, so it lands on the groups just stored.
  if (service_ != nullptr) service_->query_online_status(ids, bridge_.get());
}

void speed_dial_model_t::apply_online_states(
    const std::vector<std::pair<std::uint32_t, std::uint8_t>>& states) {
  const auto apply = [&states](const std::vector<item_t>& group) {
    for (const auto& item : group) {
      const auto id = item->roster_item.raw_record().client_id;
      // An id missing from the answer is set to 0 and does not keep its old state: with the answer
      // {5: 2}, peer 5 gets 2 and peer 7 gets 0.
      const auto found = std::find_if(states.begin(), states.end(),
                                      [id](const auto& state) { return state.first == id; });
      item->set_online_state(found == states.end() ? 0 : found->second);
    }
  };
  // The favourites need no pass of their own, being the same objects as in the history.
  apply(groups_.history);
  apply(groups_.discovered);
  notify_now();
}

void speed_dial_model_t::notify_now() {
  // A listener may remove itself.
  const auto listeners = listeners_;
  // Walks the copy, so a listener removed during this round may still be called once more.
  for (const auto& [id, listener] : listeners) {
    static_cast<void>(id);
    listener();
  }
}

bool speed_dial_model_t::is_favorite(const address_data_t& item) {
  if (roster_ == nullptr) return false;
  return roster_->is_favorite(item.roster_item.raw_record());
}

void speed_dial_model_t::set_favorite(const address_data_t& item, bool favorite) {
  if (roster_ == nullptr) return;
  // The edits only change the roster. The groups follow at the next fetch, which the followed
  // settings or the caller brings about.
  roster_->set_favorite(item.roster_item.raw_record(), favorite);
}

void speed_dial_model_t::delete_item(const address_data_t& item) {
  // An item that carries discovery data came from the network and not from the roster, so there is
  // nothing to delete.
  if (roster_ == nullptr || item.discovery != nullptr) return;
  roster_->delete_item(item.roster_item.raw_record());
}

void speed_dial_model_t::rename_item(const address_data_t& item, const QString& name) {
  if (roster_ == nullptr) return;
  roster_->rename_item(item.roster_item.raw_record(),
                       base::string_t(clean_name(name).toUtf8().constData()));
}

void speed_dial_model_t::clear_history() {
  if (roster_ != nullptr) roster_->clear_history();
}

// For example, "  Home;PC,\t" is trimmed to "Home;PC," and then becomes "HomePC". A name of blanks
// only becomes empty.
QString speed_dial_model_t::clean_name(const QString& name) {
  qsizetype first = 0;
  qsizetype last = name.size();
  const auto blank = [&name](qsizetype at) { return name[at] == ' ' || name[at] == '\t'; };
  while (first < last && blank(first)) ++first;
  while (last > first && blank(last - 1)) --last;
  QString cleaned = name.mid(first, last - first);
  cleaned.remove(';');
  cleaned.remove(',');
  return cleaned;
}

// The set removes repeats, such as a favourite met again in the history, but gives the result no
// fixed order. An id of 0 is left out.
QStringList speed_dial_model_t::address_index() const {
  QSet<QString> index;
  for (const auto* group : {&groups_.favorites, &groups_.history, &groups_.discovered}) {
    for (const auto& item : *group) {
      const auto& entry = item->roster_item;
      if (entry.cid != 0) index.insert(QString::number(entry.cid));
      for (const auto* text : {&entry.alias, &entry.hostname, &entry.name}) {
        if (!text->isEmpty()) index.insert(*text);
      }
    }
  }
  return index.values();
}

// An empty text matches every peer. The discovered group is searched first, so for a peer in both
// groups the discovered object is returned.
std::vector<speed_dial_model_t::item_t> speed_dial_model_t::filtered(const QString& text) const {
  std::vector<item_t> found;
  QSet<QString> seen;
  for (const auto* group : {&groups_.discovered, &groups_.history}) {
    for (const auto& item : *group) {
      const auto& entry = item->roster_item;
      const QString address = entry.address();
      const bool hit = address.contains(text, Qt::CaseInsensitive) ||
                       QString::number(entry.cid).contains(text, Qt::CaseInsensitive) ||
                       entry.name.contains(text, Qt::CaseInsensitive);
      // The same peer recent and discovered is offered once.
      const QString key =
          address.isEmpty() ? QString::number(entry.cid) + ":" + entry.name : address;
      if (hit && !seen.contains(key)) {
        seen.insert(key);
        found.push_back(item);
      }
    }
  }
  return found;
}

// The listeners run when the queue gets to it, not before this returns.
void speed_dial_model_t::notify() {
  queue_.post([weak = std::weak_ptr<shared_t>(shared_)] {
    if (const auto shared = weak.lock()) shared->model->notify_now();
  });
}

int speed_dial_model_t::add_update_listener(std::function<void()> listener) {
  // Ids count up and are not reused, so a stale id cannot remove a newer listener.
  const int id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void speed_dial_model_t::remove_update_listener(int id) { listeners_.erase(id); }

QStringList speed_dial_suggestions_t::matching(const QString& text) {
  QStringList addresses;
  // Stops here because filtered() would offer every peer for an empty text.
  if (text.isEmpty()) return addresses;
  // A peer found by its id or name is still offered by its address.
  for (const auto& item : model_.filtered(text)) addresses << item->roster_item.address();
  return addresses;
}

}  // namespace ui
