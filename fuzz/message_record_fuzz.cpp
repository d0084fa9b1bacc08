// The stored in-app message texts of "user.conf", as any writer of that file
// leaves them: one record text, the stored message list and the channel
// states. A record that reads must read back to the same fields.

#include <vector>

#include "app/messages/app_message.h"
#include "app/messages/message_store.h"
#include "base/error/exception.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  const base::string_t text = fuzz::text_of(data + 1, size - 1);
  std::vector<base::string_t> warnings;
  switch (data[0] % 3) {
    case 0:
      try {
        const app::app_message_t message = app::app_message_t::from_text(text);
        // The properties come back in their map's order, which may differ.
        const app::app_message_t again = app::app_message_t::from_text(message.to_text());
        FUZZ_CHECK(again.id == message.id && again.language == message.language);
        FUZZ_CHECK(again.tracking_id == message.tracking_id && again.url == message.url);
        FUZZ_CHECK(again.title == message.title && again.text == message.text);
        FUZZ_CHECK(again.refresh_at == message.refresh_at && again.type == message.type);
        FUZZ_CHECK(again.properties.entries().size() == message.properties.entries().size());
      } catch (const base::exception_t&) {
      }
      break;
    case 1: {
      const app::stored_messages_t stored =
          app::parse_stored_messages(text, "en", nullptr, warnings);
      const base::string_t once =
          app::stored_messages_text("en", stored.messages, nullptr, warnings);
      const app::stored_messages_t again =
          app::parse_stored_messages(once, "en", nullptr, warnings);
      FUZZ_CHECK(again.messages.size() == stored.messages.size());
      break;
    }
    default: {
      const app::channel_states_t states = app::parse_channel_states(text, warnings);
      FUZZ_CHECK(app::parse_channel_states(app::channel_states_text(states), warnings) == states);
      break;
    }
  }
  return 0;
}
