#pragma once
// The custom-build settings: a block of named sections that a custom build
// carries inside the executable. The sections add a layer of defaults
// ("custom_defaults") and of overrides ("custom_overrides") to the
// configuration, set the key prefix ("custom_prefix") and carry a logo
// ("custom_logo"). The entry point reads the block before anything else.
//
// Plain block layout (u32 values little-endian): format (must be 0),
// section count, then per section: name length, name bytes, value length,
// value bytes. Parsing stops at the first section that does not fit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings/string.h"

namespace app {

struct custom_section_t {
  std::string name;
  // Inside the block, not copied: the block must outlive the section list.
  const uint8_t* value = nullptr;
  uint32_t length = 0;

  std::string_view text() const {
    return {reinterpret_cast<const char*>(value), static_cast<std::size_t>(length)};
  }
};

class custom_section_list_t {
 public:
  // Replaces the list with the sections of the block; a null block, a
  // format other than 0 or a block too short gives no sections.
  void parse(const void* block, std::size_t length);
  void clear() { sections_.clear(); }

  // The last section of the block with exactly that name, or null.
  const custom_section_t* find(const char* name) const;
  bool present() const { return !sections_.empty(); }
  std::size_t size() const { return sections_.size(); }

 private:
  // In block order.
  std::vector<custom_section_t> sections_;
};

// The values the entry point takes from a "custom_overrides" text.
struct custom_client_values_t {
  base::string_t client_id;
  base::string_t client_source;
};
// Reads "tq.custom_client_id" and "tq.client_source" from settings lines;
// a later line wins, lines without "=" and other keys are skipped.
custom_client_values_t parse_custom_client_values(std::string_view text);

// Whether `prefix` can serve as the key prefix: it names files, directories
// and system objects, so only lower-case letters, digits, "_" and "-".
bool custom_prefix_is_valid(std::string_view prefix);

// The plain bytes of the block this executable carries; none in the
// standard build.
struct custom_block_view_t {
  const void* data = nullptr;
  std::size_t length = 0;
};
custom_block_view_t embedded_custom_block();

// The entry point's first step: parses the block into the process's
// section list, reads the client values from "custom_overrides" and sets
// the key prefix from "custom_prefix". A null or empty block resets all of
// it to the standard build. The block must stay in memory for the life of
// the process. Called before other threads start.
void load_custom_build(const void* block, std::size_t length);

// The process's section list.
namespace custom_settings_block {
const custom_section_t* find(const char* name);
bool present();
}  // namespace custom_settings_block

// Copies of the process-wide client values (empty when none).
base::string_t custom_client_id();
base::string_t client_source();

}  // namespace app
