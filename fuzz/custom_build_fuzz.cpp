// The custom-build block carried inside the executable: named sections,
// read up to the first one that does not fit. Every section lies inside the
// block; the block built again from the sections reads to the same list;
// the texts of the known sections go through their readers.

#include <cstring>
#include <string>
#include <string_view>

#include "config/builtin/custom_build.h"
#include "fuzz/fuzz_check.h"

namespace {

void put_u32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  app::custom_section_list_t sections;
  sections.parse(data, size);

  const char* names[] = {"custom_defaults", "custom_overrides", "custom_prefix", "custom_logo"};
  // The known sections (their last occurrence, as find gives them) lie in
  // the block; a block built from them reads to the same texts.
  std::string body;
  uint32_t count = 0;
  for (const char* name : names) {
    const app::custom_section_t* section = sections.find(name);
    if (section == nullptr) continue;
    // Names compare as C texts: a NUL in a name ends it.
    FUZZ_CHECK(std::strcmp(section->name.c_str(), name) == 0);
    FUZZ_CHECK(section->value >= data && section->value + section->length <= data + size);
    put_u32(body, static_cast<uint32_t>(section->name.size()));
    body += section->name;
    put_u32(body, section->length);
    body.append(reinterpret_cast<const char*>(section->value), section->length);
    ++count;
  }
  std::string block;
  put_u32(block, 0);
  put_u32(block, count);
  block += body;
  app::custom_section_list_t copy;
  copy.parse(block.data(), block.size());
  FUZZ_CHECK(copy.size() == count);
  for (const char* name : names) {
    const app::custom_section_t* a = sections.find(name);
    const app::custom_section_t* b = copy.find(name);
    FUZZ_CHECK((a == nullptr) == (b == nullptr));
    if (a != nullptr) FUZZ_CHECK(a->text() == b->text());
  }

  if (const app::custom_section_t* overrides = sections.find("custom_overrides")) {
    app::parse_custom_client_values(overrides->text());
  }
  if (const app::custom_section_t* prefix = sections.find("custom_prefix")) {
    const std::string_view text = prefix->text();
    if (app::custom_prefix_is_valid(text)) {
      for (char c : text) {
        FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
      }
    }
  }
  // The whole input as settings lines, too.
  app::parse_custom_client_values(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
