// The local roster's two settings as "user.conf" holds them: any text
// loads, every entry kept has an address and none is kept twice, and once
// saved the lists load back unchanged. A name or address
// field encodes to a text without "," or ";" that decodes back to it.
//
// Input: the text of "tq.roster.items"; after a NUL, that of
// "tq.roster.favorites".

#include <cstring>
#include <memory>
#include <string>

#include "app/frontend/local_roster.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"
#include "config/store/text_layer.h"
#include "fuzz/fuzz_check.h"

namespace {

// The value as a settings line holds it unescaped: printable ASCII
// without a backslash, which the settings text reads as an escape (the
// settings text's own target fuzzes escapes and encodings).
std::string line_safe(std::string text) {
  for (char& c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '\\') c = ' ';
  }
  return text;
}

// The lists a roster over these two texts loads, as text.
std::string loaded(const std::string& items, const std::string& favorites, std::string& items_out,
                   std::string& favorites_out) {
  const std::string text = "tq.roster.items=" + items + "\ntq.roster.favorites=" + favorites + "\n";
  config::config_provider_t provider;
  provider.add_layer(config::config_location_defaults,
                     std::make_unique<config::config_text_layer_t>(
                         text.data(), static_cast<std::uint32_t>(text.size())));
  app::local_roster_t roster(&provider, nullptr);
  roster.load();
  std::string lists;
  const auto recent = roster.recent_items();
  const auto favorites_list = roster.favorite_items();
  for (std::size_t i = 0; i < recent.size(); ++i) {
    FUZZ_CHECK(recent[i].has_address());
    for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(!recent[i].same_entry(recent[j]));
    lists += std::string(recent[i].address_text().c_str()) + "|" + recent[i].name.c_str() + "\n";
  }
  lists += "--\n";
  for (const app::roster_item_t& item : favorites_list) {
    FUZZ_CHECK(item.has_address());
    lists += std::string(item.address_text().c_str()) + "|" + item.name.c_str() + "\n";
  }
  // What a save writes, from the same lists.
  items_out.clear();
  favorites_out.clear();
  for (const app::roster_item_t& item : recent) {
    if (!items_out.empty()) items_out += ";";
    items_out += std::string(app::roster_field_text(item.address_text()).c_str()) + "," +
                 (item.client_id ? std::to_string(item.client_id) : "") + "," +
                 app::roster_field_text(item.name).c_str() + "," +
                 (roster.is_favorite(item) ? "fav" : "");
  }
  for (const app::roster_item_t& item : favorites_list) {
    if (!favorites_out.empty()) favorites_out += ";";
    favorites_out += std::string(app::roster_field_text(item.address_text()).c_str()) + "," +
                     (item.client_id ? std::to_string(item.client_id) : "") + "," +
                     app::roster_field_text(item.name).c_str() + ",fav";
  }
  return lists;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(data, 0, size);
  const size_t split = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
  const std::string items = line_safe(std::string(text, split));
  const std::string favorites =
      split < size ? line_safe(std::string(text + split + 1, size - split - 1)) : std::string();

  const base::string_t field = fuzz::text_of(data, split);
  const base::string_t encoded = app::roster_field_text(field);
  FUZZ_CHECK(std::memchr(encoded.c_str(), ',', encoded.length()) == nullptr);
  FUZZ_CHECK(std::memchr(encoded.c_str(), ';', encoded.length()) == nullptr);
  FUZZ_CHECK(app::roster_field_value(encoded) == field);

  // A first save may settle an entry (a host named "0" reads back as no
  // client id); from then on saving and loading changes nothing.
  std::string items_out, favorites_out, again_items, again_favorites, last_items, last_favorites;
  loaded(items, favorites, items_out, favorites_out);
  const std::string second = loaded(items_out, favorites_out, again_items, again_favorites);
  const std::string third = loaded(again_items, again_favorites, last_items, last_favorites);
  FUZZ_CHECK(second == third);
  FUZZ_CHECK(again_items == last_items && again_favorites == last_favorites);
  return 0;
}
