#pragma once
// An ordered list of listeners whose first arrival starts its owner and
// whose last departure stops it. A notification pass holds the list lock,
// so a removal waits for a running pass; a listener removed during a pass
// (by itself) is not called afterwards.

#include <algorithm>
#include <mutex>
#include <vector>

namespace app {

class i_listener_set_owner_t {
 public:
  virtual ~i_listener_set_owner_t() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
};

template <class listener_t>
class listener_set_t {
 public:
  explicit listener_set_t(i_listener_set_owner_t& owner) : owner_(owner) {}
  listener_set_t(const listener_set_t&) = delete;
  listener_set_t& operator=(const listener_set_t&) = delete;

  // Not from inside a notification: the owner's start and stop run outside
  // the list lock but may wait for the thread that notifies.
  void add(listener_t* listener) {
    std::lock_guard<std::mutex> owner_guard(owner_lock_);
    bool first = false;
    {
      std::lock_guard<std::recursive_mutex> guard(list_lock_);
      first = listeners_.empty();
      listeners_.push_back(listener);
    }
    if (first) owner_.start();
  }

  void remove(listener_t* listener) {
    std::lock_guard<std::mutex> owner_guard(owner_lock_);
    bool last = false;
    {
      std::lock_guard<std::recursive_mutex> guard(list_lock_);
      const auto end = std::remove(listeners_.begin(), listeners_.end(), listener);
      last = end != listeners_.end() && end == listeners_.begin();
      listeners_.erase(end, listeners_.end());
    }
    if (last) owner_.stop();
  }

  template <class call_t>
  void notify(call_t call) {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    if (!open_) return;
    const std::vector<listener_t*> pass = listeners_;
    for (listener_t* listener : pass) {
      if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
        call(*listener);
      }
    }
  }

  // Nobody is notified any more; returns once no pass runs.
  void close() {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    open_ = false;
    listeners_.clear();
  }

  std::size_t size() {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    return listeners_.size();
  }

 private:
  i_listener_set_owner_t& owner_;
  // Keeps one start or stop at a time in the order of the changes.
  std::mutex owner_lock_;
  std::recursive_mutex list_lock_;
  std::vector<listener_t*> listeners_;
  bool open_ = true;
};

}  // namespace app
