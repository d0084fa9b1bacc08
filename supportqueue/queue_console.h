#pragma once
// The support queue of a frontend without windows, standing in for the
// support-queue windows: it starts the model, prints what changes and
// every answer as one line, and takes commands, one per line:
//   sq request <text>   file a request for support for this machine
//   sq accept <id>      take a request for acceptance on this machine
//   sq permit <id>      the accept window's accept button: the supporter
//                       of that accepted request gets in unasked
//   sq reject <id>      end an accepted request from this side
//   sq connect <id>     connect to the machine of a request (supporters)
//   sq list             the requests of this user's supporter queues
// A permit is only this console's user's answer: an accept (from a file
// name or link, say) admits nobody by itself, it only asks the question
// "sq ask permit <id>".

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "supportqueue/queue_frontend.h"

namespace app {

struct session_queue_line_t {
  enum kind_t { request, accept, permit, reject, connect, list };
  kind_t kind = list;
  std::string argument;
};

// The command of one line; none when the line is no "sq" command, with
// `error` set when it is one that does not parse.
std::optional<session_queue_line_t> parse_session_queue_line(std::string_view line,
                                                             std::string& error);

class session_queue_console_t final : public i_session_queue_listener_t,
                                      public i_session_queue_reply_handler_t,
                                      public i_session_queue_ui_hook_t {
 public:
  using print_t = std::function<void(const std::string&)>;

  session_queue_console_t(session_queue_frontend_t& model, print_t print);
  ~session_queue_console_t() override;

  void start();
  // False with `error` set when the command was refused.
  bool run(const session_queue_line_t& command, std::string& error);

  void on_update() override;
  void on_requests_added(const std::vector<base::string_t>& ids) override;
  void on_requests_removed(const std::vector<base::string_t>& ids) override;
  void on_ready() override;
  void on_reply(const session_queue_reply_packet_t& reply) override;
  void request_support(const base::string_t& text, const base::string_t& email) override;
  void show_request_state(const base::string_t& text, std::uint32_t code, std::uint32_t first,
                          std::uint32_t second) override;

 private:
  void say(const std::string& line);

  session_queue_frontend_t& model_;
  print_t print_;
  std::mutex lock_;
  std::string last_accepted_;  // under lock_
  bool started_ = false;
};

}  // namespace app
