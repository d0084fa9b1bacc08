#pragma once
// The test relay's own byte layer, written from the packet tables and
// independent of the client's packet classes, so that a layout error on
// either side cannot cancel out: a big-endian writer and a reader that
// stops (and stays stopped) on short input.

#include <cstdint>
#include <string>
#include <vector>

namespace testing {

using bytes_t = std::vector<std::uint8_t>;

class wire_writer_t {
 public:
  wire_writer_t& u8(std::uint32_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  wire_writer_t& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
  wire_writer_t& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
  wire_writer_t& u64(std::uint64_t v) {
    return u32(static_cast<std::uint32_t>(v >> 32)).u32(static_cast<std::uint32_t>(v));
  }
  wire_writer_t& raw(const bytes_t& b) {
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
  }
  wire_writer_t& raw(const std::string& s) {
    out_.insert(out_.end(), s.begin(), s.end());
    return *this;
  }
  // u32 length, then the bytes.
  wire_writer_t& str(const std::string& s) {
    return u32(static_cast<std::uint32_t>(s.size())).raw(s);
  }
  wire_writer_t& buf(const bytes_t& b) { return u32(static_cast<std::uint32_t>(b.size())).raw(b); }
  // u8 length, then at most 255 bytes.
  wire_writer_t& str8(const std::string& s) {
    const std::string cut = s.substr(0, 255);
    return u8(static_cast<std::uint32_t>(cut.size())).raw(cut);
  }
  const bytes_t& bytes() const { return out_; }
  bytes_t take() { return std::move(out_); }

 private:
  bytes_t out_;
};

class wire_reader_t {
 public:
  // Starting past the end leaves the reader failed.
  explicit wire_reader_t(const bytes_t& in, std::size_t from = 0)
      : in_(in), at_(from <= in.size() ? from : in.size()), ok_(from <= in.size()) {}
  bool ok() const { return ok_; }
  std::size_t left() const { return ok_ ? in_.size() - at_ : 0; }
  std::size_t position() const { return at_; }

  std::uint32_t u8() { return take(1) ? in_[at_ - 1] : 0; }
  std::uint32_t u16() { return take(2) ? (in_[at_ - 2] << 8 | in_[at_ - 1]) : 0; }
  std::uint32_t u32() {
    if (!take(4)) return 0;
    return static_cast<std::uint32_t>(in_[at_ - 4]) << 24 | in_[at_ - 3] << 16 | in_[at_ - 2] << 8 |
           in_[at_ - 1];
  }
  std::uint64_t u64() {
    const std::uint64_t high = u32();
    return high << 32 | u32();
  }
  bytes_t raw(std::size_t n) {
    if (!take(n)) return bytes_t();
    return bytes_t(in_.begin() + static_cast<long>(at_ - n), in_.begin() + static_cast<long>(at_));
  }
  std::string str() {
    const std::uint32_t n = u32();
    const bytes_t b = raw(n);
    return std::string(b.begin(), b.end());
  }
  bytes_t buf() { return raw(u32()); }

 private:
  bool take(std::size_t n) {
    if (!ok_ || in_.size() - at_ < n) {
      ok_ = false;
      return false;
    }
    at_ += n;
    return true;
  }

  const bytes_t& in_;
  std::size_t at_;
  bool ok_;
};

}  // namespace testing
