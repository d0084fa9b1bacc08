#include "config/store/config_map_item.h"

#include <cstring>
#include <string>

namespace config {

config_map_item_t::config_map_item_t(config_provider_t* provider, int32_t location,
                                     const base::string_t& key, const config_callback_t& callback,
                                     bool hex_encoded)
    : item_(provider, location, key, callback), hex_encoded_(hex_encoded), blob_(provider) {
  blob_.set_location(location);
}

config_pair_t* config_map_item_t::find(const base::string_t& name) {
  for (config_pair_t& pair : pairs_) {
    if (pair.name == name) return &pair;
  }
  return nullptr;
}

void config_map_item_t::parse(const base::string_t& text) {
  pairs_.clear();
  const char* data = text.c_str();
  const uint32_t length = text.length();
  uint32_t start = 0;
  while (start < length) {
    const void* hit = std::memchr(data + start, ';', length - start);
    uint32_t end = hit ? static_cast<uint32_t>(static_cast<const char*>(hit) - data) : length;
    const void* colon = std::memchr(data + start, ':', end - start);
    if (colon != nullptr && colon != data + start) {
      uint32_t split = static_cast<uint32_t>(static_cast<const char*>(colon) - data);
      base::string_t name(base::string_t::native, data + start, split - start);
      base::string_t value(base::string_t::native, data + split + 1, end - split - 1);
      if (config_pair_t* known = find(name)) {
        known->value = value;
      } else {
        pairs_.push_back(config_pair_t{name, value});
      }
    }
    start = end + 1;
  }
}

void config_map_item_t::refresh() {
  base::string_t text;
  if (hex_encoded_) {
    base::auto_blob_t bytes = blob_.read(item_.key());
    if (bytes.is_valid() && bytes.size() > 0) {
      text = base::string_t(base::string_t::utf8, bytes.data(), bytes.size());
    }
  } else {
    text = item_.get(config_location_any);
  }
  if (text == cached_) return;
  cached_ = text;
  parse(text);
}

void config_map_item_t::store() {
  std::string text;
  for (const config_pair_t& pair : pairs_) {
    if (!text.empty()) text += ';';
    text.append(pair.name.c_str(), pair.name.length());
    text += ':';
    text.append(pair.value.c_str(), pair.value.length());
  }
  if (hex_encoded_) {
    // The zero byte goes along, as readers of the stored bytes expect it.
    base::auto_blob_t bytes(text.c_str(), static_cast<uint32_t>(text.size() + 1));
    blob_.write(item_.key(), bytes);
  } else {
    item_.set(
        base::string_t(base::string_t::native, text.data(), static_cast<int64_t>(text.size())));
  }
}

void config_map_item_t::set(const base::string_t& name, const base::string_t& value) {
  refresh();
  if (config_pair_t* known = find(name)) {
    known->value = value;
  } else {
    pairs_.push_back(config_pair_t{name, value});
  }
  store();
}

bool config_map_item_t::get(const base::string_t& name, base::string_t& value) {
  refresh();
  config_pair_t* known = find(name);
  if (known == nullptr) return false;
  value = known->value;
  return true;
}

bool config_map_item_t::erase(const base::string_t& name) {
  base::string_t ignored;
  return take(name, ignored);
}

bool config_map_item_t::take(const base::string_t& name, base::string_t& value) {
  refresh();
  bool found = false;
  for (auto it = pairs_.begin(); it != pairs_.end(); ++it) {
    if (it->name == name) {
      value = it->value;
      pairs_.erase(it);
      found = true;
      break;
    }
  }
  store();
  return found;
}

void config_map_item_t::clear() {
  pairs_.clear();
  store();
}

uint32_t config_map_item_t::size() {
  refresh();
  return pairs_.size();
}

const config_pair_list_t& config_map_item_t::entries() {
  refresh();
  return pairs_;
}

bool config_map_item_t::is_valid_token(const base::string_t& text) {
  return std::memchr(text.c_str(), ':', text.length()) == nullptr &&
         std::memchr(text.c_str(), ';', text.length()) == nullptr;
}

}  // namespace config
