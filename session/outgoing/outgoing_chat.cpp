#include "session/outgoing/outgoing_chat.h"

#include <atomic>
#include <thread>
#include <utility>

namespace app {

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

outgoing_chat_t::outgoing_chat_t(const outgoing_chat_config_t& config, i_chat_link_t* link,
                                 i_chat_session_host_t* host)
    : own_client_id_(config.own_client_id) {
  base::i_msg_loop_t* main_loop =
      config.main_loop != nullptr ? config.main_loop : config.control_loop;
  if (main_loop == nullptr) return;
  base::event_dispatcher_t* dispatcher = config.dispatcher;
  std::function<bool()> on_main = config.on_main_thread;
  if (!on_main && config.main_loop == nullptr && dispatcher != nullptr &&
      config.control_loop == dispatcher->poster()) {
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
  i_ui_texts_t* texts = config.texts;
  if (texts == nullptr) {
    own_texts_ = std::make_unique<key_texts_t>();
    texts = own_texts_.get();
  }
  sender_ = std::make_unique<chat_sender_t>(link);
  chat_ = std::make_unique<chat_session_t>(texts, main_loop, std::move(on_main), config.settings,
                                           sender_.get());
  chat_->set_session(host);
  chat_->attach();
}

outgoing_chat_t::~outgoing_chat_t() { detach(); }

void outgoing_chat_t::detach() {
  if (chat_) chat_->detach();
}

void outgoing_chat_t::on_message(const base::string_t& text) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    received_.push_back(text);
  }
  if (chat_) chat_->on_message_received(text);
}

void outgoing_chat_t::add_status_line(std::uint32_t kind) {
  std::lock_guard<std::mutex> guard(lock_);
  status_lines_.push_back(kind);
}

void outgoing_chat_t::tell(std::uint32_t peer_id, const base::string_t& peer_name) {
  if (!chat_) return;
  std::vector<std::uint32_t> lines;
  {
    std::lock_guard<std::mutex> guard(lock_);
    lines.assign(status_lines_.begin() + static_cast<std::ptrdiff_t>(told_), status_lines_.end());
    told_ = status_lines_.size();
  }
  for (std::uint32_t kind : lines) {
    // The request line names ourselves.
    if (kind == chat_request_sent) {
      chat_->add_status_message(chat_request_sent, own_client_id_, chat_->own_name(), 0);
    } else {
      chat_->add_status_message(static_cast<std::int32_t>(kind), peer_id, peer_name, 0);
    }
  }
}

std::vector<base::string_t> outgoing_chat_t::received() const {
  std::lock_guard<std::mutex> guard(lock_);
  return received_;
}

std::vector<std::uint32_t> outgoing_chat_t::status_lines() const {
  std::lock_guard<std::mutex> guard(lock_);
  return status_lines_;
}

}  // namespace app
