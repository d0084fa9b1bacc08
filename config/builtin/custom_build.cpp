#include "config/builtin/custom_build.h"

#include <cstring>

#include "base/containers/array.h"
#include "base/strings/key_prefix.h"
#include "base/strings/text_split.h"

namespace {

const char k_overrides_section[] = "custom_overrides";
const char k_prefix_section[] = "custom_prefix";
const char k_client_id_key[] = "tq.custom_client_id";
const char k_client_source_key[] = "tq.client_source";

// Reads a u32 at `offset` when four bytes remain; advances the offset.
bool read_u32(const uint8_t* bytes, std::size_t length, std::size_t& offset, uint32_t& out) {
  if (length - offset < 4) return false;
  std::memcpy(&out, bytes + offset, 4);
  offset += 4;
  return true;
}

struct process_state_t {
  app::custom_section_list_t sections;
  app::custom_client_values_t client;
  // The key prefix keeps a pointer to this text, so it lives as long as
  // the process's custom-build settings do.
  std::string prefix;
};

process_state_t& state() {
  static process_state_t instance;
  return instance;
}

}  // namespace

namespace app {

void custom_section_list_t::parse(const void* block, std::size_t length) {
  sections_.clear();
  if (block == nullptr) return;
  const auto* bytes = static_cast<const uint8_t*>(block);
  std::size_t offset = 0;
  uint32_t format = 0;
  uint32_t count = 0;
  if (!read_u32(bytes, length, offset, format) || format != 0) return;
  if (!read_u32(bytes, length, offset, count)) return;
  // Every section takes at least eight bytes, so the count cannot make the
  // loop outrun the block.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t name_length = 0;
    uint32_t value_length = 0;
    if (!read_u32(bytes, length, offset, name_length)) return;
    if (length - offset < name_length) return;
    const std::size_t name_offset = offset;
    offset += name_length;
    if (!read_u32(bytes, length, offset, value_length)) return;
    if (length - offset < value_length) return;
    custom_section_t section;
    section.name.assign(reinterpret_cast<const char*>(bytes + name_offset), name_length);
    section.value = bytes + offset;
    section.length = value_length;
    offset += value_length;
    sections_.push_back(std::move(section));
  }
}

const custom_section_t* custom_section_list_t::find(const char* name) const {
  if (name == nullptr) return nullptr;
  for (auto it = sections_.rbegin(); it != sections_.rend(); ++it) {
    if (std::strcmp(it->name.c_str(), name) == 0) return &*it;
  }
  return nullptr;
}

custom_client_values_t parse_custom_client_values(std::string_view text) {
  custom_client_values_t values;
  const base::string_t whole(base::string_t::utf8, text.data(), static_cast<int64_t>(text.size()));
  base::data::array_t<base::string_t> lines;
  base::split(whole, '\n', false, lines);
  for (const base::string_t& line : lines) {
    const uint32_t equals = line.find("=");
    if (equals == base::string_t::npos) continue;
    const base::string_t key = base::trimmed(line.substr(0, equals));
    if (key == k_client_id_key) {
      values.client_id = base::trimmed(line.substr(equals + 1)).unescaped();
    } else if (key == k_client_source_key) {
      values.client_source = base::trimmed(line.substr(equals + 1)).unescaped();
    }
  }
  return values;
}

bool custom_prefix_is_valid(std::string_view prefix) {
  if (prefix.empty()) return false;
  for (char c : prefix) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

custom_block_view_t embedded_custom_block() {
  // A custom build links its unscrambled block in here; the standard build
  // has none.
  return {};
}

void load_custom_build(const void* block, std::size_t length) {
  process_state_t& s = state();
  base::set_key_prefix(nullptr);
  s.client = custom_client_values_t{};
  s.sections.clear();
  if (block == nullptr || length == 0) {
    s.prefix.clear();
    return;
  }
  s.sections.parse(block, length);
  if (const custom_section_t* overrides = s.sections.find(k_overrides_section)) {
    s.client = parse_custom_client_values(overrides->text());
  }
  s.prefix.clear();
  if (const custom_section_t* prefix = s.sections.find(k_prefix_section)) {
    // A stored terminator is not part of the prefix.
    std::string_view text = prefix->text();
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
      text = text.substr(0, nul);
    }
    if (custom_prefix_is_valid(text)) s.prefix.assign(text);
  }
  if (!s.prefix.empty()) base::set_key_prefix(s.prefix.c_str());
}

namespace custom_settings_block {

const custom_section_t* find(const char* name) { return state().sections.find(name); }

bool present() { return state().sections.present(); }

}  // namespace custom_settings_block

base::string_t custom_client_id() { return state().client.client_id; }

base::string_t client_source() { return state().client.client_source; }

}  // namespace app
