#pragma once
// The supporter's list of requests over the frontend's model: the ids it
// shows (kept in the order they arrived), the status filter read from
// "tq.session_queue.view.settings", the refresh, the request actions and
// what their answers show. Called on the model's delivery thread; the
// owner reads `shown()` from any thread and hears of changes through
// `on_fetched` (on the delivery thread too).

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "supportqueue/queue_frontend.h"
#include "supportqueue/view_filter.h"

namespace app {

class session_queue_list_t final : public i_session_queue_listener_t,
                                   public i_session_queue_reply_handler_t {
 public:
  using request_ref_t = session_queue_frontend_t::request_ref_t;

  explicit session_queue_list_t(session_queue_frontend_t& model);
  // Unregistered here: an answer after that finds no target.
  ~session_queue_list_t() override;
  session_queue_list_t(const session_queue_list_t&) = delete;
  session_queue_list_t& operator=(const session_queue_list_t&) = delete;

  // Set before the first change can arrive.
  void set_on_fetched(std::function<void()> on_fetched) { on_fetched_ = std::move(on_fetched); }

  std::uint32_t refresh();
  // Sets or clears the bits of `mask` and asks afresh; the next answer
  // replaces the list.
  std::uint32_t set_filter_status(std::uint32_t mask, bool enabled);
  session_queue_filter_t filter();
  std::vector<request_ref_t> shown();
  std::vector<base::string_t> ids();

  std::uint32_t connect(const base::string_t& id) { return model_.connect_request(id, this); }
  std::uint32_t close(const base::string_t& id) { return model_.close(id, "", this); }
  std::uint32_t reopen(const base::string_t& id) { return model_.reopen(id, "", this); }
  std::uint32_t extend(const base::string_t& id) { return model_.extend(id, 0, this); }
  std::uint32_t reject(const base::string_t& id) { return model_.reject(id, 2, this); }
  std::uint32_t send_email(const base::string_t& id) { return model_.send_email(id, this); }
  std::uint32_t remove(const base::string_t& id) { return model_.delete_request(id, this); }

  // i_session_queue_listener_t
  void on_update() override { fetch(); }
  void on_requests_added(const std::vector<base::string_t>&) override {}
  void on_requests_removed(const std::vector<base::string_t>&) override {}
  void on_ready() override { refresh(); }
  // i_session_queue_reply_handler_t
  void on_reply(const session_queue_reply_packet_t& reply) override;

 private:
  void fetch();
  void merge(const std::vector<session_request_t>& arrived);

  base::logger_t logger_{"support_queue"};
  session_queue_frontend_t& model_;
  std::function<void()> on_fetched_;
  std::mutex lock_;
  session_queue_filter_t filter_;
  bool filter_changed_ = false;
  std::vector<base::string_t> ids_;
  std::vector<request_ref_t> shown_;
};

}  // namespace app
