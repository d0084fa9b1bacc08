#include "app/telemetry/consent_text.h"

#include <cinttypes>
#include <cstdint>
#include <limits>

#include "base/containers/array.h"
#include "base/strings/text_split.h"

namespace app {
namespace {

// Decimal digits only, within `max`.
bool decimal(const base::string_t& text, std::uint64_t max, std::uint64_t& value) {
  if (text.empty()) return false;
  std::uint64_t n = 0;
  for (const char* c = text.c_str(); *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(*c - '0');
    if (n > (max - digit) / 10) return false;
    n = n * 10 + digit;
  }
  value = n;
  return true;
}

}  // namespace

base::string_t consent_to_text(const consent_record_t& record) {
  return base::string_t::format("%" PRIu32 ",%u,%" PRIu64 ",%" PRIu32, record.client_id,
                                unsigned{record.user_key}, record.time, record.value);
}

bool consent_from_text(const base::string_t& text, consent_record_t& record) {
  record = consent_record_t();
  base::data::array_t<base::string_t> pieces;
  base::split(text, ',', false, pieces);
  std::uint64_t n = 0;
  if (pieces.size() < 1 || !decimal(pieces[0], UINT32_MAX, n)) return false;
  record.client_id = static_cast<std::uint32_t>(n);
  if (pieces.size() < 2 || !decimal(pieces[1], UINT16_MAX, n)) return false;
  record.user_key = static_cast<std::uint16_t>(n);
  if (pieces.size() < 3 || !decimal(pieces[2], UINT64_MAX, n)) return false;
  record.time = n;
  if (pieces.size() < 4 || !decimal(pieces[3], UINT32_MAX, n)) return false;
  record.value = static_cast<std::uint32_t>(n);
  return true;
}

}  // namespace app
