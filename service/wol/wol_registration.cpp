#include "service/wol/wol_registration.h"

#include <string>

#include "base/crypto/digest.h"

namespace app {

namespace {
constexpr std::uint64_t minutes_per_week = 10080;
}  // namespace

std::uint64_t wol_week_number(const std::vector<base::mac_address_t>& macs,
                              std::uint64_t wall_clock_us) {
  std::uint64_t shift = 0;
  if (!macs.empty()) {
    const std::uint8_t* last = macs.back().bytes;
    const std::uint32_t low = std::uint32_t{last[0]} | std::uint32_t{last[1]} << 8 |
                              std::uint32_t{last[2]} << 16 | std::uint32_t{last[3]} << 24;
    shift = low % minutes_per_week;
  }
  return (wall_clock_us / 60'000'000 + shift) / minutes_per_week;
}

base::string_t wol_mac_digest(const std::vector<base::mac_address_t>& macs,
                              std::uint64_t wall_clock_us) {
  base::digest_t digest(base::digest_t::algorithm_sha1);
  for (const base::mac_address_t& mac : macs) digest.update(mac.bytes, sizeof mac.bytes);
  const std::uint64_t week = wol_week_number(macs, wall_clock_us);
  std::uint8_t week_bytes[8];
  for (int i = 0; i < 8; ++i) week_bytes[i] = static_cast<std::uint8_t>(week >> (8 * i));
  digest.update(week_bytes, sizeof week_bytes);
  const base::auto_blob_t sum = digest.final();
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (std::uint32_t i = 0; i < sum.size(); ++i) {
    text.push_back(hex[sum.data()[i] >> 4]);
    text.push_back(hex[sum.data()[i] & 15]);
  }
  return base::string_t(text.c_str());
}

}  // namespace app
