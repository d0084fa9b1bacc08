#include "filetransfer/file_server.h"

#include <mutex>

#include "base/time/time_values.h"

namespace app {

namespace {
constexpr std::uint64_t request_value = 1;
constexpr std::uint64_t watcher_value = 2;
}  // namespace

file_server_t::file_server_t(std::unique_ptr<platform::i_dir_events_t> events)
    : logger_("file_server"),
      thread_([this] { run(); }),
      watcher_(std::move(events)),
      sentinel_(this) {}

file_server_t::~file_server_t() {
  stop();
  // Whatever is still queued goes without on_cancelled.
  queue_.clear();
}

void file_server_t::start(const char* thread_name) {
  if (started_) return;
  {
    std::lock_guard<base::mutex_t> hold(queue_lock_);
    queue_.clear();
    quit_ = false;
    loop_alive_ = true;
  }
  started_ = true;
  thread_.start(thread_name);
}

void file_server_t::stop() {
  if (!started_) return;
  {
    std::lock_guard<base::mutex_t> hold(queue_lock_);
    quit_ = true;
  }
  request_event_.signal();
  thread_.join();
  started_ = false;
  quit_ = false;
}

bool file_server_t::is_running() const { return started_ || thread_.is_running(); }

bool file_server_t::on_worker() const { return thread_.is_current(); }

void file_server_t::post(const file_server_request_ref_t& request) {
  if (!request) return;
  {
    std::lock_guard<base::mutex_t> hold(queue_lock_);
    queue_.push_back(request);
  }
  request_event_.signal();
}

void file_server_t::cancel_requests(const void* listener) {
  command(command_cancel, listener, nullptr, base::string_t());
}

void file_server_t::watch(dir_content_listener_t* listener, const base::string_t& path) {
  command(command_watch, nullptr, listener, path);
}

void file_server_t::unwatch() {
  sentinel_.set_listener(nullptr);
  command(command_unwatch, nullptr, nullptr, base::string_t());
}

void file_server_t::refresh() { command(command_refresh, nullptr, nullptr, base::string_t()); }

void file_server_t::command(std::uint32_t code, const void* listener, dir_content_listener_t* data,
                            const base::string_t& path) {
  if (on_worker()) {
    carry_out(code, listener, data, path);
    return;
  }
  std::lock_guard<base::mutex_t> serial(command_lock_);
  {
    std::lock_guard<base::mutex_t> hold(queue_lock_);
    // Without a loop to carry it out nobody would answer; there is also
    // nothing queued that a step could touch.
    if (!loop_alive_) return;
    command_ = code;
    command_listener_ = listener;
    command_data_ = data;
    command_path_ = path;
  }
  request_event_.signal();
  done_event_.wait();
}

std::uint32_t file_server_t::drop_requests_of(const void* listener) {
  std::uint32_t dropped = 0;
  for (auto it = queue_.begin(); it != queue_.end();) {
    if ((*it)->listener() == listener) {
      it = queue_.erase(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  return dropped;
}

void file_server_t::carry_out(std::uint32_t code, const void* listener,
                              dir_content_listener_t* data, const base::string_t& path) {
  switch (code) {
    case command_cancel: {
      std::uint32_t dropped = 0;
      {
        std::lock_guard<base::mutex_t> hold(queue_lock_);
        dropped = drop_requests_of(listener);
      }
      if (dropped != 0) logger_.info("%u requests of a listener cancelled", dropped);
      break;
    }
    case command_watch:
      stop_watching();
      if (path.empty()) break;
      sentinel_.watch(path, data);
      if (watcher_.start(path)) {
        wait_set_.add(&watcher_, base::wait_set_t::readable, watcher_value, "file server sentinel");
        watching_ = true;
      }
      break;
    case command_unwatch:
      stop_watching();
      break;
    case command_refresh:
      rate_limited_refresh();
      break;
    default:
      break;
  }
}

void file_server_t::stop_watching() {
  if (!watching_) return;
  wait_set_.remove(&watcher_);
  watcher_.stop();
  watching_ = false;
  refresh_pending_ = false;
  timeout_ms_ = 0;
}

void file_server_t::rate_limited_refresh() {
  // The wake byte goes at once either way: a deferred refresh is remembered
  // here, not by leaving the byte to wake the loop again and again.
  watcher_.drain();
  const std::uint64_t now = base::uptime_ms();
  const std::uint64_t since = now - last_refresh_ms_;
  if (last_refresh_ms_ == 0 || since >= refresh_interval_ms) {
    last_refresh_ms_ = now;
    refresh_pending_ = false;
    timeout_ms_ = 0;
    sentinel_.refresh();
    return;
  }
  refresh_pending_ = true;
  const std::uint64_t left = refresh_interval_ms - since;
  timeout_ms_ = static_cast<std::uint32_t>(left == 0 ? 1 : left);
}

void file_server_t::step_one() {
  file_server_request_ref_t request;
  {
    std::lock_guard<base::mutex_t> hold(queue_lock_);
    if (queue_.empty()) return;
    request = queue_.front();
    queue_.pop_front();
  }
  request->step();
  if (request->is_done()) return;
  std::lock_guard<base::mutex_t> hold(queue_lock_);
  queue_.push_back(std::move(request));
}

void file_server_t::run() {
  logger_.info("file server started");
  wait_set_.add(&request_event_, base::wait_set_t::readable, request_value,
                "file server request event");
  bool failed = false;
  for (;;) {
    std::uint32_t code = command_none;
    const void* listener = nullptr;
    dir_content_listener_t* data = nullptr;
    base::string_t path;
    std::size_t queued = 0;
    {
      std::lock_guard<base::mutex_t> hold(queue_lock_);
      if (quit_) break;
      code = command_;
      listener = command_listener_;
      data = command_data_;
      path = command_path_;
    }
    if (code != command_none) {
      carry_out(code, listener, data, path);
      {
        std::lock_guard<base::mutex_t> hold(queue_lock_);
        command_ = command_none;
        command_listener_ = nullptr;
        command_data_ = nullptr;
        command_path_ = base::string_t();
      }
      done_event_.signal();
    }
    {
      std::lock_guard<base::mutex_t> hold(queue_lock_);
      queued = queue_.size();
    }
    step_one();
    if (queued != 0) continue;
    const std::int32_t waited = wait_set_.wait(timeout_ms_);
    if (waited == base::wait_error) {
      logger_.error("file server wait failed; the worker ends");
      failed = true;
      break;
    }
    // A deferred refresh is looked at after every wake, so a stream of
    // requests cannot put it off; a change and a deferral need one look.
    bool look = refresh_pending_;
    if (waited == base::wait_signalled) {
      for (wait_set_.fired_begin(); wait_set_.fired_valid(); wait_set_.fired_next()) {
        if (wait_set_.fired_user_value() == watcher_value) look = true;
      }
    }
    if (look) rate_limited_refresh();
  }
  stop_watching();
  wait_set_.clear();
  std::deque<file_server_request_ref_t> left;
  {
    std::lock_guard<base::mutex_t> hold(queue_lock_);
    left.swap(queue_);
    loop_alive_ = false;
    // A caller that stored a command as the loop ended must not wait for it.
    if (command_ != command_none) {
      command_ = command_none;
      done_event_.signal();
    }
  }
  for (file_server_request_ref_t& request : left) request->on_cancelled();
  logger_.info("file server ended%s; %zu requests dropped", failed ? " after a wait failure" : "",
               left.size());
}

}  // namespace app
