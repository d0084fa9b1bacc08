#pragma once
// Base of every protocol packet. A packet is reference counted (a new one has
// count 0 until its first holder adopts it) and carries a header word: the
// packet id in the high byte, the revision in the low byte. On the wire the
// registry writes the id byte; the packet writes its revision byte (when its
// class has one) and then its fields.

#include <cstdint>

#include "base/memory/acquirable.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace tqnet {

class packet_t : public base::acquirable_t {
 public:
  explicit packet_t(std::uint16_t header) : header_(header) {}
  ~packet_t() override = default;

  std::uint16_t header() const { return header_; }
  std::uint8_t id() const { return static_cast<std::uint8_t>(header_ >> 8); }
  std::uint8_t revision() const { return static_cast<std::uint8_t>(header_ & 0xFF); }

  // The revision byte (classes with a revision) and then the fields.
  virtual void write(base::prot::data_writer_t& writer) const = 0;

 protected:
  // The first step of a class with a revision when it reads itself: throws
  // base::prot::invalid_revision_t when the byte cannot be read or is not
  // this class's revision.
  void read_revision(base::prot::data_reader_t& reader) const;
  void write_revision(base::prot::data_writer_t& writer) const;

 private:
  std::uint16_t header_;
};

}  // namespace tqnet
