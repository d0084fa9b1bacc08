#pragma once
// A session's chat for window tests: its peer and the lines sent there,
// and settings that keep no chat log. The chat itself runs on the thread
// the test gives it, as a session's runs on its own.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channels/chat/chat_session.h"
#include "config/store/config_location.h"
#include "config/store/text_layer.h"

namespace ui::testing {

class chat_host_t final : public app::i_chat_session_host_t, public app::i_chat_sender_t {
 public:
  app::user_identity_t remote_identity() override { return remote; }
  std::uint64_t duration_us() override { return 0; }
  base::string_t first_vpn_address() override { return ""; }
  base::string_t second_vpn_address() override { return ""; }
  void send(const base::string_t& text) override {
    std::lock_guard<std::mutex> guard(lock_);
    sent_.push_back(text.c_str());
  }
  std::vector<std::string> sent_lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return sent_;
  }

  app::user_identity_t remote;

 private:
  std::mutex lock_;
  std::vector<std::string> sent_;
};

class no_chat_log_settings_t : public config::config_provider_t {
 public:
  no_chat_log_settings_t() {
    add_layer(config::config_location_defaults,
              std::make_unique<config::config_text_layer_t>(
                  text_.data(), static_cast<std::uint32_t>(text_.size())));
  }

 private:
  const std::string text_ = "tq.privacy.chat.path_cfg=0\n";
};

// The chat on `loop`, whose thread is `thread` (learnt by the caller).
inline std::unique_ptr<app::chat_session_t> make_test_chat(
    app::i_ui_texts_t& texts, base::i_msg_loop_t& loop, const std::atomic<std::thread::id>& thread,
    config::config_provider_t& settings, chat_host_t& host) {
  auto chat = std::make_unique<app::chat_session_t>(
      &texts, &loop, [&thread] { return std::this_thread::get_id() == thread.load(); }, &settings,
      &host);
  chat->set_session(&host);
  chat->attach();
  return chat;
}

}  // namespace ui::testing
