#pragma once
// Helpers of the link tests: a probe packet with a checkable body, a
// second packet class the receivers do not know, and a fiber run in a
// child process.

#include <cstdint>
#include <functional>

#include "base/memory/blob.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"

namespace app::test {

// A sequence number and `size` bytes that follow from it.
class probe_packet_t : public tqnet::packet_t {
 public:
  static constexpr std::uint16_t header_word = 0x4100;

  probe_packet_t(std::uint32_t sequence, std::uint32_t size)
      : packet_t(header_word), seq(sequence), body(size) {
    for (std::uint32_t i = 0; i < size; ++i) body.data()[i] = byte_at(i);
  }
  explicit probe_packet_t(base::prot::data_reader_t& reader) : packet_t(header_word) {
    reader.read_u32(seq);
    reader.read_blob(body);
  }
  void write_fields(base::prot::data_writer_t& writer) const override {
    writer.write_u32(seq);
    writer.write_blob(body);
  }
  bool intact() const {
    for (std::uint32_t i = 0; i < body.size(); ++i)
      if (body.data()[i] != byte_at(i)) return false;
    return true;
  }

  std::uint32_t seq = 0;
  base::auto_blob_t body;

 private:
  std::uint8_t byte_at(std::uint32_t i) const { return static_cast<std::uint8_t>(seq * 7 + i); }
};

// A packet class only senders know.
class stray_packet_t : public tqnet::packet_t {
 public:
  static constexpr std::uint16_t header_word = 0x4200;
  stray_packet_t() : packet_t(header_word) {}
  void write_fields(base::prot::data_writer_t& writer) const override { writer.write_u32(7); }
};

// Runs `body` as the only fiber of a fresh scheduler; its result.
inline bool run_fiber(const std::function<bool()>& body) {
  fiber::scheduler_t scheduler;
  bool ok = false;
  fiber::spawn(&scheduler, [&] { ok = body(); });
  scheduler.run();
  return ok;
}

}  // namespace app::test
