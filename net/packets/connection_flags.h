#pragma once
// Properties of a connection between two peers, as packets carry them: an
// 8-bit flag set, and the 64-bit feature word that follows when flag 0x10
// says so.

#include <cstdint>

#include "base/strings/string.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace tqnet {

class connection_flags_t {
 public:
  static constexpr uint8_t direct = 0x01;        // between the peers, not through a relay
  static constexpr uint8_t scam_warning = 0x02;  // the accepting side shows the scam warning
  static constexpr uint8_t reserved = 0x04;
  static constexpr uint8_t extra_word = 0x08;  // 0x09/0x0a carry a further u64
  static constexpr uint8_t has_feature_word = 0x10;

  connection_flags_t() = default;
  explicit connection_flags_t(uint8_t bits) : bits_(bits) {}

  void clear() { bits_ = 0; }
  void set(uint8_t bits) { bits_ = bits; }
  uint8_t value() const { return bits_; }
  void add(uint8_t bits) { bits_ |= bits; }
  // All bits of the mask set.
  bool has(uint8_t mask) const { return (bits_ & mask) == mask; }

  // "direct ", "scam ", "reserved ", then "%u " per further bit; "none".
  base::string_t to_string() const;

  bool operator==(const connection_flags_t&) const = default;

 private:
  uint8_t bits_ = 0;
};

class feature_word_t {
 public:
  void clear() { word_ = 0; }
  void set(uint64_t word) { word_ = word; }
  uint64_t value() const { return word_; }

  // One u64.
  void write(base::prot::data_writer_t& writer) const;
  void read(base::prot::data_reader_t& reader);

  bool operator==(const feature_word_t&) const = default;

 private:
  uint64_t word_ = 0;
};

}  // namespace tqnet
