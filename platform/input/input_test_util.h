#pragma once
// Fakes of the input side: activity the test plays, a layout it sets, disk
// answers it scripts, a listener that records, an injector that records.

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/input_injector.h"
#include "platform/input/local_input_monitor.h"

namespace platform::test {

class counting_activity_source_t : public i_local_activity_source_t {
 public:
  std::uint64_t activity_count() override { return local.load(); }
  std::uint64_t injected_count() override { return injected.load(); }
  std::atomic<std::uint64_t> local{0};
  std::atomic<std::uint64_t> injected{0};
};

class scripted_layout_source_t : public i_keyboard_layout_source_t {
 public:
  std::optional<keyboard_layout_t> current() override {
    std::lock_guard<std::mutex> guard(lock);
    ++reads;
    return layout;
  }
  std::mutex lock;
  std::optional<keyboard_layout_t> layout;
  int reads = 0;
};

// Answers from the queue, then `otherwise`; none plays a failed read.
class scripted_disk_probe_t : public i_disk_probe_t {
 public:
  std::optional<bool> sample() override {
    ++samples;
    if (answers.empty()) return otherwise;
    const std::optional<bool> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::deque<std::optional<bool>> answers;
  std::optional<bool> otherwise = false;
  int samples = 0;
};

class recording_local_input_listener_t : public i_local_input_listener_t {
 public:
  struct event_t {
    std::string what;
    std::int64_t value = 0;
    point_t point;
    bool operator==(const event_t&) const = default;
  };
  void cursor_changed(const cursor_image_t& c) override { add({"cursor", c.id, {}}); }
  void activity_changed(const point_t& p, bool idle) override { add({"activity", idle, p}); }
  void disk_activity_changed(bool active) override { add({"disk", active, {}}); }
  void keyboard_layout_changed(std::uint32_t id) override { add({"layout", id, {}}); }
  void screen_changed(const std::string& name) override { add({"screen:" + name, 0, {}}); }
  void pointer_position(std::uint32_t zero, const point_t& p) override {
    add({"pointer", zero, p});
  }

  std::vector<event_t> take() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(events_, {});
  }

 private:
  void add(event_t e) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(std::move(e));
  }
  std::mutex lock_;
  std::vector<event_t> events_;
};

// Records what it is asked to inject; refuses while `refuse` is set.
class recording_input_injector_t : public i_input_injector_t {
 public:
  bool inject(const input_event_t& event) override {
    std::lock_guard<std::mutex> guard(lock);
    if (refuse) return false;
    events.push_back(event);
    if (event.kind == input_event_t::kind_t::caps_lock && locked) locked = event.down;
    return true;
  }
  std::optional<std::uint32_t> keycode_of(std::uint32_t keysym) override {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = layout.find(keysym);
    if (found == layout.end()) return std::nullopt;
    return found->second;
  }
  std::optional<bool> caps_locked() override {
    std::lock_guard<std::mutex> guard(lock);
    return locked;
  }
  std::mutex lock;
  std::vector<input_event_t> events;
  // The keyboard's Caps Lock as the test pretends it (lock events set it
  // once known); none: unknown.
  std::optional<bool> locked;
  // keysym -> key code of the pretended layout.
  std::map<std::uint32_t, std::uint32_t> layout;
  bool refuse = false;
};

}  // namespace platform::test
