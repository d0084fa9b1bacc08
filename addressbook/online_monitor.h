#pragma once
// One client link's online monitor: the requesters of the link name the
// client ids they show, and while any does, an actor "online_monitor" asks
// the relay network for the states of all of them at once, at every poll
// interval and whenever the set changes, answering from recent states when
// every id has one. Each report goes to the link's fiber as
// state_update_msg_t. Polling pauses while "tq.general.online_status.
// remote_client" is 0 and starts again at once when it is set.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "config/store/config_listener.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "protocol/service/link_packets.h"

namespace config {
class config_provider_t;
}
namespace tqnet {
class connection_mgr_t;
}

namespace app {

// A monitor's report to its link's fiber.
class state_update_msg_t : public fiber::message_t<state_update_msg_t> {
 public:
  static constexpr const char msg_name[] = "state_update_msg_t";
  state_update_msg_t(const result_t& outcome, std::vector<online_state_t> entries,
                     const void* from = nullptr)
      : result(outcome), states(std::move(entries)), monitor(from) {}
  FIBER_MSG_FIELDS(result, states)
  result_t result;
  std::vector<online_state_t> states;
  const void* monitor;
};

// One link's online monitor as the link sees it.
class i_online_monitor_t {
 public:
  virtual ~i_online_monitor_t() = default;
  // The ids requester `key` watches from now; an empty list ends its watch.
  virtual void query(const std::vector<std::uint32_t>& ids, std::uint64_t key) = 0;
};

// Where the states come from: one state byte per id, or a failure.
class i_id_list_source_t {
 public:
  virtual ~i_id_list_source_t() = default;
  virtual result_t request_id_list(const std::vector<std::uint32_t>& ids,
                                   std::vector<std::uint8_t>& states) = 0;
};
// The main relay connection of `manager`; without one every request fails
// with tqnet_closed.
std::shared_ptr<i_id_list_source_t> relay_id_list_source(tqnet::connection_mgr_t* manager);

struct online_monitor_options_t {
  std::uint32_t poll_ms = 15000;
  // The pause setting's store; null: polling never pauses.
  config::config_provider_t* provider = nullptr;
  // Milliseconds of a steady clock; empty: the uptime.
  std::function<std::uint64_t()> now_ms;
};

class online_monitor_t final : public i_online_monitor_t {
 public:
  static constexpr const char setting[] = "tq.general.online_status.remote_client";
  // States at most this old (nine tenths of the interval) are answered
  // from the cache; older ones are dropped.
  static std::uint32_t freshness_ms(std::uint32_t poll_ms) { return poll_ms / 10 * 9; }

  // On the link's fiber, which the reports go to.
  online_monitor_t(const fiber::fiber_ref_t& owner, std::shared_ptr<i_id_list_source_t> source,
                   online_monitor_options_t options = {});
  // Ends the actor and waits for it.
  ~online_monitor_t() override;
  online_monitor_t(const online_monitor_t&) = delete;
  online_monitor_t& operator=(const online_monitor_t&) = delete;

  void query(const std::vector<std::uint32_t>& ids, std::uint64_t key) override {
    update(ids, key);
  }
  void update(const std::vector<std::uint32_t>& ids, std::uint64_t key);

  bool actor_running() const;
  // Cache entries (tests).
  std::size_t cached() const { return cache_.size(); }

 private:
  struct requester_t {
    std::uint64_t key;
    std::vector<std::uint32_t> ids;
  };
  struct cache_entry_t {
    std::uint32_t id;
    std::uint8_t state;
    std::uint64_t time_ms;
  };

  void run();
  bool poll();
  bool polling_on() const;
  void on_setting();
  std::uint64_t now() const;
  void post_to_actor(const fiber::msg_ref_t& msg);

  base::logger_t logger_;
  fiber::fiber_ref_t owner_;
  fiber::scheduler_t* scheduler_;
  std::shared_ptr<i_id_list_source_t> source_;
  online_monitor_options_t options_;
  std::vector<requester_t> requesters_;
  // Only the actor touches these two.
  std::vector<std::uint32_t> watched_;
  std::vector<cache_entry_t> cache_;
  // The setting's callback reads the actor from whatever thread changed it.
  mutable std::mutex actor_lock_;
  fiber::fiber_ref_t actor_;
  bool actor_running_ = false;
  config::config_callback_t setting_changed_;
};

}  // namespace app
