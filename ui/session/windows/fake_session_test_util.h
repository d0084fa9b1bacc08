#pragma once
// A session as a window reaches it, for tests: it keeps, on whichever
// thread they come, a line per call of its listener and input and the key
// records; a held key keeps the calling thread until it is let go.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/outgoing/session_interfaces.h"

namespace ui::testing {

class fake_session_t final : public app::panel_listener_t, public app::i_session_input_t {
 public:
  struct key_t {
    std::uint8_t kind;
    std::uint16_t flags;
    std::uint32_t character;
    bool operator==(const key_t&) const = default;
  };

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
  }
  std::size_t count(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(lock_);
    std::size_t n = 0;
    for (const std::string& call : calls_) n += call.rfind(prefix, 0) == 0;
    return n;
  }
  std::vector<key_t> keys() {
    std::lock_guard<std::mutex> guard(lock_);
    return keys_;
  }
  std::thread::id thread() {
    std::lock_guard<std::mutex> guard(lock_);
    return thread_;
  }
  void hold_keys() { held_.store(true); }
  void let_go() {
    std::lock_guard<std::mutex> guard(lock_);
    held_.store(false);
    changed_.notify_all();
  }
  std::atomic<bool> characters{true};
  std::string title = "title";

  void close(bool a, bool b) override { note("close " + std::to_string(a) + std::to_string(b)); }
  void password_entered(const base::string_t& password, std::uint32_t value) override {
    note(std::string("password ") + password.c_str() + " " + std::to_string(value));
  }
  void two_factor_code_entered(const base::string_t& code) override {
    note(std::string("code ") + code.c_str());
  }
  void reconnect() override { note("reconnect"); }
  base::string_t panel_title() override { return title.c_str(); }
  void wake_on_lan() override { note("wake"); }
  void on_panel_event(std::int32_t) override {}
  void set_panel_flag(std::uint8_t) override {}
  void restart_acknowledged(bool) override {}
  void terminal_user_chosen(bool chosen, const app::terminal_user_t& user) override {
    note(std::string("terminal ") + (chosen ? "1 " : "0 ") + user.qualified_name().c_str() + " " +
         std::to_string(user.console_flag()));
  }
  void request_elevation(bool with_credentials, const base::string_t& user,
                         const base::string_t& password) override {
    note("elevation " + std::to_string(with_credentials) + " " + user.c_str() + " " +
         password.c_str());
  }
  void switch_sides() override { note("switch sides"); }
  void request_restart(std::uint32_t kind, const base::string_t& user,
                       const base::string_t& password) override {
    note("restart " + std::to_string(kind) + " " + user.c_str() + " " + password.c_str());
  }
  void support_request_answered(bool close_request) override {
    note("support " + std::to_string(close_request));
  }

  bool peer_has_keyboard2() override { return true; }
  bool peer_has_unicode_keys() override { return false; }
  bool sends_characters() override { return characters.load(); }
  void pointer_event(std::uint32_t buttons, std::uint16_t x, std::uint16_t y,
                     std::int16_t) override {
    note("pointer " + std::to_string(buttons) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void relative_pointer_event(std::uint32_t, std::int32_t, std::int32_t, std::int16_t) override {}
  bool key_event(const app::key_event_t& event, bool) override {
    note("key " + std::to_string(event.key));
    std::unique_lock<std::mutex> guard(lock_);
    keys_.push_back({event.kind, event.flags, event.character});
    changed_.wait_for(guard, std::chrono::seconds(10), [this] { return !held_.load(); });
    return true;
  }
  void mobile_key_event(const app::key_event_t&) override {}
  bool text_input(const base::string_t&) override { return true; }
  void layout_changed() override {}
  void motion_input(const app::extended_pointer_packet_t&) override {}
  void set_input_capture(bool, bool) override {}

 private:
  void note(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(line);
    thread_ = std::this_thread::get_id();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::atomic<bool> held_{false};
  std::vector<std::string> calls_;
  std::vector<key_t> keys_;
  std::thread::id thread_;
};

}  // namespace ui::testing
