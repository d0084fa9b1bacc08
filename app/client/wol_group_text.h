#pragma once
// The group list's stored text: decimal ids joined by ";".

#include <cstdint>
#include <vector>

#include "base/strings/string.h"

namespace app {

base::string_t wol_group_text(const std::vector<std::uint32_t>& ids);
// Empty pieces are skipped; reading stops at the first piece that is not a
// number, keeping the ids before it, and then answers false.
bool read_wol_group_text(const base::string_t& text, std::vector<std::uint32_t>& ids);

}  // namespace app
