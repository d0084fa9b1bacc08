#pragma once
// For tests: a session window that notes every call as a line.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/remote/session_window.h"

namespace imaging::test {

// Every call of the window as a line.
class window_lines_t final : public i_session_window_t {
 public:
  void show_content_state(std::uint32_t state, std::int32_t category, std::int32_t code) override {
    add("state " + std::to_string(state) + " " + std::to_string(category) + "." +
        std::to_string(code));
  }
  void add_monitor_entry(std::uint32_t index, const std::string& name) override {
    add("entry " + std::to_string(index) + " '" + name + "'");
  }
  void mark_monitor(std::uint32_t index) override { add("mark " + std::to_string(index)); }
  void select_marked_monitor() override { add("select marked"); }
  void image_size_changed() override { add("size"); }
  void set_highlight(bool present, const base::rect_t& area) override {
    add(present ? "highlight " + std::to_string(area.left) + "," + std::to_string(area.bottom)
                : "no highlight");
  }
  bool is_window_active() override { return active; }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> out;
    out.swap(lines);
    return out;
  }
  std::atomic<bool> active{false};

 private:
  void add(std::string line) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(std::move(line));
  }
  std::mutex lock;
  std::vector<std::string> lines;
};

}  // namespace imaging::test
