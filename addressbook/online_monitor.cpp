#include "addressbook/online_monitor.h"

#include <algorithm>

#include "base/error/result_codes.h"
#include "base/strings/text_number.h"
#include "base/time/time_values.h"
#include "config/store/config_provider.h"
#include "fiber/scheduler.h"
#include "fiber/timer.h"
#include "relay/socket/conn_manager.h"

namespace app {

namespace {

// The actor's whole watched list, as the owner built it.
class update_cids_msg_t : public fiber::message_t<update_cids_msg_t> {
 public:
  static constexpr const char msg_name[] = "update_cids_msg_t";
  explicit update_cids_msg_t(std::vector<std::uint32_t> list) : ids(std::move(list)) {}
  FIBER_MSG_FIELDS(ids)
  std::vector<std::uint32_t> ids;
};

// The setting came back on: poll now and keep the timer going.
class start_timer_msg_t : public fiber::message_t<start_timer_msg_t> {
 public:
  static constexpr const char msg_name[] = "start_timer_msg_t";
};

class relay_source_t final : public i_id_list_source_t {
 public:
  explicit relay_source_t(tqnet::connection_mgr_t* manager) : manager_(manager) {}
  result_t request_id_list(const std::vector<std::uint32_t>& ids,
                           std::vector<std::uint8_t>& states) override {
    const auto relay = manager_ != nullptr ? manager_->get_relay_conn() : nullptr;
    if (!relay) return result_t::from_tqnet_code(tqnet_closed);
    return relay->request_id_list(ids, states);
  }

 private:
  tqnet::connection_mgr_t* manager_;
};

}  // namespace

std::shared_ptr<i_id_list_source_t> relay_id_list_source(tqnet::connection_mgr_t* manager) {
  return std::make_shared<relay_source_t>(manager);
}

online_monitor_t::online_monitor_t(const fiber::fiber_ref_t& owner,
                                   std::shared_ptr<i_id_list_source_t> source,
                                   online_monitor_options_t options)
    : logger_("online_monitor"),
      owner_(owner),
      scheduler_(fiber::current_scheduler()),
      source_(std::move(source)),
      options_(std::move(options)),
      setting_changed_(this, &online_monitor_t::on_setting) {
  if (options_.poll_ms == 0) options_.poll_ms = 1;
  if (options_.provider != nullptr) options_.provider->add_listener(setting, &setting_changed_);
}

online_monitor_t::~online_monitor_t() {
  if (options_.provider != nullptr) options_.provider->remove_listener(&setting_changed_);
  fiber::fiber_ref_t actor;
  {
    std::lock_guard<std::mutex> guard(actor_lock_);
    actor = actor_;
  }
  if (actor) actor->join();
  std::lock_guard<std::mutex> guard(actor_lock_);
  actor_.reset();
}

std::uint64_t online_monitor_t::now() const {
  return options_.now_ms ? options_.now_ms() : base::uptime_ms();
}

bool online_monitor_t::polling_on() const {
  if (options_.provider == nullptr) return true;
  base::string_t text;
  std::uint32_t value = 0;
  // A value that is no number counts as on, as the built-in default is.
  if (!options_.provider->get(setting, text)) return true;
  return !base::try_string_to_uint32(text, value) || value != 0;
}

bool online_monitor_t::actor_running() const {
  std::lock_guard<std::mutex> guard(actor_lock_);
  return actor_ && actor_running_;
}

void online_monitor_t::post_to_actor(const fiber::msg_ref_t& msg) {
  fiber::fiber_ref_t actor;
  {
    std::lock_guard<std::mutex> guard(actor_lock_);
    if (!actor_running_) return;
    actor = actor_;
  }
  if (!actor) return;
  if (fiber::current_scheduler() == scheduler_) {
    fiber::post(actor.get(), msg);
  } else if (scheduler_ != nullptr) {
    scheduler_->post_from_thread(actor, msg);
  }
}

// Any change that leaves polling on polls at once and restarts the timer,
// not only a change from off.
void online_monitor_t::on_setting() {
  if (polling_on()) post_to_actor(fiber::msg_ref_t(new start_timer_msg_t()));
}

void online_monitor_t::update(const std::vector<std::uint32_t>& ids, std::uint64_t key) {
  // 1.
  auto mine = std::find_if(requesters_.begin(), requesters_.end(),
                           [&](const requester_t& r) { return r.key == key; });
  if (!ids.empty()) {
    if (mine != requesters_.end()) {
      mine->ids = ids;
    } else {
      requesters_.push_back({key, ids});
    }
  } else if (mine != requesters_.end()) {
    requesters_.erase(mine);
  }
  // 2.
  if (actor_running() && requesters_.empty()) {
    fiber::fiber_ref_t actor;
    {
      std::lock_guard<std::mutex> guard(actor_lock_);
      actor = actor_;
    }
    actor->join();
    std::lock_guard<std::mutex> guard(actor_lock_);
    actor_.reset();
    actor_running_ = false;
    return;
  }
  if (!actor_running() && !requesters_.empty()) {
    fiber::fiber_ref_t old;
    {
      std::lock_guard<std::mutex> guard(actor_lock_);
      old = actor_;
      actor_running_ = true;
    }
    // An actor that ended by itself has returned by now, or is about to.
    if (old) old->join();
    fiber::fiber_ref_t made =
        fiber::spawn(fiber::current_scheduler(),
                     base::ret_method_t<void>(this, &online_monitor_t::run), "online_monitor");
    std::lock_guard<std::mutex> guard(actor_lock_);
    actor_ = made;
  }
  if (!actor_running()) return;
  // 3. The caller's ids first, as they are; then the others' new ones.
  std::vector<std::uint32_t> all = ids;
  if (!(requesters_.size() == 1 && requesters_.front().key == key)) {
    for (const requester_t& other : requesters_) {
      if (other.key == key) continue;
      for (const std::uint32_t id : other.ids) {
        if (std::find(all.begin(), all.end(), id) == all.end()) all.push_back(id);
      }
    }
  }
  post_to_actor(fiber::msg_ref_t(new update_cids_msg_t(std::move(all))));
}

void online_monitor_t::run() {
  logger_.info("Online monitor starts (every %u ms)", options_.poll_ms);
  fiber::timer_t timer;
  timer.start(options_.poll_ms);
  watched_.clear();
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg) break;
    if (const auto* update = fiber::msg_cast<update_cids_msg_t>(msg)) {
      if (!polling_on()) continue;
      watched_ = update->ids;
      if (!poll()) break;
    } else if (fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)) {
      // Paused: the timer stays off until the setting comes back.
      if (!polling_on()) continue;
      if (!poll()) break;
      timer.start(options_.poll_ms);
    } else if (fiber::msg_cast<start_timer_msg_t>(msg)) {
      if (!poll()) break;
      timer.start(options_.poll_ms);
    }
  }
  timer.stop();
  logger_.info("Online monitor ends");
  std::lock_guard<std::mutex> guard(actor_lock_);
  actor_running_ = false;
}

