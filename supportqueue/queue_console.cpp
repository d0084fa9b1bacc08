#include "supportqueue/queue_console.h"

#include <algorithm>

#include "config/store/config_provider.h"

namespace app {

namespace {

struct verb_t {
  const char* word;
  session_queue_line_t::kind_t kind;
  bool takes_argument;
};

constexpr verb_t verbs[] = {
    {"request", session_queue_line_t::request, true},
    {"accept", session_queue_line_t::accept, true},
    {"permit", session_queue_line_t::permit, true},
    {"reject", session_queue_line_t::reject, true},
    {"connect", session_queue_line_t::connect, true},
    {"list", session_queue_line_t::list, false},
};

const char* reply_name(std::uint32_t kind) {
  static const char* const names[] = {"init",    "accept", "permit",   "connect", "reject",
                                      "request", "create", "close",    "reopen",  "extend",
                                      "started", "abuse",  "register", "email",   "reject-server",
                                      "list",    "delete"};
  return kind < std::size(names) ? names[kind] : "other";
}

std::string joined(const std::vector<base::string_t>& ids) {
  std::string out;
  for (const base::string_t& id : ids) {
    if (!out.empty()) out += ",";
    out += id.c_str();
  }
  return out;
}

// Texts printed on one line: no line end of a peer's text splits it.
std::string one_line(const base::string_t& text) {
  std::string out = text.c_str();
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return out;
}

}  // namespace

std::optional<session_queue_line_t> parse_session_queue_line(std::string_view line,
                                                             std::string& error) {
  if (line.substr(0, 3) != "sq " && line != "sq") return std::nullopt;
  std::string_view rest = line.substr(std::min<std::size_t>(3, line.size()));
  const std::size_t space = rest.find(' ');
  const std::string_view word = rest.substr(0, space);
  const std::string_view argument =
      space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  for (const verb_t& verb : verbs) {
    if (word != verb.word) continue;
    if (verb.takes_argument == argument.empty()) {
      error = verb.takes_argument ? std::string("sq ") + verb.word + " needs an argument"
                                  : std::string("sq ") + verb.word + " takes no argument";
      return std::nullopt;
    }
    session_queue_line_t command;
    command.kind = verb.kind;
    command.argument = std::string(argument);
    return command;
  }
  error = "unknown support-queue command: " + std::string(word);
  return std::nullopt;
}

session_queue_console_t::session_queue_console_t(session_queue_frontend_t& model, print_t print)
    : model_(model), print_(std::move(print)) {}

session_queue_console_t::~session_queue_console_t() {
  if (!started_) return;
  model_.set_ui_hook(nullptr);
  model_.set_command_reply_target(nullptr);
  model_.cancel_replies(this);
  model_.remove_listener(this);
}

void session_queue_console_t::start() {
  started_ = true;
  model_.add_listener(this);
  model_.set_ui_hook(this);
  model_.set_command_reply_target(this);
  model_.start(true);
}

void session_queue_console_t::say(const std::string& line) {
  if (print_) print_(line);
}

bool session_queue_console_t::run(const session_queue_line_t& command, std::string& error) {
  const base::string_t argument(command.argument.c_str());
  std::uint32_t sent = 0;
  switch (command.kind) {
    case session_queue_line_t::request:
      sent = model_.request_support(argument, base::string_t(), this);
      break;
    case session_queue_line_t::accept:
      sent = model_.accept(argument, this);
      break;
    case session_queue_line_t::permit: {
      // The window asks only about requests accepted on this machine.
      const std::vector<base::string_t> accepted = model_.accepted_ids();
      if (std::find(accepted.begin(), accepted.end(), argument) == accepted.end()) {
        error = "request " + command.argument + " is not accepted here";
        return false;
      }
      sent = model_.permit(argument, this);
      break;
    }
    case session_queue_line_t::reject:
      sent = model_.reject(argument, 2, this);
      break;
    case session_queue_line_t::connect:
      sent = model_.connect_request(argument, this);
      break;
    case session_queue_line_t::list: {
      base::string_t settings;
      model_.host_provider()->get("tq.session_queue.view.settings", settings);
      session_queue_filter_t filter = session_queue_filter_t::parse(settings);
      filter.add_queues(model_.supporter_queues());
      sent = model_.get_requests(30, 0, filter, this);
      break;
    }
  }
  if (sent == 0) {
    error = "the support queue is off or has no link to the service";
    return false;
  }
  return true;
}

void session_queue_console_t::on_update() {
  const std::string accepted = joined(model_.accepted_ids());
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (accepted == last_accepted_) return;
    last_accepted_ = accepted;
  }
  say("sq accepted [" + accepted + "]");
}

void session_queue_console_t::on_requests_added(const std::vector<base::string_t>& ids) {
  for (const base::string_t& id : ids) {
    const session_queue_frontend_t::request_ref_t record = model_.find_request(id);
    if (!record) continue;
    say("sq request " + std::string(id.c_str()) + " status=" + std::to_string(record->status) +
        " queue=" + std::to_string(record->queueId) +
        " destination=" + std::to_string(record->destinationCid) +
        " connected=" + std::to_string(record->connectedCid) + " text=" + one_line(record->text));
  }
}

void session_queue_console_t::on_requests_removed(const std::vector<base::string_t>& ids) {
  for (const base::string_t& id : ids) say("sq removed " + std::string(id.c_str()));
}

void session_queue_console_t::on_ready() { say("sq ready"); }

void session_queue_console_t::on_reply(const session_queue_reply_packet_t& reply) {
  const std::string id =
      reply.kind == 5 ? reply.request.requestId.c_str() : one_line(reply.text).c_str();
  say("sq reply " + std::string(reply_name(reply.kind)) + " " + id +
      " result=" + std::to_string(reply.result));
  switch (reply.kind) {
    case 1:
      // The accept window's question; the answer is "sq permit <id>".
      if (reply.result == sq_success)
        say("sq ask permit " + id);
      else
        model_.show_error(session_queue_frontend_t::op_accept, reply.result);
      break;
    case 2:
      model_.show_error(session_queue_frontend_t::op_permit, reply.result);
      break;
    case 3:
      // The model opens the support session, or says why not.
      model_.on_reply(reply);
      break;
    case 5:
      model_.show_error(session_queue_frontend_t::op_request_support, reply.result);
      break;
    case 15:
      model_.show_error(session_queue_frontend_t::op_get_requests, reply.result);
      break;
    default:
      break;
  }
}

void session_queue_console_t::request_support(const base::string_t& text,
                                              const base::string_t& email) {
  // A window would show the form filled in; here it is filed as given.
  model_.request_support(text, email, this);
}

void session_queue_console_t::show_request_state(const base::string_t& text, std::uint32_t code,
                                                 std::uint32_t, std::uint32_t) {
  say("sq state " + one_line(text) + " " + std::to_string(code));
}

}  // namespace app
