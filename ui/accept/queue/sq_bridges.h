#pragma once
// The support-queue windows' ends of the model's callbacks: each holds its
// window weakly and hands the call to the window's thread. A window removes
// its bridge from the model before it goes (the model holds its lock while
// it calls one), so a bridge never outlives its call into a live window;
// an answer posted before that is dropped with the window's events.

#include <QObject>
#include <QPointer>
#include <functional>

#include "supportqueue/queue_frontend.h"

namespace ui {

class sq_reply_bridge_t final : public app::i_session_queue_reply_handler_t {
 public:
  using on_main_t = std::function<void(const app::session_queue_reply_packet_t& reply)>;
  sq_reply_bridge_t(QObject* owner, on_main_t on_main)
      : owner_(owner), on_main_(std::move(on_main)) {}
  void on_reply(const app::session_queue_reply_packet_t& reply) override;

 private:
  QPointer<QObject> owner_;
  on_main_t on_main_;
};

class sq_change_bridge_t final : public app::i_session_queue_listener_t {
 public:
  sq_change_bridge_t(QObject* owner, std::function<void()> on_main)
      : owner_(owner), on_main_(std::move(on_main)) {}
  void on_update() override { post(); }
  void on_requests_added(const std::vector<base::string_t>&) override {}
  void on_requests_removed(const std::vector<base::string_t>&) override {}
  void on_ready() override { post(); }

 private:
  void post();
  QPointer<QObject> owner_;
  std::function<void()> on_main_;
};

}  // namespace ui
