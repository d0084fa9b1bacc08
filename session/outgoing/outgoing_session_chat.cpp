#include "session/outgoing/outgoing_session.h"

#include <atomic>
#include <memory>
#include <thread>

#include "session/outgoing/outgoing_session_parts.h"

namespace app {

using namespace outgoing;

namespace {

// Texts without a translation: every key as it is.
class key_texts_t final : public i_ui_texts_t {
 public:
  base::string_t translate(const char* key) override { return key; }
  base::url_t link(const char*) override { return base::url_t(); }
  const base::string_t& language() const override { return language_; }

 private:
  base::string_t language_ = "en";
};

// The chat's texts go out as the session's chat messages.
class chat_sender_t final : public i_chat_sender_t {
 public:
  explicit chat_sender_t(i_chat_link_t* link) : link_(link) {}
  void send(const base::string_t& text) override { link_->send_chat_message(text); }

 private:
  i_chat_link_t* link_;
};

}  // namespace

void outgoing_session_t::make_chat(base::event_dispatcher_t* dispatcher) {
  base::i_msg_loop_t* main_loop =
      config_.main_loop != nullptr ? config_.main_loop : config_.control_loop;
  if (main_loop == nullptr) return;
  std::function<bool()> on_main = config_.on_main_thread;
  if (!on_main && config_.main_loop == nullptr && dispatcher != nullptr &&
      config_.control_loop == dispatcher->poster()) {
    on_main = [dispatcher] { return dispatcher->is_control_thread(); };
  }
  if (!on_main) {
    // The loop's thread is learnt from the first call posted there: every
    // later call runs behind it, so a posted call never posts itself again.
    auto loop_thread = std::make_shared<std::atomic<std::thread::id>>();
    main_loop->post(
        base::ret_method_t<void>([loop_thread] { loop_thread->store(std::this_thread::get_id()); }),
        loop_thread.get());
    on_main = [loop_thread] { return loop_thread->load() == std::this_thread::get_id(); };
  }
  i_ui_texts_t* texts = config_.texts;
  if (texts == nullptr) {
    own_texts_ = std::make_unique<key_texts_t>();
    texts = own_texts_.get();
  }
  chat_sender_ = std::make_unique<chat_sender_t>(this);
  chat_ = std::make_unique<chat_session_t>(texts, main_loop, std::move(on_main),
                                           settings_provider(), chat_sender_.get());
  chat_->set_session(this);
  chat_->attach();
}

void outgoing_session_t::on_chat(const ref_t<session_packet_1b_t>& packet) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    received_chat_.push_back(packet->text);
  }
  if (chat_) chat_->on_message_received(packet->text);
}

void outgoing_session_t::send_chat_message(const base::string_t& text) {
  {
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    if (parts_) {
      parts_->actions.send_chat_message(text);
      return;
    }
  }
  if (!is_playback()) channel_.send(session_packet_1b_t(text), chat_queue, default_channel);
}

void outgoing_session_t::tell_chat() {
  if (!chat_) return;
  std::vector<std::uint32_t> lines;
  std::uint32_t peer = 0;
  base::string_t name;
  {
    std::lock_guard<std::mutex> guard(lock_);
    lines.assign(chat_status_lines_.begin() + static_cast<std::ptrdiff_t>(chat_lines_told_),
                 chat_status_lines_.end());
    chat_lines_told_ = chat_status_lines_.size();
    peer = remote_user_.client_id;
  }
  // The display text, where "-" stands for no name.
  name = peer_display_name();
  for (std::uint32_t kind : lines) {
    // The request line names ourselves.
    if (kind == chat_request_sent) {
      chat_->add_status_message(chat_request_sent, config_.own_identity.client_id,
                                chat_->own_name(), 0);
    } else {
      chat_->add_status_message(static_cast<std::int32_t>(kind), peer, name, 0);
    }
  }
}

base::string_t outgoing_session_t::first_vpn_address() {
  std::lock_guard<std::mutex> guard(lock_);
  return vpn_addresses_set_ ? vpn_local_.to_string() : base::string_t();
}

base::string_t outgoing_session_t::second_vpn_address() {
  std::lock_guard<std::mutex> guard(lock_);
  return vpn_addresses_set_ ? vpn_remote_.to_string() : base::string_t();
}

std::vector<base::string_t> outgoing_session_t::received_chat() const {
  std::lock_guard<std::mutex> guard(lock_);
  return received_chat_;
}

std::vector<std::uint32_t> outgoing_session_t::chat_status_lines() const {
  std::lock_guard<std::mutex> guard(lock_);
  return chat_status_lines_;
}

}  // namespace app
