#pragma once
// A monitor source that answers from a list the test sets, and tells its
// watchers when the test says the layout changed.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/display/monitors.h"

namespace platform::test {

class scripted_monitor_source_t : public i_monitor_source_t {
 public:
  std::vector<monitor_t> monitors() override {
    std::lock_guard<std::mutex> guard(lock_);
    ++list_calls;
    return list;
  }

  std::unique_ptr<watch_t> watch(std::function<void()> changed) override {
    std::lock_guard<std::mutex> guard(lock_);
    auto entry = std::make_shared<std::function<void()>>(std::move(changed));
    watchers_.push_back(entry);
    return std::make_unique<scripted_watch_t>(*this, entry);
  }

  // Sets the list (ordered as the X11 source orders it) and tells the watchers.
  void set(std::vector<monitor_t> monitors) {
    order_monitors(monitors);
    std::vector<std::shared_ptr<std::function<void()>>> watchers;
    {
      std::lock_guard<std::mutex> guard(lock_);
      list = std::move(monitors);
      watchers = watchers_;
    }
    for (const auto& w : watchers) (*w)();
  }

  int watch_count() {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(watchers_.size());
  }

  std::vector<monitor_t> list;
  int list_calls = 0;

 private:
  class scripted_watch_t : public watch_t {
   public:
    scripted_watch_t(scripted_monitor_source_t& owner, std::shared_ptr<std::function<void()>> entry)
        : owner_(owner), entry_(std::move(entry)) {}
    ~scripted_watch_t() override {
      std::lock_guard<std::mutex> guard(owner_.lock_);
      std::erase(owner_.watchers_, entry_);
    }

   private:
    scripted_monitor_source_t& owner_;
    std::shared_ptr<std::function<void()>> entry_;
  };

  std::mutex lock_;
  std::vector<std::shared_ptr<std::function<void()>>> watchers_;
};

inline monitor_t make_monitor(std::uint32_t id, rect_t bounds, bool is_main = false) {
  return monitor_t{id, monitor_name(id), bounds, is_main};
}

}  // namespace platform::test
