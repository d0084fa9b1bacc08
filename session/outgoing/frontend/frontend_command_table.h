#pragma once
// The commands of a frontend without a window, one entry each: the name
// the command line gives it and the handler that carries it out. A few
// belong to the user or to this machine; the others go to the first
// running session.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/frontend/frontend_command.h"

namespace platform {
class i_clipboard_t;
}

namespace app {

class event_lines_t;
class frontend_t;
class headless_session_t;
class outgoing_session_t;

// What the commands act on; borrowed for the table's life.
struct frontend_command_context_t {
  frontend_t& frontend;
  // The frontend's registration with the account client.
  std::uint32_t account_listener_id = 0;
  // The frontend's sessions, oldest first.
  const std::vector<std::unique_ptr<headless_session_t>>& sessions;
  // The board a "clipboard" command copies to; null: none.
  platform::i_clipboard_t* clipboard = nullptr;
  event_lines_t& events;
};

struct frontend_command_entry_t {
  frontend_command_t::kind_t kind;
  const char* name;
  // The command goes to the first running session, handed to `handle`.
  bool needs_session;
  // True when carried out; otherwise false with `error` set.
  bool (*handle)(frontend_command_context_t& context, outgoing_session_t* session,
                 const frontend_command_t& command, std::string& error);
};

class frontend_command_table_t {
 public:
  explicit frontend_command_table_t(frontend_command_context_t context)
      : context_(std::move(context)) {}

  // Every entry, in the order of frontend_command_t::kind_t.
  static std::span<const frontend_command_entry_t> entries();
  // Control thread, with the sessions held still: `command` carried out,
  // or false with `error` set.
  bool run(const frontend_command_t& command, std::string& error);

 private:
  frontend_command_context_t context_;
};

}  // namespace app
