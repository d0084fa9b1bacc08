#pragma once
// A frontend whose platform part records what it was asked, a roster and
// open-session listener that notes every call as a line, and a scripted
// service end that accepts the frontend's link in this process and records
// the packets it receives.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/client/service_link_test_util.h"
#include "app/frontend/frontend.h"
#include "base/dispatch/dispatch_test_util.h"
#include "platform/main_queue.h"

namespace app::test {

// Lines heard, in order, with a bounded wait for their count.
class heard_lines_t {
 public:
  void note(const std::string& line) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      lines_.push_back(line);
    }
    count_.bump();
  }
  bool wait_for(int n) { return count_.wait_for(n); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  std::string last() {
    const auto all = lines();
    return all.empty() ? std::string() : all.back();
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
  base::test::counter_t count_;
};

class test_frontend_t : public frontend_t {
 public:
  explicit test_frontend_t(platform::main_queue_t& queue) : frontend_t(queue) {}
  ~test_frontend_t() override { shut_down(); }

  bool connect(const connect_request_t& request) override {
    heard.note("connect " + std::string(request.address.c_str()) + " " +
               std::to_string(request.session_type) + " " + std::to_string(request.further) + " " +
               request.first_text.c_str() +
               (request.support_request.empty()
                    ? std::string()
                    : std::string(" request=") + request.support_request.c_str()));
    return true;
  }
  void show_message(const base::string_t& title, const base::string_t& text, std::uint32_t icon,
                    std::uint32_t category) override {
    heard.note("message " + std::string(title.c_str()) + "|" + text.c_str() + "|" +
               std::to_string(icon) + "|" + std::to_string(category));
  }
  void on_local_roster_changed() override { heard.note("local roster"); }
  void on_service_link_closed() override { heard.note("link closed"); }

  // Empty: the default translations.
  void set_translation(const std::string& text) {
    std::lock_guard<std::mutex> guard(translation_lock_);
    translation_ = text;
  }
  heard_lines_t heard;

 protected:
  base::string_t translate(const char* key) override {
    std::lock_guard<std::mutex> guard(translation_lock_);
    if (!translation_.empty()) return base::string_t(translation_.c_str());
    return frontend_t::translate(key);
  }

 private:
  std::mutex translation_lock_;
  std::string translation_;
};

// The service's end: a listener in the frontend's namespace scope on a
// dispatcher of its own; accept() takes the frontend's link.
class scripted_service_t {
 public:
  explicit scripted_service_t(const ipc_scope_t& scope)
      : dispatcher_(2), listener_(&dispatcher_, &wake_), self_(base::current_pid()) {
    EXPECT_TRUE(listener_.listen(scope, self_));
    dispatcher_.start();
  }
  ~scripted_service_t() {
    base::test::on_control_thread(dispatcher_, [this] {
      if (link_) link_->stop();
      listener_.stop();
    });
    dispatcher_.stop();
  }

  const base::upid_t& upid() const { return self_; }

  // Accepts the waiting link; `install` adds the recorded classes.
  template <class F>
  bool accept(F install) {
    link_ = std::make_unique<ipc_endpoint_t>(&dispatcher_, &wake_);
    if (!link_->accept(listener_)) return false;
    install(end, *link_);
    base::test::on_control_thread(dispatcher_, [this] { link_->start(); });
    return true;
  }
  bool send(const tqnet::packet_t& packet) { return link_ && link_->send(packet); }
  // Ends the accepted link from the service's side.
  void close() {
    base::test::on_control_thread(dispatcher_, [this] {
      if (link_) link_->stop();
    });
  }

  service_end_t end;

 private:
  base::wake_pipe_t wake_;
  base::event_dispatcher_t dispatcher_;
  ipc_endpoint_t listener_;
  base::upid_t self_;
  std::unique_ptr<ipc_endpoint_t> link_;
};

}  // namespace app::test
