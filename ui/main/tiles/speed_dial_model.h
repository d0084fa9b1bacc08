#pragma once
// The peers the main window's tiles show, in three groups: the favourites
// (the same objects as in the recent group, so a state set on one shows in
// both), the recent peers of the local roster and the machines LAN
// discovery found. Each fetch replaces the groups with a fresh snapshot and
// asks the service for the online states of every shown id; the answer
// comes on a service thread and is applied on the main queue, to the
// snapshot current then. Whoever changes what the tiles show calls fetch
// and then notify(); the update listeners run on the main thread. The news
// tiles are the tile channels' current messages of the message system.
// Main thread only, except notify() and the service's answer.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/functional/ret_method.h"
#include "ui/main/address_field.h"
#include "ui/main/addressbook/roster_objects.h"
#include "ui/main/tiles/install_news.h"
#include "ui/main/tiles/news_message.h"

namespace app {
class discovery_hosts_t;
class local_roster_t;
class message_system_t;
class service_client_t;
class usage_reporter_t;
}  // namespace app

namespace config {
class config_provider_t;
}  // namespace config

namespace platform {
class main_queue_t;
}  // namespace platform

namespace ui {

class speed_dial_model_t {
 public:
  using item_t = std::shared_ptr<address_data_t>;
  using news_t = std::shared_ptr<const news_message_t>;
  struct groups_t {
    std::vector<item_t> favorites, history, discovered;
    // First of the news: the install-status tile while the branding shows
    // it, whatever its mode, then the service offer.
    std::optional<install_news_t> install;
    bool service_install = false;
    // The current message of each tile channel, in the channels' order.
    std::vector<news_t> news;
    // The usage-data notice, last of the news: shown while reporting is
    // on, the notice not closed and no consent given.
    bool consent = false;
  };
  static constexpr const char* key_show_consent = "tq.ui.show_tile.telemetry";
  // The usage reporter's record of this user's consent.
  static constexpr const char* key_consent = "tq.telemetry.consent";
  // The events the message system hears of a news tile.
  static constexpr std::uint8_t event_clicked = 1;
  static constexpr std::uint8_t event_closed = 2;

  // `service` may be null (no online states).
  speed_dial_model_t(app::local_roster_t& roster, app::discovery_hosts_t& hosts,
                     app::service_client_t* service, platform::main_queue_t& queue);
  ~speed_dial_model_t();
  speed_dial_model_t(const speed_dial_model_t&) = delete;
  speed_dial_model_t& operator=(const speed_dial_model_t&) = delete;

  void fetch();
  // The news tiles' source; a message that comes, changes or goes fetches
  // and notifies (on the main queue). Null: no news.
  void use_messages(app::message_system_t* messages);
  // The roster's stored lists and the usage consent: a change there (a
  // session recorded, a favourite set in another window, the consent given
  // in the settings) fetches and notifies on the main queue. Null: none
  // followed.
  void follow_settings(config::config_provider_t* settings);
  // A news tile's click is reported; a message that closes on click, and
  // every closed one, suspends its channel, and the tiles are fetched and
  // notified again.
  void report_clicked(const news_message_t& message);
  void report_closed(const news_message_t& message);
  // The usage-data notice's reporter; its switches are read from the
  // followed settings. Null: no notice.
  void use_usage_reporter(app::usage_reporter_t* reporter);
  // The install tiles' facts, read at each fetch. None: no install tiles.
  void use_install_facts(std::function<install_facts_t()> facts);
  // The notice's link: the consent is recorded, `open_settings` runs,
  // then the tiles are fetched and notified. Its close writes "false" for
  // the notice into the user's file and records nothing.
  void consent_accepted(const std::function<void()>& open_settings);
  void consent_closed();
  // The frontend goes away: the service forgets the model, and every fetch
  // from now on gives empty groups (views may still hold the model).
  void detach();
  // A frontend again (after detach): the views made before keep the model.
  void attach(app::local_roster_t& roster, app::discovery_hosts_t& hosts,
              app::service_client_t* service);
  const groups_t& groups() const { return groups_; }

  bool is_favorite(const address_data_t& item);
  void set_favorite(const address_data_t& item, bool favorite);
  // Recent peers only: a discovered machine is not in the roster.
  void delete_item(const address_data_t& item);
  void rename_item(const address_data_t& item, const QString& name);
  void clear_history();

  // Every non-empty id, alias, host name and name shown, once each.
  QStringList address_index() const;
  // Discovered and recent peers whose address, else id, else name holds
  // `text` (case-insensitive); an entry shown in both groups once.
  std::vector<item_t> filtered(const QString& text) const;

  // Any thread: the listeners run on the main queue.
  void notify();
  int add_update_listener(std::function<void()> listener);
  void remove_update_listener(int id);

  // The name stored on a rename: blanks and tabs trimmed, ";" and ","
  // (the roster's separators) removed.
  static QString clean_name(const QString& name);

 private:
  class bridge_t;
  class news_bridge_t;
  struct shared_t;
  void suspend(const news_message_t& message);
  void notify_now();
  void apply_online_states(const std::vector<std::pair<std::uint32_t, std::uint8_t>>& states);

  app::local_roster_t* roster_;
  app::discovery_hosts_t* hosts_;
  app::service_client_t* service_;
  app::message_system_t* messages_ = nullptr;
  config::config_provider_t* settings_ = nullptr;
  app::usage_reporter_t* reporter_ = nullptr;
  std::function<install_facts_t()> install_facts_;
  platform::main_queue_t& queue_;
  groups_t groups_;
  std::map<int, std::function<void()>> listeners_;
  int next_listener_ = 1;
  std::shared_ptr<shared_t> shared_;
  std::unique_ptr<bridge_t> bridge_;
  std::unique_ptr<news_bridge_t> news_bridge_;
  // Called on the writer's thread: it only posts.
  base::ret_method_t<void> settings_changed_;
};

// The address field's drop-down over the model: the addresses of the
// matching peers.
class speed_dial_suggestions_t : public i_address_suggestions_t {
 public:
  explicit speed_dial_suggestions_t(speed_dial_model_t& model) : model_(model) {}
  QStringList matching(const QString& text) override;

 private:
  speed_dial_model_t& model_;
};

}  // namespace ui
