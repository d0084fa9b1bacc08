#include "channels/clipboard/clipboard_monitor.h"

namespace app {

clipboard_monitor_t::clipboard_monitor_t(platform::i_clipboard_t& clipboard, bool own_timer,
                                         clipboard_sync_mode_t mode)
    : clipboard_(clipboard),
      own_timer_(own_timer),
      mode_(mode),
      seen_count_(clipboard.change_count()) {}

clipboard_monitor_t::~clipboard_monitor_t() {
  listeners_.close();
  stop();
}

void clipboard_monitor_t::add_listener(i_clipboard_listener_t* listener) {
  listeners_.add(listener);
}

void clipboard_monitor_t::remove_listener(i_clipboard_listener_t* listener) {
  listeners_.remove(listener);
}

void clipboard_monitor_t::set_sync_mode(clipboard_sync_mode_t mode) {
  mode_.store(mode);
  std::string words;
  if ((mode & clipboard_sync_text) != 0) words += "text ";
  if ((mode & clipboard_sync_files) != 0) words += "files ";
  if (words.empty()) words = "nothing";
  logger_.info("clipboard shares %s", words.c_str());
}

void clipboard_monitor_t::start() {
  seen_count_.store(clipboard_.change_count());
  running_.store(true);
  if (!own_timer_) return;
  std::lock_guard<std::mutex> guard(timer_lock_);
  if (timer_.joinable()) return;
  stopping_ = false;
  timer_ = std::thread([this] { run(); });
}

void clipboard_monitor_t::stop() {
  running_.store(false);
  std::thread ending;
  {
    std::lock_guard<std::mutex> guard(timer_lock_);
    stopping_ = true;
    ending.swap(timer_);
  }
  wake_.notify_all();
  if (ending.joinable()) ending.join();
}

void clipboard_monitor_t::run() {
  std::unique_lock<std::mutex> guard(timer_lock_);
  while (!wake_.wait_for(guard, poll_interval, [this] { return stopping_; })) {
    guard.unlock();
    poll();
    guard.lock();
  }
}

void clipboard_monitor_t::poll() {
  const std::uint64_t count = clipboard_.change_count();
  if (count == seen_count_.load()) return;
  const platform::clipboard_contents_t contents = clipboard_.read();
  if (!contents.files.empty()) {
    listeners_.notify([&](i_clipboard_listener_t& l) { l.on_files(contents.files); });
  } else if (contents.text) {
    const clipboard_text_t text = encode_clipboard_text(*contents.text);
    listeners_.notify([&](i_clipboard_listener_t& l) { l.on_text(text); });
  }
  seen_count_.store(count);
}

}  // namespace app
