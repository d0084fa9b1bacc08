#pragma once
// IP address values. ip_address_t is the address the whole system passes
// around (the network layer adds a port, protocol packets carry it, settings
// store its key text); the fixed-family values parse and print, and
// ip_network_t is an address with a prefix length. Comparisons and
// arithmetic treat an address as one big-endian number (32 or 128 bits).

#include <cstdint>

#include "base/strings/string.h"

namespace base {

namespace prot {
class data_reader_t;
class data_writer_t;
}  // namespace prot

struct ipv4_address_t {
  ipv4_address_t() = default;
  ipv4_address_t(uint8_t a, uint8_t b, uint8_t c, uint8_t d) : bytes{a, b, c, d} {}
  // Copies 4 bytes; null gives 0.0.0.0.
  explicit ipv4_address_t(const void* data);

  static ipv4_address_t from_host_order(uint32_t value);
  uint32_t to_host_order() const;
  // The n leading bits set, n from 0 to 32 (larger n counts as 32).
  static ipv4_address_t prefix_mask(uint32_t n);

  // Four decimal numbers of at most 255 separated by dots; leading zeros are
  // accepted. On failure the value is unchanged.
  bool parse(const string_t& text);
  // "%u.%u.%u.%u"
  string_t to_string() const;
  bool is_set() const;
  bool is_any() const { return !is_set(); }
  void clear();

  // Network order: "1.2.3.4" is 1, 2, 3, 4.
  uint8_t bytes[4] = {};
};

struct ipv6_address_t {
  // A 128-bit mask as two host-order words, the more significant first.
  struct mask_words_t {
    uint64_t high = 0;
    uint64_t low = 0;
  };

  ipv6_address_t() = default;
  ipv6_address_t(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6,
                 uint8_t b7, uint8_t b8, uint8_t b9, uint8_t b10, uint8_t b11, uint8_t b12,
                 uint8_t b13, uint8_t b14, uint8_t b15)
      : bytes{b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15} {}
  // Copies 16 bytes; null gives all zero.
  explicit ipv6_address_t(const void* data);

  // Groups of 1 to 4 hex digits, at most one "::", an optional dotted IPv4
  // tail; no scope id. On failure the value is unchanged.
  bool parse(const string_t& text);
  // The eight groups as "%x", no "::" compression, no dotted tail.
  string_t to_string() const;
  bool is_set() const;
  bool is_any() const { return !is_set(); }
  static mask_words_t prefix_mask(uint32_t n);

  uint8_t bytes[16] = {};
};

class ip_address_t {
 public:
  enum family_t : uint8_t { family_v4 = 0, family_v6 = 1 };

  // 0.0.0.0
  ip_address_t() = default;
  // That family with all bytes zero; any family other than 0 and 1 holds no
  // valid address.
  explicit ip_address_t(uint8_t family) : family_(family) {}
  explicit ip_address_t(const ipv4_address_t& v4);
  explicit ip_address_t(const ipv6_address_t& v6);

  // IPv4 first, then IPv6; on failure false and the value unchanged.
  bool parse(const string_t& text);

  uint8_t family() const { return family_; }
  bool is_v4() const { return family_ == family_v4; }
  bool is_v6() const { return family_ == family_v6; }
  const uint8_t* data() const { return data_; }
  uint8_t* data() { return data_; }
  // The family's bytes, or null when the family differs.
  const uint8_t* v4() const { return is_v4() ? data_ : nullptr; }
  uint8_t* v4() { return is_v4() ? data_ : nullptr; }
  const uint8_t* v6() const { return is_v6() ? data_ : nullptr; }
  uint8_t* v6() { return is_v6() ? data_ : nullptr; }
  // 4, 16, or 0 for another family.
  uint32_t byte_length() const;

  // "%u.%u.%u.%u" or the eight groups; "error" for another family.
  string_t to_string() const;
  // "1.2.3.4:80" or "[0:0:0:0:0:0:0:1]:80"; "error" for another family.
  string_t to_string_with_port(uint16_t port) const;

  // A non-zero byte among the family's bytes; false for another family.
  bool is_set() const;
  // All the family's bytes zero; true for another family.
  bool is_unspecified() const;
  // 10/8, 172.16/12, 192.168/16, 169.254/16; fc00::/7.
  bool is_private() const;
  // Zeroes the family's bytes, keeps the family and returns it.
  uint8_t clear();

  // Same family: the family's bytes. Different families: equal only when
  // both are unspecified. Two addresses of one family other than 0 and 1
  // are unequal.
  bool operator==(const ip_address_t& other) const;
  bool operator!=(const ip_address_t& other) const { return !(*this == other); }
  // Big-endian order; false when the families differ or are not 0 or 1.
  bool operator<(const ip_address_t& other) const;
  bool operator>(const ip_address_t& other) const;
  bool operator<=(const ip_address_t& other) const;
  bool operator>=(const ip_address_t& other) const;

  // IPv4: the four bytes read as a 32-bit number in memory order equal
  // `value`; IPv6: all bytes zero and `value` 0.
  bool equals_u32(uint32_t value) const;

  // Subnet arithmetic with a mask of the same family; across families the
  // results are 0.0.0.0 (and false).
  ip_address_t network_address(const ip_address_t& mask) const;
  // IPv4: address OR NOT mask; IPv6: the all-nodes address ff02::1.
  ip_address_t broadcast_address(const ip_address_t& mask) const;
  // The first address of the subnet after this address's own.
  ip_address_t next_network(const ip_address_t& mask) const;
  // IPv4: neither the network nor the broadcast address; IPv6: always true.
  bool is_host_in_subnet(const ip_address_t& mask) const;
  // Adds one, wrapping to zero; another family is left alone.
  void increment();

  // u8 family, then an IPv4 address as a host-order u32 through the stream's
  // 32-bit operation (big-endian streams thus carry network order) or the 16
  // IPv6 bytes raw. An unknown family read marks the reader failed.
  void write(prot::data_writer_t& writer) const;
  void read(prot::data_reader_t& reader);

  // The settings form: IPv4 "%u" of the host-order value; IPv6
  // "v6_%llu_%llu" of the first and last 8 bytes each read little-endian;
  // empty for another family.
  string_t key_text() const;
  // The inverse of key_text; on failure false and the value unchanged.
  bool parse_key_text(const string_t& text);
  // parse_key_text, or throws strconv_exception_t for the type "ip_address_t".
  static ip_address_t from_key_text(const string_t& text);

 private:
  uint8_t family_ = family_v4;
  uint8_t data_[16] = {};
};

static_assert(sizeof(ip_address_t) == 17, "the address is a family byte and 16 bytes");

class ip_network_t {
 public:
  ip_network_t() = default;
  // The address masked by `netmask` (0.0.0.0 unless both share family 0 or 1);
  // the prefix length counts the netmask's leading one bits.
  ip_network_t(const ip_address_t& address, const ip_address_t& netmask);

  const ip_address_t& address() const { return address_; }
  uint8_t prefix_length() const { return prefix_length_; }

  // "10.0.0.0/8"
  string_t to_string() const;
  // The address masked to the prefix length (in its own family's width)
  // equals the network address; so an address of the other family is held
  // only by a network whose address is unspecified (0.0.0.0/0, ::/0).
  bool contains(const ip_address_t& address) const;

 private:
  ip_address_t address_;
  uint8_t prefix_length_ = 0;
};

}  // namespace base
