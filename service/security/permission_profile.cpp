#include "service/security/permission_profile.h"

#include <cstring>
#include <string>

#include "base/memory/blob.h"

namespace app {

namespace {

constexpr uint32_t k_values_block = permission_count * 4;
constexpr uint32_t k_flags_block = permission_count;

void put_u32_be(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void put_values_le(std::string& out, const std::array<int32_t, permission_count>& values) {
  put_u32_be(out, k_values_block);
  for (int32_t value : values) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(bits >> shift));
  }
}

// Bounds-checked reads over the decoded bytes.
class cursor_t {
 public:
  cursor_t(const uint8_t* bytes, uint32_t size) : bytes_(bytes), size_(size) {}

  bool u32_be(uint32_t& out) {
    if (size_ - position_ < 4) return false;
    const uint8_t* p = bytes_ + position_;
    out = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    position_ += 4;
    return true;
  }
  // A block length that must be `expected`, then the block itself.
  const uint8_t* block(uint32_t expected) {
    uint32_t length = 0;
    if (!u32_be(length) || length != expected || size_ - position_ < length) return nullptr;
    const uint8_t* start = bytes_ + position_;
    position_ += length;
    return start;
  }
  const uint8_t* take(uint32_t n) {
    if (size_ - position_ < n) return nullptr;
    const uint8_t* start = bytes_ + position_;
    position_ += n;
    return start;
  }

 private:
  const uint8_t* bytes_;
  uint32_t size_;
  uint32_t position_ = 0;
};

void get_values_le(const uint8_t* block, std::array<int32_t, permission_count>& values) {
  for (uint32_t i = 0; i < permission_count; ++i) {
    const uint8_t* p = block + 4 * i;
    values[i] = static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) |
                                     (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24));
  }
}

}  // namespace

bool permission_profile_t::permission(uint32_t id, bool* forced) const {
  if (id >= permission_count) {
    if (forced != nullptr) *forced = false;
    return false;
  }
  if (forced != nullptr) *forced = permission_forced[id];
  return tri_state_is_yes(permissions[id]);
}

void permission_profile_t::set_permission(uint32_t id, int32_t value) {
  if (id < permission_count) permissions[id] = value;
}

bool permission_profile_t::is_permission_forced(uint32_t id) const {
  return id < permission_count && permission_forced[id];
}

bool permission_profile_t::is_changeable_in_accept_window(uint32_t id) const {
  return id < permission_count && tri_state_is_yes(changeable_in_accept_window[id]);
}

base::string_t permission_profile_t::to_text() const {
  std::string bytes;
  bytes.reserve(193 + name.length());
  put_u32_be(bytes, name.length());
  bytes.append(name.c_str(), name.length());
  put_values_le(bytes, permissions);
  put_u32_be(bytes, k_flags_block);
  for (bool flag : permission_forced) bytes.push_back(flag ? 1 : 0);
  put_values_le(bytes, changeable_in_accept_window);
  for (int32_t word : {enabled, show_in_accept_window, can_switch_profile_value}) {
    put_u32_be(bytes, static_cast<uint32_t>(word));
  }
  for (bool flag : {enabled_forced, show_in_accept_window_forced, can_switch_profile_forced}) {
    put_u32_be(bytes, flag ? 1 : 0);
  }
  return base::auto_blob_t(bytes.data(), static_cast<uint32_t>(bytes.size())).to_hex();
}

bool permission_profile_t::from_text(const base::string_t& text) {
  const base::auto_blob_t bytes = base::auto_blob_t::from_hex(text);
  if (!bytes.is_valid()) return false;
  return from_bytes(bytes.data(), bytes.size());
}

bool permission_profile_t::from_bytes(const uint8_t* bytes, uint32_t size) {
  if (bytes == nullptr) return false;
  cursor_t in(bytes, size);
  uint32_t name_length = 0;
  if (!in.u32_be(name_length)) return false;
  const uint8_t* name_bytes = in.take(name_length);
  if (name_bytes == nullptr) return false;
  name = base::string_t(base::string_t::native, name_bytes, name_length);

  const uint8_t* values = in.block(k_values_block);
  if (values == nullptr) return false;
  get_values_le(values, permissions);
  const uint8_t* flags = in.block(k_flags_block);
  if (flags == nullptr) return false;
  for (uint32_t i = 0; i < permission_count; ++i) permission_forced[i] = flags[i] != 0;
  const uint8_t* changeable = in.block(k_values_block);
  if (changeable == nullptr) return false;
  get_values_le(changeable, changeable_in_accept_window);

  uint32_t words[6] = {};
  for (uint32_t& word : words) {
    if (!in.u32_be(word)) return false;
  }
  enabled = static_cast<int32_t>(words[0]);
  show_in_accept_window = static_cast<int32_t>(words[1]);
  can_switch_profile_value = static_cast<int32_t>(words[2]);
  enabled_forced = words[3] != 0;
  show_in_accept_window_forced = words[4] != 0;
  can_switch_profile_forced = words[5] != 0;
  return true;
}

}  // namespace app
