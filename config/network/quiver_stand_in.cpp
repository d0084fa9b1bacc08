#include "config/network/quiver_stand_in.h"

#include <map>
#include <mutex>
#include <vector>

#include "base/sync/mutex.h"

namespace quiver_stand_in {

namespace {

class local_object_storage_t final : public i_object_storage_t {
 public:
  bool publish(const guid_t& object_id, const guid_t& /*interface_id*/,
               i_unknown_t* object) override {
    if (object == nullptr) return false;
    std::lock_guard<base::mutex_t> guard(mutex_);
    return objects_.emplace(key_of(object_id), unknown_ref_t(object)).second;
  }
  bool withdraw(const guid_t& object_id) override {
    unknown_ref_t gone;
    std::lock_guard<base::mutex_t> guard(mutex_);
    auto found = objects_.find(key_of(object_id));
    if (found == objects_.end()) return false;
    gone = std::move(found->second);
    objects_.erase(found);
    return true;
  }
  unknown_ref_t find(const guid_t& object_id) override {
    std::lock_guard<base::mutex_t> guard(mutex_);
    auto found = objects_.find(key_of(object_id));
    return found != objects_.end() ? found->second : unknown_ref_t();
  }

 private:
  using key_t = std::pair<uint64_t, uint64_t>;
  static key_t key_of(const guid_t& id) { return {id.high, id.low}; }

  base::mutex_t mutex_;
  std::map<key_t, unknown_ref_t> objects_;
};

// The process's two storages; they live until the process ends, so that
// objects published by one runtime are found by every other.
local_object_storage_t& inproc_storage() {
  static local_object_storage_t* storage = new local_object_storage_t();
  return *storage;
}
local_object_storage_t& interproc_storage() {
  static local_object_storage_t* storage = new local_object_storage_t();
  return *storage;
}

class local_runtime_t final : public runtime_t {
 public:
  i_object_storage_t* get_inproc_object_storage() override { return &inproc_storage(); }
  i_object_storage_t* get_interproc_object_storage() override { return &interproc_storage(); }
};

struct open_runtime_t {
  fiber::fiber_t* owner;
  runtime_t* runtime;
};

// Fibers of one scheduler share its thread, so the runtimes opened on a
// thread are told apart by the fiber that opened them (null: the thread).
thread_local std::vector<open_runtime_t> open_runtimes;

}  // namespace

runtime_ref_t get_runtime() {
  fiber::fiber_t* owner = fiber::current();
  for (auto it = open_runtimes.rbegin(); it != open_runtimes.rend(); ++it) {
    if (it->owner == owner) return runtime_ref_t(it->runtime);
  }
  return {};
}

runtime_scope_t::runtime_scope_t() : owner_(fiber::current()), runtime_(new local_runtime_t()) {
  open_runtimes.push_back({owner_, runtime_.get()});
}

runtime_scope_t::~runtime_scope_t() {
  for (auto it = open_runtimes.rbegin(); it != open_runtimes.rend(); ++it) {
    if (it->owner == owner_ && it->runtime == runtime_.get()) {
      open_runtimes.erase(std::next(it).base());
      break;
    }
  }
}

}  // namespace quiver_stand_in
