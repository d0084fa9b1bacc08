#include "base/strings/format_helpers.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// False when the local time cannot be had; `out` is then zeroed.
bool local_now(std::tm& out) {
  const std::time_t now = std::time(nullptr);
  if (::localtime_r(&now, &out) != nullptr) return true;
  out = std::tm{};
  return false;
}

}  // namespace

namespace base {

string_t duration_text(uint64_t microseconds, bool with_seconds) {
  const auto hours = static_cast<long long>(microseconds / 3600000000ull);
  const auto minutes = static_cast<long long>((microseconds / 60000000ull) % 60);
  const auto seconds = static_cast<long long>((microseconds / 1000000ull) % 60);
  if (with_seconds) return string_t::format("%02lli:%02lli:%02lli", hours, minutes, seconds);
  return string_t::format("%02lli:%02lli", hours, minutes);
}

string_t local_time_text() {
  std::tm t{};
  local_now(t);
  return string_t::format("%02d:%02d", t.tm_hour, t.tm_min);
}

string_t local_datetime_text() {
  std::tm t{};
  local_now(t);
  return string_t::format("%04i-%02i-%02i, %02i:%02i", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                          t.tm_hour, t.tm_min);
}

string_t grouped_number_text(uint32_t value) {
  if (value <= 999999u) return string_t::format("%u", value);
  // A u32 has at most four groups.
  int groups[4];
  int count = 0;
  while (value >= 1000u) {
    groups[count++] = static_cast<int>(value % 1000u);
    value /= 1000u;
  }
  string_t text = string_t::format("%d", static_cast<int>(value));
  while (count > 0) text += string_t::format(" %03d", groups[--count]);
  return text;
}

string_t uuid_text(const uint8_t (&b)[16]) {
  return string_t::format("%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                          b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                          b[12], b[13], b[14], b[15]);
}

double shannon_entropy(const uint8_t* bytes, uint32_t count) {
  if (bytes == nullptr || count == 0) return 0.0;
  uint32_t frequency[256] = {};
  for (uint32_t i = 0; i < count; ++i) ++frequency[bytes[i]];
  double entropy = 0.0;
  for (uint32_t n : frequency) {
    if (n == 0) continue;
    const double p = static_cast<double>(n) / count;
    entropy -= p * (std::log(p) / 0.6931471805599453);
  }
  return entropy;
}

float mean_neighbour_difference(const uint8_t* bytes, uint32_t count) {
  if (bytes == nullptr || count == 0) return 0.0f;
  uint64_t sum = 0;
  for (uint32_t i = 1; i < count; ++i) {
    const int current = static_cast<int8_t>(bytes[i]);
    const int previous = static_cast<int8_t>(bytes[i - 1]);
    sum += static_cast<uint64_t>(std::abs(current - previous));
  }
  return static_cast<float>(static_cast<double>(sum) / count);
}

}  // namespace base
