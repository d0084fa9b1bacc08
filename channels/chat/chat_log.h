#pragma once
// The per-peer log of a chat's text lines: "<peer id>.txt" in the "chat"
// folder of the user data directory, or in a configured folder. Each chat
// object writes a dated header before its first line. The file is owner-only,
// made by the log or taken only when it is ours alone (the folder may be one
// others can write), and every append holds an exclusive lock, so two chats of one peer never
// interleave; line breaks inside a sender or text are escaped, so no peer can
// forge a line of its own.

#include <cstdint>

#include "base/strings/string.h"
#include "config/store/config_item.h"
#include "config/store/config_provider.h"

namespace app {

class chat_log_t {
 public:
  explicit chat_log_t(config::config_provider_t* provider);

  // The file for the peer; empty when no log is kept.
  base::string_t path(std::uint32_t peer_id);
  // Appends "sender: text" to the file (if any) and to the transcript.
  void write(std::uint32_t peer_id, const base::string_t& sender, const base::string_t& text);
  // The lines of this chat joined by "\n", as written (unescaped).
  const base::string_t& transcript() const { return transcript_; }

 private:
  config::config_item_t<std::uint32_t> path_cfg_;
  config::config_item_t<base::string_t> path_;
  base::string_t transcript_;
};

// Backslash, CR and LF as "\\", "\r" and "\n": one message stays one line.
base::string_t escape_chat_line(const base::string_t& text);

}  // namespace app
