#include "base/net/ip_address.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "base/error/exception.h"
#include "base/strings/text_number.h"

namespace base {

namespace {

std::string_view view_of(const string_t& text) { return {text.c_str(), text.length()}; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool all_zero(const uint8_t* bytes, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// Four dot-separated decimal numbers of at most 255 each.
bool parse_v4(std::string_view text, uint8_t out[4]) {
  for (const char c : text)
    if (!is_digit(c) && c != '.') return false;
  uint8_t bytes[4];
  uint32_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4 || piece.empty()) return false;
    uint32_t value = 0;
    for (const char c : piece) {
      value = value * 10 + static_cast<uint32_t>(c - '0');
      if (value > 255) return false;
    }
    bytes[count++] = static_cast<uint8_t>(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count != 4) return false;
  std::memcpy(out, bytes, 4);
  return true;
}

bool parse_v6(std::string_view text, uint8_t out[16]) {
  // Cut at ':' keeping empty pieces; a valid text has at most 10.
  std::string_view pieces[10];
  uint32_t n = 0;
  std::size_t start = 0;
  for (;;) {
    if (n == 10) return false;
    const std::size_t colon = text.find(':', start);
    pieces[n++] = text.substr(
        start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (n < 3) return false;

  uint16_t groups[8];
  uint32_t count = 0;
  int gap = -1;  // number of groups before the "::"
  for (uint32_t j = 0; j < n; ++j) {
    const std::string_view piece = pieces[j];
    if (piece.empty()) {
      if (j == 0) {
        // A leading "::" is two empty pieces.
        if (!pieces[1].empty()) return false;
        gap = 0;
        ++j;
      } else if (j == n - 1) {
        // A trailing "::": the piece before is the gap's own.
        if (!pieces[j - 1].empty()) return false;
      } else {
        if (gap >= 0) return false;
        gap = static_cast<int>(count);
      }
      continue;
    }
    if (j == n - 1 && piece.find('.') != std::string_view::npos) {
      uint8_t tail[4];
      if (count > 6 || !parse_v4(piece, tail)) return false;
      groups[count++] = static_cast<uint16_t>(tail[0] << 8 | tail[1]);
      groups[count++] = static_cast<uint16_t>(tail[2] << 8 | tail[3]);
      continue;
    }
    if (piece.size() > 4 || count == 8) return false;
    uint32_t value = 0;
    for (const char c : piece) {
      const int digit = hex_value(c);
      if (digit < 0) return false;
      value = value << 4 | static_cast<uint32_t>(digit);
    }
    groups[count++] = static_cast<uint16_t>(value);
  }
  if (gap < 0 ? count != 8 : count > 7) return false;

  uint8_t bytes[16] = {};
  const uint32_t before = gap < 0 ? count : static_cast<uint32_t>(gap);
  for (uint32_t i = 0; i < before; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(groups[i]);
  }
  const uint32_t after = count - before;
  for (uint32_t i = 0; i < after; ++i) {
    const uint32_t p = 16 - 2 * (after - i);
    bytes[p] = static_cast<uint8_t>(groups[before + i] >> 8);
    bytes[p + 1] = static_cast<uint8_t>(groups[before + i]);
  }
  std::memcpy(out, bytes, 16);
  return true;
}

string_t v4_text(const uint8_t* b) {
  return string_t::format("%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

unsigned group(const uint8_t* b, int i) {
  return static_cast<unsigned>(b[2 * i] << 8 | b[2 * i + 1]);
}

string_t v6_text(const uint8_t* b) {
  return string_t::format("%x:%x:%x:%x:%x:%x:%x:%x", group(b, 0), group(b, 1), group(b, 2),
                          group(b, 3), group(b, 4), group(b, 5), group(b, 6), group(b, 7));
}

uint64_t little_endian_u64(const uint8_t* b) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | b[i];
  return value;
}

void store_little_endian_u64(uint64_t value, uint8_t* b) {
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
}

// One half of an IPv6 key text: decimal digits only, the full 64-bit range.
bool parse_half(std::string_view text, uint64_t& value) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!is_digit(c)) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Big-endian compare of n bytes: negative, 0 or positive.
int compare_bytes(const uint8_t* a, const uint8_t* b, uint32_t n) { return std::memcmp(a, b, n); }

}  // namespace

// --- ipv4_address_t ---

ipv4_address_t::ipv4_address_t(const void* data) {
  if (data) std::memcpy(bytes, data, 4);
}

ipv4_address_t ipv4_address_t::from_host_order(uint32_t value) {
  return ipv4_address_t(static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value));
}

uint32_t ipv4_address_t::to_host_order() const {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

ipv4_address_t ipv4_address_t::prefix_mask(uint32_t n) {
  if (n == 0) return ipv4_address_t();
  if (n >= 32) return from_host_order(0xFFFFFFFFu);
  return from_host_order(~((1u << (32 - n)) - 1));
}

bool ipv4_address_t::parse(const string_t& text) { return parse_v4(view_of(text), bytes); }

string_t ipv4_address_t::to_string() const { return v4_text(bytes); }

bool ipv4_address_t::is_set() const { return !all_zero(bytes, 4); }

void ipv4_address_t::clear() { std::memset(bytes, 0, sizeof bytes); }

// --- ipv6_address_t ---

ipv6_address_t::ipv6_address_t(const void* data) {
  if (data) std::memcpy(bytes, data, 16);
}

bool ipv6_address_t::parse(const string_t& text) { return parse_v6(view_of(text), bytes); }

string_t ipv6_address_t::to_string() const { return v6_text(bytes); }

bool ipv6_address_t::is_set() const { return !all_zero(bytes, 16); }

ipv6_address_t::mask_words_t ipv6_address_t::prefix_mask(uint32_t n) {
  const auto leading = [](uint32_t bits) -> uint64_t {
    if (bits == 0) return 0;
    if (bits >= 64) return ~uint64_t{0};
    return ~((uint64_t{1} << (64 - bits)) - 1);
  };
  mask_words_t mask;
  mask.high = leading(n);
  mask.low = n > 64 ? leading(n - 64) : 0;
  return mask;
}

// --- ip_address_t ---

ip_address_t::ip_address_t(const ipv4_address_t& v4) : family_(family_v4) {
  std::memcpy(data_, v4.bytes, 4);
}

ip_address_t::ip_address_t(const ipv6_address_t& v6) : family_(family_v6) {
  std::memcpy(data_, v6.bytes, 16);
}

bool ip_address_t::parse(const string_t& text) {
  const std::string_view view = view_of(text);
  uint8_t bytes[16] = {};
  if (parse_v4(view, bytes)) {
    family_ = family_v4;
    std::memcpy(data_, bytes, 16);
    return true;
  }
  if (parse_v6(view, bytes)) {
    family_ = family_v6;
    std::memcpy(data_, bytes, 16);
    return true;
  }
  return false;
}

uint32_t ip_address_t::byte_length() const {
  switch (family_) {
    case family_v4:
      return 4;
    case family_v6:
      return 16;
    default:
      return 0;
  }
}

string_t ip_address_t::to_string() const {
  if (is_v4()) return v4_text(data_);
  if (is_v6()) return v6_text(data_);
  return string_t("error");
}

string_t ip_address_t::to_string_with_port(uint16_t port) const {
  if (is_v4())
    return string_t::format("%u.%u.%u.%u:%hu", data_[0], data_[1], data_[2], data_[3], port);
  if (is_v6()) return string_t::format("[%s]:%hu", v6_text(data_).c_str(), port);
  return string_t("error");
}

bool ip_address_t::is_set() const {
  const uint32_t n = byte_length();
  return n != 0 && !all_zero(data_, n);
}

bool ip_address_t::is_unspecified() const { return all_zero(data_, byte_length()); }

bool ip_address_t::is_private() const {
  if (is_v4()) {
    const uint8_t a = data_[0];
    const uint8_t b = data_[1];
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
           (a == 169 && b == 254);
  }
  if (is_v6()) return data_[0] == 0xfc || data_[0] == 0xfd;
  return false;
}

uint8_t ip_address_t::clear() {
  std::memset(data_, 0, byte_length());
  return family_;
}

bool ip_address_t::operator==(const ip_address_t& other) const {
  // "No address" is one value whatever its family: 0.0.0.0, "::" and an
  // address of neither family all stand for it.
  if (family_ != other.family_) return is_unspecified() && other.is_unspecified();
  const uint32_t n = byte_length();
  return n != 0 && compare_bytes(data_, other.data_, n) == 0;
}

bool ip_address_t::operator<(const ip_address_t& other) const {
  const uint32_t n = byte_length();
  return family_ == other.family_ && n != 0 && compare_bytes(data_, other.data_, n) < 0;
}

bool ip_address_t::operator>(const ip_address_t& other) const {
  const uint32_t n = byte_length();
  return family_ == other.family_ && n != 0 && compare_bytes(data_, other.data_, n) > 0;
}

bool ip_address_t::operator<=(const ip_address_t& other) const {
  const uint32_t n = byte_length();
  return family_ == other.family_ && n != 0 && compare_bytes(data_, other.data_, n) <= 0;
}

bool ip_address_t::operator>=(const ip_address_t& other) const {
  const uint32_t n = byte_length();
  return family_ == other.family_ && n != 0 && compare_bytes(data_, other.data_, n) >= 0;
}

bool ip_address_t::equals_u32(uint32_t value) const {
  if (is_v4()) {
    uint32_t stored;
    std::memcpy(&stored, data_, 4);
    return stored == value;
  }
  if (is_v6()) return value == 0 && all_zero(data_, 16);
  return false;
}

ip_address_t ip_address_t::network_address(const ip_address_t& mask) const {
  const uint32_t n = byte_length();
  if (family_ != mask.family_ || n == 0) return ip_address_t();
  ip_address_t result(family_);
  for (uint32_t i = 0; i < n; ++i) result.data_[i] = data_[i] & mask.data_[i];
  return result;
}

ip_address_t ip_address_t::broadcast_address(const ip_address_t& mask) const {
  if (family_ != mask.family_) return ip_address_t();
  if (is_v4()) {
    ip_address_t result(family_v4);
    for (int i = 0; i < 4; ++i) result.data_[i] = static_cast<uint8_t>(data_[i] | ~mask.data_[i]);
    return result;
  }
  if (is_v6()) {
    ip_address_t all_nodes(family_v6);
    all_nodes.data_[0] = 0xff;
    all_nodes.data_[1] = 0x02;
    all_nodes.data_[15] = 0x01;
    return all_nodes;
  }
  return ip_address_t();
}

ip_address_t ip_address_t::next_network(const ip_address_t& mask) const {
  const uint32_t n = byte_length();
  if (family_ != mask.family_ || n == 0) return ip_address_t();
  // (address - mask) AND mask, subtracting big-endian from the last byte up.
  ip_address_t result(family_);
  int borrow = 0;
  for (int i = static_cast<int>(n) - 1; i >= 0; --i) {
    const int difference = data_[i] - mask.data_[i] - borrow;
    borrow = difference < 0 ? 1 : 0;
    result.data_[i] = static_cast<uint8_t>(difference) & mask.data_[i];
  }
  return result;
}

bool ip_address_t::is_host_in_subnet(const ip_address_t& mask) const {
  if (family_ != mask.family_) return false;
  if (is_v6()) return true;
  if (!is_v4()) return false;
  const uint32_t address = ipv4_address_t(data_).to_host_order();
  const uint32_t m = ipv4_address_t(mask.data_).to_host_order();
  const uint32_t network = address & m;
  return (network | 1u) <= address && address <= (network | (~m - 1u));
}

void ip_address_t::increment() {
  const uint32_t n = byte_length();
  for (int i = static_cast<int>(n) - 1; i >= 0; --i)
    if (++data_[i] != 0) break;
}

string_t ip_address_t::key_text() const {
  if (is_v4()) return string_t::format("%u", ipv4_address_t(data_).to_host_order());
  if (is_v6())
    return string_t::format("v6_%llu_%llu",
                            static_cast<unsigned long long>(little_endian_u64(data_)),
                            static_cast<unsigned long long>(little_endian_u64(data_ + 8)));
  return string_t();
}

bool ip_address_t::parse_key_text(const string_t& text) {
  uint32_t host_order = 0;
  if (try_string_to_uint32(text, host_order)) {
    *this = ip_address_t(ipv4_address_t::from_host_order(host_order));
    return true;
  }
  // "v6_<first>_<last>", empty pieces dropped.
  const std::string_view view = view_of(text);
  std::string_view pieces[3];
  uint32_t count = 0;
  std::size_t start = 0;
  while (start <= view.size()) {
    std::size_t end = view.find('_', start);
    if (end == std::string_view::npos) end = view.size();
    if (end > start) {
      if (count == 3) return false;
      pieces[count++] = view.substr(start, end - start);
    }
    start = end + 1;
  }
  uint64_t first = 0;
  uint64_t last = 0;
  if (count != 3 || !parse_half(pieces[1], first) || !parse_half(pieces[2], last)) return false;
  family_ = family_v6;
  store_little_endian_u64(first, data_);
  store_little_endian_u64(last, data_ + 8);
  return true;
}

ip_address_t ip_address_t::from_key_text(const string_t& text) {
  ip_address_t address;
  if (!address.parse_key_text(text)) throw strconv_exception_t(text, "ip_address_t");
  return address;
}

// --- ip_network_t ---

ip_network_t::ip_network_t(const ip_address_t& address, const ip_address_t& netmask)
    : address_(address.network_address(netmask)) {
  const uint32_t n = netmask.byte_length();
  uint32_t bits = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t byte = netmask.data()[i];
    if (byte == 0xff) {
      bits += 8;
      continue;
    }
    for (uint8_t bit = 0x80; bit != 0 && (byte & bit); bit >>= 1) ++bits;
    break;
  }
  prefix_length_ = static_cast<uint8_t>(bits);
}

string_t ip_network_t::to_string() const {
  return string_t::format("%s/%hhu", address_.to_string().c_str(), prefix_length_);
}

bool ip_network_t::contains(const ip_address_t& address) const {
  // Masked to the prefix in its own family; an address of neither family
  // counts as unspecified, so 0.0.0.0/0 and ::/0 hold every address.
  const uint32_t n = address.byte_length();
  if (n == 0) return address_.is_unspecified();
  ip_address_t masked = address;
  uint32_t bits = prefix_length_;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t keep = bits >= 8 ? 8 : bits;
    bits -= keep;
    masked.data()[i] &= static_cast<uint8_t>(0xff00u >> keep);
  }
  return masked == address_;
}

}  // namespace base
