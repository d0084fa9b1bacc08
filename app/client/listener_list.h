#pragma once
// A list of listener pointers with its own recursive mutex: each listener at
// most once, called oldest first with the mutex held. A listener may add or
// remove listeners (itself too) from inside its call; one removed meanwhile
// is not called any more.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace app {

template <class listener_t>
class listener_list_t {
 public:
  void add(listener_t* listener) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (listener != nullptr && !contains_locked(listener)) listeners_.push_back(listener);
  }
  // Whether it was listed.
  bool remove(listener_t* listener) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
    if (found == listeners_.end()) return false;
    listeners_.erase(found);
    return true;
  }
  bool empty() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return listeners_.empty();
  }
  template <class F>
  void for_each(F call) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const std::vector<listener_t*> snapshot = listeners_;
    for (listener_t* listener : snapshot) {
      if (contains_locked(listener)) call(*listener);
    }
  }

 private:
  bool contains_locked(listener_t* listener) const {
    return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
  }

  mutable std::recursive_mutex mutex_;
  std::vector<listener_t*> listeners_;
};

// Requests waiting for their numbered answer, each with its callback.
template <class callback_t>
class pending_requests_t {
 public:
  // Under the mutex: records (or re-points) the number, then runs `send`.
  template <class F>
  void add(std::uint32_t number, callback_t* callback, F send) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const entry_t& e) { return e.number == number; });
    if (found != entries_.end()) {
      found->callback = callback;
    } else {
      entries_.push_back(entry_t{number, callback});
    }
    send();
  }
  // The callback of the number, taken off the list; null when none waits.
  callback_t* take(std::uint32_t number) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const entry_t& e) { return e.number == number; });
    if (found == entries_.end()) return nullptr;
    callback_t* callback = found->callback;
    entries_.erase(found);
    return callback;
  }
  // As take, calling `call` with the mutex still held.
  template <class F>
  bool take_and_call(std::uint32_t number, F call) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    callback_t* callback = take(number);
    if (callback == nullptr) return false;
    call(*callback);
    return true;
  }
  void cancel(callback_t* callback) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const entry_t& e) { return e.callback == callback; }),
                   entries_.end());
  }
  std::size_t size() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return entries_.size();
  }

 private:
  struct entry_t {
    std::uint32_t number;
    callback_t* callback;
  };
  mutable std::recursive_mutex mutex_;
  std::vector<entry_t> entries_;
};

}  // namespace app
