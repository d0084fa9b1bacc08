#pragma once
// Base of every protocol packet. A packet is reference counted (a new one has
// count 0 until its first holder adopts it) and carries a header word: the
// packet id in the high byte, the revision in the low byte, fixed at
// construction. On the wire the registry writes the id byte; write_fields
// writes the revision byte (when the class has one) and then the fields,
// big-endian. Classes declare their fields with the notation of
// base/wire/wire.h.

#include <cstdint>

#include "base/memory/acquirable.h"

namespace base::prot {
class data_reader_t;
class data_writer_t;
}  // namespace base::prot

namespace tqnet {

class packet_t : public base::acquirable_t {
 public:
  static constexpr std::uint32_t no_channel = 255;

  explicit packet_t(std::uint16_t header) : header_(header) {}
  ~packet_t() override = default;

  std::uint16_t header() const { return header_; }
  std::uint8_t id() const { return static_cast<std::uint8_t>(header_ >> 8); }
  std::uint8_t revision() const { return static_cast<std::uint8_t>(header_ & 0xFF); }

  // Channel packets of the session features override these four.
  virtual std::uint32_t channel_id() const { return no_channel; }
  virtual void set_channel_id(std::uint32_t) {}
  virtual std::uint8_t channel_kind() const { return 255; }
  virtual bool has_channel() const { return false; }

  // The revision byte (classes with a revision) and then the fields.
  // Receive-only classes implement it with write_unsupported.
  virtual void write_fields(base::prot::data_writer_t& writer) const = 0;
  // The same bytes for reading a packet's own fields back (a received
  // reply's request id), never for sending: receive-only classes give them
  // too instead of ending the process.
  virtual void write_image(base::prot::data_writer_t& writer) const { write_fields(writer); }
  // One u8: the revision of the header word.
  virtual void write_revision(base::prot::data_writer_t& writer) const;
  // Reads one u8. Unchecked, gives it (the own revision when the reader
  // has failed). Checked, throws base::prot::invalid_revision_t "Invalid
  // packet revision" unless the byte was read and equals the own revision.
  virtual std::uint8_t read_revision(base::prot::data_reader_t& reader, bool check = true) const;

 protected:
  // Writing a receive-only packet is a programming error: ends the process.
  [[noreturn]] void write_unsupported(base::prot::data_writer_t& writer) const;

 private:
  std::uint16_t header_;
};

}  // namespace tqnet
