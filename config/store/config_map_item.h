#pragma once
// A list of name/value pairs kept in one setting as "name:value" pieces
// joined with ";", plain or as the hex text of its bytes and a zero byte.
// Names hold neither ":" nor ";"; values hold no ";".

#include <cstdint>

#include "base/strings/string.h"
#include "config/store/config_blob_store.h"
#include "config/store/config_item.h"
#include "config/store/config_layer.h"

namespace config {

class config_map_item_t {
 public:
  config_map_item_t(config_provider_t* provider, int32_t location, const base::string_t& key,
                    const config_callback_t& callback, bool hex_encoded);

  // Re-reads the text and rebuilds the pairs when it changed.
  void refresh();
  // Writes the pairs back in list order.
  void store();

  void set(const base::string_t& name, const base::string_t& value);
  bool get(const base::string_t& name, base::string_t& value);
  // Both write the text back, also when the name was absent.
  bool erase(const base::string_t& name);
  bool take(const base::string_t& name, base::string_t& value);
  void clear();
  uint32_t size();
  const config_pair_list_t& entries();

  // Whether a text may serve as a name: no ":" and no ";".
  static bool is_valid_token(const base::string_t& text);

  const base::string_t& key() const { return item_.key(); }

 private:
  config_pair_t* find(const base::string_t& name);
  void parse(const base::string_t& text);

  config_item_t<base::string_t> item_;
  base::string_t cached_;
  config_pair_list_t pairs_;
  bool hex_encoded_;
  config_blob_store_t blob_;
};

}  // namespace config