bool online_monitor_t::poll() {
  if (watched_.empty()) return true;
  const std::uint64_t limit = freshness_ms(options_.poll_ms);
  const std::uint64_t at = now();
  // Stale states go, so the cache holds no more than the ids of one poll.
  cache_.erase(std::remove_if(cache_.begin(), cache_.end(),
                              [&](const cache_entry_t& e) { return at - e.time_ms > limit; }),
               cache_.end());
  auto entry_of = [&](std::uint32_t id) {
    return std::find_if(cache_.begin(), cache_.end(),
                        [&](const cache_entry_t& e) { return e.id == id; });
  };
  result_t result = result_t::from_tqnet_code(tqnet_success);
  std::vector<std::uint8_t> states;
  const bool all_fresh = std::all_of(watched_.begin(), watched_.end(), [&](std::uint32_t id) {
    return entry_of(id) != cache_.end();
  });
  if (all_fresh) {
    for (const std::uint32_t id : watched_) states.push_back(entry_of(id)->state);
  } else {
    result = source_->request_id_list(watched_, states);
    if (result == result_t::from_result_code(result_quit)) return false;
    const std::uint64_t answered = now();
    if (!result_is_success(result)) {
      states.clear();
    } else if (states.size() == watched_.size()) {
      for (std::size_t i = 0; i < watched_.size(); ++i) {
        auto found = entry_of(watched_[i]);
        if (found != cache_.end()) {
          found->state = states[i];
          found->time_ms = answered;
        } else {
          cache_.push_back({watched_[i], states[i], answered});
        }
      }
    }
  }
  std::vector<online_state_t> list;
  const std::size_t n = std::min(watched_.size(), states.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto known = std::find_if(list.begin(), list.end(),
                              [&](const online_state_t& s) { return s.client_id == watched_[i]; });
    if (known != list.end()) {
      known->state = states[i];
    } else {
      online_state_t state;
      state.client_id = watched_[i];
      state.state = states[i];
      list.push_back(state);
    }
  }
  if (owner_) {
    fiber::post(owner_.get(),
                fiber::msg_ref_t(new state_update_msg_t(result, std::move(list), this)));
  }
  return true;
}

}  // namespace app
