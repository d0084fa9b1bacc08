/*
 * Turns the channel states and the message table into single texts and back. Both directions share
 * ";" as the separator, so texts that may contain one are escaped before joining and unescaped
 * after splitting. Reading checks the version first, then the language, and only then the records.
 * A bad piece or record costs only itself and a warning, while a wrong version or language gives
 * up the whole list. Image files are reached only through the callbacks passed in.
 */
#include "app/messages/message_store.h"

#include "base/containers/list.h"
#include "base/error/exception.h"
#include "base/strings/text_number.h"
#include "base/strings/text_split.h"

namespace app {

base::string_t channel_states_text(const channel_states_t& states) {
  base::string_t text;
  for (const auto& [channel, state] : states) {
    text.append_joined(base::string_t::format("%u,%u", channel, state), ";");
  }
  return text;
}

channel_states_t parse_channel_states(const base::string_t& text,
                                      std::vector<base::string_t>& warnings) {
  channel_states_t states;
  base::data::list_t<base::string_t> pieces;
  // With false the split drops empty pieces, so "5,0;;6,2;" gives two pairs and no warning.
  base::split_to_list(text, ';', false, pieces);
  for (const base::string_t& piece : pieces) {
    base::data::list_t<base::string_t> parts;
    base::split_to_list(piece, ',', false, parts);
    if (parts.size() != 2) {
      warnings.push_back(
          base::string_t::format("Channel state \"%s\" is not a pair", piece.c_str()));
      continue;
    }
    try {
      const std::uint32_t channel = base::string_to_uint32(parts.front());
      // The right side of an assignment is evaluated first, so a state that is not a number leaves
      // no entry for its channel.
      states[channel] = base::string_to_uint32(parts.back());
    } catch (const base::exception_t& failure) {
      warnings.push_back(failure.what());
    }
  }
  return states;
}

bool check_version_record(const base::string_t& text) {
  static const base::string_t prefix("version=");
  // The prefix has to stand at position 0. The number after it may be written in hexadecimal, so
  // "version=#5" passes as well.
  if (text.find(prefix) != 0) return false;
  std::uint32_t version = 0;
  return base::try_string_to_uint32(text.substr(prefix.length()), version) &&
         version == stored_list_version;
}

base::string_t stored_messages_text(const base::string_t& language, const message_table_t& table,
                                    const image_writer_t& write_image,
                                    std::vector<base::string_t>& warnings) {
  if (table.empty()) return base::string_t();
  base::string_t text = base::string_t::format("version=%u", stored_list_version);
  text += ";";
  text += escape_record_piece(language);
  for (const auto& [channel, message] : table) {
    try {
      // The image is written before the record is added: when the writer throws, the text holds no
      // record that refers to a missing file.
      if (message.image.size() > 0 && !message.id.empty() && write_image) write_image(message);
      // Built before the ";" is appended, so a failure here leaves no stray separator.
      const base::string_t record = message.to_text();
      text += ";";
      text += record;
    } catch (const base::exception_t& failure) {
      warnings.push_back(failure.what());
    }
  }
  return text;
}

stored_messages_t parse_stored_messages(const base::string_t& text, const base::string_t& language,
                                        const image_reader_t& read_image,
                                        std::vector<base::string_t>& warnings) {
  stored_messages_t stored;
  if (text.empty()) return stored;
  base::data::list_t<base::string_t> pieces;
  // Empty pieces are kept here because the language is found by its position, and an empty one
  // must still fill the second place.
  base::split_to_list(text, ';', true, pieces);
  auto next = pieces.begin();
  // Past the end this yields an empty text, so "version=5" alone reads as an empty language and is
  // discarded when "en" is expected.
  auto take = [&]() {
    if (next == pieces.end()) return base::string_t();
    base::string_t piece = *next;
    ++next;
    return piece;
  };
  const base::string_t version = take();
  if (!check_version_record(version)) {
    warnings.push_back(
        base::string_t::format("Stored messages of another version (%s) dropped", version.c_str()));
    stored.discard = true;
    return stored;
  }
  const base::string_t stored_language = unescape_record_piece(take());
  if (stored_language != language) {
    warnings.push_back(base::string_t::format("Stored messages in \"%s\", not \"%s\": dropped",
                                              stored_language.c_str(), language.c_str()));
    stored.discard = true;
    return stored;
  }
  for (; next != pieces.end(); ++next) {
    try {
      app_message_t message = app_message_t::from_text(*next);
      // Type 0 has no image to read. A throwing reader leaves the loop body before the insertion,
      // so the record is dropped whole.
      if (message.type != 0 && read_image) message.image = read_image(message);
      const std::uint32_t channel = message.channel;
      stored.messages[channel] = std::move(message);
    } catch (const base::exception_t& failure) {
      warnings.push_back(failure.what());
    }
  }
  return stored;
}

}  // namespace app
