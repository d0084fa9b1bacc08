#pragma once
// The two stored texts of the message system: the channel states
// ("tq.msg.channels_states": "channel,state" pairs joined by ";") and the
// message list ("tq.msg.data": "version=5", the language, then one record
// text per message, joined by ";"). Pure functions: the message system
// reads and writes the settings and the image files.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "app/messages/app_message.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"

namespace app {

enum channel_state_t : std::uint32_t {
  channel_off = 0,        // never requested, replies ignored, nothing handed out
  channel_active = 1,     // the default for a channel not in the table
  channel_suspended = 2,  // dismissed: refreshed, handed out again only for new content
};

using channel_states_t = std::map<std::uint32_t, std::uint32_t>;
using message_table_t = std::map<std::uint32_t, app_message_t>;

inline constexpr std::uint32_t stored_list_version = 5;

base::string_t channel_states_text(const channel_states_t& states);
// Malformed pieces are skipped, each with a line in `warnings`; a later
// pair of a channel replaces an earlier one.
channel_states_t parse_channel_states(const base::string_t& text,
                                      std::vector<base::string_t>& warnings);

bool check_version_record(const base::string_t& text);

// Writes a message's image file; throws base::exception_t when it cannot.
using image_writer_t = std::function<void(const app_message_t&)>;
// Reads the stored image of a message; throws base::exception_t when it cannot.
using image_reader_t = std::function<base::auto_blob_t(const app_message_t&)>;

// The empty text for an empty table. A message whose image (at least one
// byte, non-empty id) cannot be written is left out with a warning.
base::string_t stored_messages_text(const base::string_t& language, const message_table_t& table,
                                    const image_writer_t& write_image,
                                    std::vector<base::string_t>& warnings);

struct stored_messages_t {
  // The version record or the language did not match: everything stored
  // is to be dropped, image folder included.
  bool discard = false;
  message_table_t messages;
};
stored_messages_t parse_stored_messages(const base::string_t& text, const base::string_t& language,
                                        const image_reader_t& read_image,
                                        std::vector<base::string_t>& warnings);

}  // namespace app
